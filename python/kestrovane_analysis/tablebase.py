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


def probe(fen: str) -> TablebaseResult | None:
    """The position's result in the open tables, or None where they have none (no tables
    open, too many pieces, castling rights, a missing table). A corrupt table file raises
    OSError ("bad table FILE: REASON")."""
    if _opened is None:
        return None
    try:
        return TablebaseResult(engine.probe_wdl(fen), engine.probe_dtz(fen))
    except LookupError:
        return None


def chances(result: TablebaseResult) -> Chances:
    """The certain chances of a result of the tables."""
    return _CHANCES[result.wdl]


def keeping_move(board: chess.Board, preferred: str | None) -> chess.Move | None:
    """A move that keeps the best result the tables give the side to move: `preferred` (UCI)
    when it does, else the quickest to a capture or pawn move when winning, the slowest when
    losing. None where a move leads out of the tables."""
    ranked = []
    for move in board.legal_moves:
        zeroing = board.is_zeroing(move)
        board.push(move)
        try:
            mate = board.is_checkmate()
            reached = TablebaseResult(-2, 0) if mate else probe(board.fen())
        finally:
            board.pop()
        if reached is None:
            return None
        # Plies to the next capture, pawn move or mate, the mate first of all.
        plies = -1 if mate else 0 if zeroing else 1 + abs(reached.dtz)
        ranked.append((-reached.wdl, move, plies))
    if not ranked:
        return None
    best = max(value for value, _, _ in ranked)
    keeping = [(plies, move) for value, move, plies in ranked if value == best]
    for _, move in keeping:
        if move.uci() == preferred:
            return move
    # The winner hurries to the next capture or pawn move; the loser puts it off.
    keeping.sort(key=lambda entry: entry[0], reverse=best < 0)
    return keeping[0][1]

