"""Fixtures and direct module calls that the batch analysis tests compare the tool with."""

import io
import json
import random
import signal
import subprocess
import time
from pathlib import Path

import chess
import chess.pgn
import pytest

import kestrovane_engine as engine
from kestrovane_analysis.readers import read_units

DATA = Path(__file__).resolve().parent.parent / "data" / "analysis"
POSITIONS = DATA / "positions.epd"
GAMES = DATA / "games.pgn"
DEPTH = 3
NO_LIMIT = 2**64 - 1


def units_of(path, kind):
    with open(path, encoding="utf-8") as source:
        return list(read_units(source, kind))


def engine_fen(line):
    """The FEN of a fixture line as the engine sees it: its counters from hmvc and fmvn."""
    fields = line.split()
    if len(fields) == 6 and fields[4].isdigit():
        return line
    board = chess.Board(None)
    board.set_epd(line)
    return " ".join([*fields[:4], str(board.halfmove_clock), str(board.fullmove_number)])


def direct_position(line, depth=DEPTH, evaluation="network"):
    """What one EPD/FEN line gives when the module is called by hand: (move, score, depth,
    nodes) by `evaluation`, or the engine's error message; where only python-chess refuses the
    line (its opcodes), python-chess's message."""
    engine.reset()
    try:
        fen = engine_fen(line)
    except ValueError as unreadable:
        try:
            engine.legal_moves(" ".join(line.split()[:4]))
        except ValueError as error:
            return str(error)
        return f"bad epd: {unreadable}"
    try:
        return engine.search_timed(fen, NO_LIMIT, NO_LIMIT, [], depth, evaluation=evaluation)
    except ValueError as error:
        return str(error)


def direct_line(line, depth=DEPTH):
    """The principal variation the module gives for one readable EPD/FEN line."""
    engine.reset()
    return engine.search_line(engine_fen(line), NO_LIMIT, NO_LIMIT, [], depth)[4]


def direct_game(text):
    """The module's results after each move of a game, searched with the game as history from
    an empty table, or None for a game python-chess cannot play. The engine replays moves only:
    after a null move the history starts again from the position it leaves."""
    game = chess.pgn.read_game(io.StringIO(text))
    if game.errors:
        return None
    engine.reset()
    board = game.board()
    start = game.headers.get("FEN", chess.STARTING_FEN)
    history, results = [], []
    for move in game.mainline_moves():
        board.push(move)
        if move:
            history.append(move.uci())
        else:
            start, history = board.fen(), []
        results.append(engine.search_timed(start, NO_LIMIT, NO_LIMIT, history, DEPTH))
    return results


# Runs long enough to be stopped part way: positions from seeded random games, searched
# deeper than the fixtures.
def random_positions(count, seed=7):
    rng = random.Random(seed)
    fens = []
    while len(fens) < count:
        board = chess.Board()
        for _ in range(rng.randrange(8, 40)):
            moves = list(board.legal_moves)
            if not moves:
                break
            board.push(rng.choice(moves))
        if not board.is_game_over():
            fens.append(board.fen())
    return fens


def comparable(path):
    """The output without the times, which no two runs share."""
    text = path.read_text()
    if path.suffix == ".jsonl":
        records = [json.loads(line) for line in text.splitlines()]
        return [{k: v for k, v in r.items() if k != "time"} for r in records]
    if path.suffix == ".epd":
        return [line.rsplit(" acs ", 1)[0] for line in text.splitlines()]
    return text


def units_written(path):
    text = path.read_text()
    if path.suffix == ".pgn":
        return text.count("[Event ")
    return text.count("\n")


def wait_for_units(path, count, process):
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None:
        if path.exists() and units_written(path) >= count:
            return
        time.sleep(0.01)
    pytest.fail("the run wrote too little before it ended")


def worker_pids(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as children:
        pids = [int(child) for child in children.read().split()]
    workers = []
    for child in pids:
        try:
            with open(f"/proc/{child}/cmdline", "rb") as cmdline:
                if b"spawn_main" in cmdline.read():
                    workers.append(child)
        except FileNotFoundError:
            pass
    return workers


def start_stoppable(args):
    """Starts a command line that a test will stop with a signal. A job started in the background
    by a shell without job control inherits SIGINT ignored, and Python then installs no
    KeyboardInterrupt for it: the child gets the default back, as an interactive shell gives it."""
    return subprocess.Popen(args, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
