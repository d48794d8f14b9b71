"""The values that travel between the reader, the workers and the writers: a unit of work, the
job that says how to search it, and what one searched position gives."""

from __future__ import annotations

import enum
from dataclasses import dataclass, field

from .verdicts import GameReview

# The depth every position is searched to when neither a depth nor a time is given: the
# shallowest at which a review's losses come closest to a strong reference's, by
# tools/review_agreement.py (docs/review.md gives its figures).
DEFAULT_DEPTH = 15


# Chances of a win, a draw and a loss for the side to move, in per mille, summing to 1000.
Chances = tuple[int, int, int]


class Kind(enum.Enum):
    """What a unit's text holds."""

    POSITION = "position"  # one EPD or FEN line
    GAME = "game"  # one PGN game


class Evaluation(enum.Enum):
    """Which static evaluation the searches use: the engine's network (the one each worker's
    module has in use, the embedded one unless it loaded another) or the hand-written one."""

    NETWORK = "network"
    CLASSICAL = "classical"


class Format(enum.Enum):
    """What a unit's output text is written as."""

    EPD = "epd"
    PGN = "pgn"
    JSONL = "jsonl"


@dataclass(frozen=True)
class Unit:
    """One EPD/FEN line or one PGN game, as read: the table is cleared before each, so a unit's
    results do not depend on which worker searched it or what it searched before."""

    index: int  # 0-based, in input order
    line: int  # 1-based line number of the unit's first line
    kind: Kind
    text: str
    game: int | None = None  # 1-based game number for PGN units


@dataclass(frozen=True)
class Job:
    """How every position is searched and what the units' output text is.

    With `depth` alone the search is a fixed-depth search, the same on every worker; `movetime`
    limits each search to that many milliseconds (up to `depth` when both are given). With
    `review`, games are reviewed: their start is searched too, and each move is judged. With
    `chess960`, EPD and FEN lines are Chess960 positions (their castling in Shredder-FEN or
    X-FEN); a PGN game says itself whether it is one, by its Variant tag. With `syzygy`
    (directories separated by ":"), every worker opens those endgame tables and each position in
    them gets its exact result. `evaluation` is the searches' static evaluation."""

    depth: int | None = DEFAULT_DEPTH
    movetime: int | None = None
    format: Format | None = None
    review: bool = False
    chess960: bool = False
    syzygy: str | None = None
    evaluation: Evaluation = Evaluation.NETWORK

    def __post_init__(self) -> None:
        if self.depth is None and self.movetime is None:
            raise ValueError("a job needs a depth, a movetime or both")
        if self.depth is not None and self.depth < 1:
            raise ValueError("depth must be at least 1")
        if self.movetime is not None and self.movetime < 1:
            raise ValueError("movetime must be at least 1 ms")


@dataclass(frozen=True)
class TablebaseResult:
    """A position's result in the endgame tables, from the side to move's view, as the tables
    give it: `wdl` 2 a win, 1 a win the fifty-move rule turns into a draw (cursed), 0 a draw,
    -1 a loss so turned (blessed), -2 a loss; `dtz` the plies to the next capture or pawn move
    that keeps it (negative when losing, beyond +-100 for a cursed win or blessed loss)."""

    wdl: int
    dtz: int


@dataclass(frozen=True)
class Analysis:
    """One searched position, or one input the engine could not search (`error` set).

    `score` is in centipawns from the side to move's view; `mate` is set instead for a forced
    mate, in moves, negative when the side to move is mated (0: it is checkmated now). `pv` is
    the engine's line in UCI texts, starting with `move`. A position without legal moves has
    no move and an empty line. `wdl` is the side to move's chances: the engine's model of its
    score, or certain where the result is (a mate, no legal move, a position in the endgame
    tables, whose result `tablebase` holds). `evaluation` names the static evaluation the search
    used ("network" or "classical") and `network` the network's name when it was the network's.
    In a reviewed game, `loss`, `cp_loss` and `judgement` judge the move that reached the
    position (see review.py). `solved` says whether the move passes the test an EPD line sets
    (`bm`, `am`, `dm`), and is None for a line that sets none.
    `null_move` marks the position a null move left in a game: it is searched without the moves
    before it. An error with `retry` set was not the input's fault (a worker died on it):
    resuming redoes it."""

    line: int
    fen: str | None = None
    game: int | None = None
    ply: int | None = None
    name: str | None = None
    move: str | None = None
    san: str | None = None
    score: int | None = None
    mate: int | None = None
    pv: list[str] = field(default_factory=list)
    depth: int = 0
    nodes: int = 0
    time: float = 0.0
    wdl: Chances | None = None
    tablebase: TablebaseResult | None = None
    evaluation: str | None = None
    network: str | None = None
    loss: float | None = None
    cp_loss: int | None = None
    judgement: str | None = None
    error: str | None = None
    solved: bool | None = None
    null_move: bool = False
    retry: bool = False


@dataclass(frozen=True)
class Outcome:
    """Everything a unit gave: its positions' analyses (errors included), the review of a
    reviewed game and, when the job names a format, the unit's output text."""

    unit: Unit
    analyses: list[Analysis] = field(default_factory=list)
    text: str = ""
    review: GameReview | None = None

    @property
    def errors(self) -> list[Analysis]:
        return [analysis for analysis in self.analyses if analysis.error is not None]

    @property
    def seconds(self) -> float:
        """How long the unit's searches took."""
        return sum(analysis.time for analysis in self.analyses)
