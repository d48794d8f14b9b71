"""The games the win/draw/loss model is fitted to: the UCI program against itself at a fixed node
count per move, from random balanced openings, every position it searched written down with its
score, the game phase and how the game ended.

    python tools/wdl_games.py [--program build/uci/kestrovane-uci] [--eval network|classical]
                              [--option NAME=VALUE ...] [--games 3200] [--nodes 2000]
                              [--concurrency 1] [--seed 1] [--output build/wdl/games.csv]

`--eval` chooses the evaluation both sides play with (the program's `Use NNUE`; network by
default, as the program's own default), and each `--option` sets one of the program's UCI options
in both sides, after it (`--option EvalFile=path/to/kv-....nnue` for another network). The
program says which evaluation and network are in use before the first game, and a network file
it refuses ends the run there, since a fit to the wrong evaluation's games is no fit.

Each game starts from its own opening (the random balanced openings of tools/match.py): at a fixed
node count, after `ucinewgame`, the engine plays the same game from the same opening with either
colour, so a second colour would only repeat it. Games that both sides score beyond 10 pawns for
three moves each, or within 0.1 pawn for eight moves each from move 40, are scored there, as engine
matches do; the rest are played to their end (400 plies at most, then a draw). With
`--concurrency N`, N games are played at once, each by its own pair of programs; since a game's
content is fixed by its number (its opening, and `ucinewgame` before its first move), the file is
the same as a serial run's.

One CSV row per searched position: `game`, `ply`, `fullmove`, `material` (both sides' pieces at
1/3/3/5/9, so 78 at the start), `cp` (the engine's score for the side to move, empty for a mate),
`mate` (moves to mate, negative when mated, empty otherwise), `points` (what the side to move
scored in the game: 1, 0.5 or 0) and `fen`. Rows are written game by game, in the games' order,
so a stopped run leaves whole games. Beside the CSV, a JSON file of the same name says how the
games were made (the command, the evaluation and network), for the fit to write down. The fit is
tools/wdl_fit.py.
"""

import argparse
import csv
import json
import shlex
import subprocess
import sys
import threading
import time
from collections.abc import Iterator
from concurrent.futures import ThreadPoolExecutor
from contextlib import ExitStack
from pathlib import Path

import chess
import chess.engine

from kvtools.games import Adjudication, Player, play_game
from kvtools.openings import random_openings
from kvtools.results import points_for

# The usual piece values, for the material column: one of the phases the fit tries.
PIECE_VALUES = {chess.PAWN: 1, chess.KNIGHT: 3, chess.BISHOP: 3, chess.ROOK: 5, chess.QUEEN: 9}
# Thousands of openings are wanted, so they are balanced by a shallower search than a match's.
OPENING_DEPTH = 6
COLUMNS = ["game", "ply", "fullmove", "material", "cp", "mate", "points", "fen"]


def material(board: chess.Board) -> int:
    return sum(value * len(board.pieces(kind, colour)) for kind, value in PIECE_VALUES.items()
               for colour in chess.COLORS)


def game_rows(number: int, opening: str, players: dict[bool, Player],
              nodes: int) -> tuple[str, list[list[object]]]:
    """Game `number` played from `opening` at `nodes` a move: its result, and one row for each
    position searched, the points of its side to move filled in from the result."""
    rows: list[list[object]] = []
    movers: list[bool] = []

    def observe(board: chess.Board, result: chess.engine.PlayResult) -> None:
        score = result.info["score"].relative
        movers.append(board.turn)
        rows.append([number, board.ply(), board.fullmove_number, material(board),
                     "" if score.is_mate() else score.score(),
                     score.mate() if score.is_mate() else "", None, board.fen()])

    game = play_game(players, opening, float("inf"), 0.0, Adjudication(), nodes=nodes,
                     observe=observe)
    for row, mover in zip(rows, movers):
        row[COLUMNS.index("points")] = points_for(game.result, mover)
    return game.result, rows


def uci_options(evaluation: str, options: list[str]) -> dict[str, str]:
    """The program's options as `--eval` and the `--option NAME=VALUE`s set them, in that
    order."""
    chosen = {"Use NNUE": "true" if evaluation == "network" else "false"}
    for option in options:
        name, equals, value = option.partition("=")
        if not equals or not name.strip():
            raise SystemExit(f"--option {option!r}: expected NAME=VALUE")
        chosen[name.strip()] = value.strip()
    return chosen


