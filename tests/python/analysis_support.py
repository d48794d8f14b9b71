"""Fixtures and direct module calls that the batch analysis tests compare the tool with."""

import io
from pathlib import Path

import chess
import chess.pgn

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


def direct_position(line):
    """What one EPD/FEN line gives when the module is called by hand: (move, score, depth,
    nodes), or the engine's error message; where only python-chess refuses the line (its
    opcodes), python-chess's message."""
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
        return engine.search_depth(fen, DEPTH)
    except ValueError as error:
        return str(error)


def direct_line(line):
    """The principal variation the module gives for one readable EPD/FEN line."""
    engine.reset()
    return engine.search_line(engine_fen(line), NO_LIMIT, NO_LIMIT, [], DEPTH)[4]


def direct_game(text):
    """The module's results after each move of a game, searched with the game as history from
    an empty table, or None for a game python-chess cannot play."""
    game = chess.pgn.read_game(io.StringIO(text))
    if game.errors:
        return None
    engine.reset()
    start = game.headers.get("FEN", chess.STARTING_FEN)
    history, results = [], []
    for move in game.mainline_moves():
        history.append(move.uci())
        results.append(engine.search_timed(start, NO_LIMIT, NO_LIMIT, history, DEPTH))
    return results
