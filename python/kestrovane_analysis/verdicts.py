"""The values a game review gives, below everything that makes or writes them: each move's
verdict and each side's figures. How they are reached is review.py's; how they read is
formats.py's."""

from __future__ import annotations

import enum
from dataclasses import dataclass

import chess.pgn


class Judgement(enum.Enum):
    """A move that gave away enough expected score to be marked, least bad first."""

    INACCURACY = "inaccuracy"
    MISTAKE = "mistake"
    BLUNDER = "blunder"

    @property
    def nag(self) -> int:
        return _NAGS[self]

    @property
    def symbol(self) -> str:
        return _SYMBOLS[self]


_NAGS = {Judgement.INACCURACY: chess.pgn.NAG_DUBIOUS_MOVE, Judgement.MISTAKE: chess.pgn.NAG_MISTAKE,
         Judgement.BLUNDER: chess.pgn.NAG_BLUNDER}
_SYMBOLS = {Judgement.INACCURACY: "?!", Judgement.MISTAKE: "?", Judgement.BLUNDER: "??"}


@dataclass(frozen=True)
class MoveReview:
    """One move of the main line and what it cost; `loss` is None for a move that is not
    judged (a null move, or one whose positions were not both searched)."""

    ply: int  # from the game's start, 1 for its first move
    number: int  # the move number a game score shows with it
    san: str
    white: bool  # White played it
    expected: float | None  # White's expected score in the position it reached, if searched
    eval: str | None  # that position's evaluation, White's view
    loss: float | None = None
    cp_loss: int | None = None
    judgement: Judgement | None = None
    better: str | None = None  # the engine's move, in SAN, when this one is judged
    line: str | None = None  # its line in SAN with move numbers
    # Where a judged move was played, for its diagram: the FEN before it, the move played and
    # the better move, both in UCI.
    fen: str | None = None
    uci: str | None = None
    better_uci: str | None = None


@dataclass(frozen=True)
class SideFigures:
    """One side's figures over its judged moves; accuracy and acpl are None without any."""

    moves: int
    accuracy: float | None
    acpl: int | None
    inaccuracies: int
    mistakes: int
    blunders: int


@dataclass(frozen=True)
class GameReview:
    """A reviewed game: its tag pairs, its start, its moves and each side's figures."""

    game: int | None
    line: int
    headers: dict[str, str]
    start_expected: float  # White's expected score before the first move
    start_eval: str
    moves: list[MoveReview]
    white: SideFigures
    black: SideFigures

    def side(self, white: bool) -> SideFigures:
        return self.white if white else self.black
