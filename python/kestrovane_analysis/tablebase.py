"""The endgame tables as the analyser uses them: opened by each process for the job that names
them (workers on this machine and on a cluster alike, since a job travels with its units),
probed for every searched position, and asked which move keeps a position's result."""

from __future__ import annotations

import chess

import kestrovane_engine as engine

from .units import Chances, TablebaseResult

# What a result of the tables means for the side to move. A cursed win and a blessed loss are
# draws: the fifty-move rule ends the game before the win can be forced.
_CHANCES: dict[int, Chances] = {2: (1000, 0, 0), 1: (0, 1000, 0), 0: (0, 1000, 0),
                                -1: (0, 1000, 0), -2: (0, 0, 1000)}

# The path whose tables this process's engine holds open, None when it holds none.
_opened: str | None = None


class TablebaseError(Exception):
    """The tables a job names cannot be opened; the message says why ("cannot read directory
    DIR: REASON", "no endgame tables (.rtbw files) in PATH")."""


def open_tables(path: str) -> tuple[int, int, int]:
    """Opens the tables of `path` in this process's engine: (WDL tables, DTZ tables, the
    largest table's pieces). A directory that cannot be read, or a path without a single WDL
    table, opens none and raises TablebaseError."""
    global _opened
    _opened = None
    try:
        counts = engine.tablebases(path)
    except ValueError as error:
        raise TablebaseError(str(error)) from None
    if counts[0] == 0:
        engine.tablebases("")
        raise TablebaseError(f"no endgame tables (.rtbw files) in {path}")
    _opened = path
    return counts


def use_tables(path: str | None) -> None:
    """Holds the tables of a job open in this process, or none for a job without tables: a
    worker that served a job with tables before keeps nothing of it."""
    global _opened
    if path == _opened:
        return
    if path is None:
        engine.tablebases("")
        _opened = None
        return
    open_tables(path)


def probe(fen: str, *, chess960: bool = False) -> TablebaseResult | None:
    """The position's result in the open tables, or None where they have none (no tables
    open, too many pieces, castling rights, a missing table). A corrupt table file raises
    OSError ("bad table FILE: REASON")."""
    if _opened is None:
        return None
    try:
        return TablebaseResult(engine.probe_wdl(fen, chess960=chess960),
                               engine.probe_dtz(fen, chess960=chess960))
    except LookupError:
        return None


def chances(result: TablebaseResult) -> Chances:
    """The certain chances of a result of the tables."""
    return _CHANCES[result.wdl]


def keeping_move(board: chess.Board, preferred: str | None) -> chess.Move | None:
    """A move that keeps the best result the tables give the side to move, as the engine's
    search ranks the moves (with the game's fifty-move count and repetitions): `preferred`
    (UCI) when it ranks best, else the engine's first of the best. None where the tables cannot
    rank them (a position a move leads to is not in them, or the side to move has none)."""
    start, moves = _engine_game(board)
    try:
        ranked = engine.tablebase_moves(start, moves, chess960=board.chess960)
    except LookupError:
        return None
    if not ranked:
        return None
    best = ranked[0][2]
    keeping = [move for move, _, rank in ranked if rank == best]
    return chess.Move.from_uci(preferred if preferred in keeping else keeping[0])


def _engine_game(board: chess.Board) -> tuple[str, list[str]]:
    """The board's game as the engine replays it: the position after its last null move (or
    its start) and the moves since, which carry the repetitions and the fifty-move count."""
    start = board.copy()
    moves: list[str] = []
    while start.move_stack and start.peek():
        moves.append(start.pop().uci())
    moves.reverse()
    return start.fen(), moves
