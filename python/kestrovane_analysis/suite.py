"""EPD test suites: whether the engine's answer passes the test a line sets. A line names the
right moves with `bm` (the answer is one of them), the wrong ones with `am` (the answer is none
of them) and a forced mate with `dm` (the engine finds a mate in that many moves or fewer)."""

from __future__ import annotations

from collections.abc import Mapping

import chess

# The opcodes that make a line a test position.
TEST_OPCODES = ("bm", "am", "dm")


def is_test(operations: Mapping[str, object]) -> bool:
    return any(key in operations for key in TEST_OPCODES)


def solves(operations: Mapping[str, object], move: str | None, mate: int | None) -> bool | None:
    """Whether the engine's `move` (UCI, None where it has none) and `mate` (moves, positive
    when the side to move mates) pass every test of the line; None for a line without one."""
    if not is_test(operations):
        return None
    if move is None:
        return False
    answer = chess.Move.from_uci(move)
    best, avoid, mate_in = operations.get("bm"), operations.get("am"), operations.get("dm")
    if isinstance(best, list) and answer not in best:
        return False
    if isinstance(avoid, list) and answer in avoid:
        return False
    if isinstance(mate_in, int) and not (mate is not None and 0 < mate <= mate_in):
        return False
    return True