def evaluation_in_use(program: str, options: dict[str, str]) -> str:
    """What the program says of its evaluation with these options: the text of its `info
    string` naming the evaluation. A network file it refuses ends the run with its reason."""
    commands = "".join(f"setoption name {name} value {value}\n" for name, value in options.items())
    said = subprocess.run([program], input=f"uci\n{commands}isready\nquit\n", text=True,
                          capture_output=True, check=True).stdout.splitlines()
    notes = [line.removeprefix("info string ") for line in said if line.startswith("info string")]
    if refused := [note for note in notes if note.startswith("EvalFile:")]:
        raise SystemExit(refused[0])
    named = [note for note in notes if note.startswith("evaluation:")]
    if not named:
        raise SystemExit(f"{program} did not say its evaluation: {said}")
    return named[0]


class Pairs:
    """One pair of programs for each thread that plays games, started at its first game and all
    quit together."""

    def __init__(self, program: str, options: dict[str, str], stack: ExitStack) -> None:
        self.program = program
        self.options = options
        self.stack = stack
        self.local = threading.local()
        self.lock = threading.Lock()

    def players(self) -> dict[bool, Player]:
        if not hasattr(self.local, "players"):
            with self.lock:  # the threads share the stack the programs quit by
                self.local.players = {colour: self.started() for colour in chess.COLORS}
        players: dict[bool, Player] = self.local.players
        return players

    def started(self) -> chess.engine.SimpleEngine:
        engine = self.stack.enter_context(chess.engine.SimpleEngine.popen_uci([self.program]))
        engine.configure(self.options)
        return engine


def played_games(openings: list[str], pairs: Pairs, nodes: int,
                 concurrency: int) -> Iterator[tuple[str, list[list[object]]]]:
    """Each game's result and rows, in the games' order, `concurrency` played at once."""
    def play(numbered: tuple[int, str]) -> tuple[str, list[list[object]]]:
        return game_rows(numbered[0], numbered[1], pairs.players(), nodes)

    with ThreadPoolExecutor(max_workers=concurrency) as pool:
        yield from pool.map(play, enumerate(openings, 1))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default="build/uci/kestrovane-uci")
    parser.add_argument("--eval", choices=["network", "classical"], default="network",
                        help="the evaluation both sides play with (Use NNUE)")
    parser.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                        help="a UCI option of the program, for both sides (repeatable)")
    parser.add_argument("--games", type=int, default=3200)
    parser.add_argument("--nodes", type=int, default=2000, help="nodes searched per move")
    parser.add_argument("--concurrency", type=int, default=1, help="games played at once")
    parser.add_argument("--seed", type=int, default=1, help="of the random openings")
    parser.add_argument("--output", type=Path, default=Path("build/wdl/games.csv"))
    args = parser.parse_args()
    if args.concurrency < 1:
        parser.error("--concurrency must be at least 1")

    options = uci_options(args.eval, args.option)
    evaluation = evaluation_in_use(args.program, options)
    print(f"{args.program}: {evaluation}", flush=True)
    args.output.parent.mkdir(parents=True, exist_ok=True)
    # How the games were made, beside them, for the fit to say.
    args.output.with_suffix(".json").write_text(json.dumps({
        "command": shlex.join(["python", "tools/wdl_games.py", *sys.argv[1:]]),
        "evaluation": evaluation.removeprefix("evaluation: "),
    }, indent=2) + "\n")
    started = time.monotonic()
    openings = random_openings(args.games, args.seed, depth=OPENING_DEPTH)
    print(f"{len(openings)} openings in {time.monotonic() - started:.0f} s", flush=True)
    tally = {"1-0": 0, "1/2-1/2": 0, "0-1": 0}
    positions = 0
    started = time.monotonic()
    with args.output.open("w", newline="") as out, ExitStack() as programs:
        writer = csv.writer(out)
        writer.writerow(COLUMNS)
        games = played_games(openings, Pairs(args.program, options, programs), args.nodes,
                             args.concurrency)
        for number, (result, rows) in enumerate(games, 1):
            writer.writerows(rows)
            out.flush()
            tally[result] += 1
            positions += len(rows)
            if number % 100 == 0 or number == len(openings):
                elapsed = time.monotonic() - started
                print(f"{number} games, {positions} positions, {elapsed:.0f} s "
                      f"({elapsed / number:.2f} s a game): +{tally['1-0']} "
                      f"={tally['1/2-1/2']} -{tally['0-1']}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
