"""Game review: what each move lost against the engine's best move, the judgement that loss
earns, and each side's figures; the game's PGN marked with them.

A move is judged by what it loses in expected score, not in centipawns, because a centipawn
matters less the further one side is ahead: a 300 cp loss from +900 still leaves a won game.

- Expected score of a position for the side to move, from the engine's centipawn score:
  E(cp) = 1 / (1 + exp(-cp / 250)), a logistic curve: E(0) = 0.50, E(100) = 0.60,
  E(300) = 0.77, E(600) = 0.92, E(900) = 0.97. A forced mate is 1 for the side that mates and
  0 for the side that is mated (or checkmated now).
- A move's loss is E of the position before it (the engine's best move, searched there) less
  E of the position it reached (searched there, at the same depth or time), from the mover's
  view, and never below 0. The engine's own move loses nothing.
- Judgement by loss: 0.05 or more is an inaccuracy (?!), 0.10 or more a mistake (?), 0.20 or
  more a blunder (??). From an even position these are about 50, 100 and 210 cp given away;
  from +900 they take about 280, 420 and 590 cp.
- A move's accuracy is 100 * exp(-10 * loss): 100 for a move that loses nothing, 61 for a loss
  of 0.05, 37 for 0.10, 14 for 0.20. A side's accuracy is the mean over its moves, 0 to 100.
- A side's average centipawn loss is the mean over its moves of the same comparison in
  centipawns, each score held to +-1000 cp (a mate counts as 1000), so that one lost position
  weighs no more than a lost queen and rook.
"""

from __future__ import annotations

import dataclasses
import enum
import math
from dataclasses import dataclass

import chess
import chess.pgn

from .units import Analysis

# The logistic curve's scale, in centipawns.
SCALE = 250.0
# Centipawn scores are held to this size when losses are averaged.
CP_CEILING = 1000
# A move's accuracy falls by a factor e for each 0.1 of expected score it loses.
ACCURACY_DECAY = 10.0
# How many plies of the better move's line a comment shows.
LINE_PLIES = 8
# The move-assessment NAGs ($1 to $6): an annotator's own judgement of a move stays.
_ASSESSMENTS = frozenset(range(chess.pgn.NAG_GOOD_MOVE, chess.pgn.NAG_DUBIOUS_MOVE + 1))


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
# The smallest loss of each judgement, worst first.
THRESHOLDS = ((0.20, Judgement.BLUNDER), (0.10, Judgement.MISTAKE), (0.05, Judgement.INACCURACY))


def judge(loss: float) -> Judgement | None:
    for threshold, judgement in THRESHOLDS:
        if loss >= threshold:
            return judgement
    return None


def expected_score(analysis: Analysis) -> float:
    """E of the analysed position for its side to move."""
    if analysis.mate is not None:
        return 1.0 if analysis.mate > 0 else 0.0
    return 1.0 / (1.0 + math.exp(-(analysis.score or 0) / SCALE))


def held_centipawns(analysis: Analysis) -> int:
    """The score for the side to move, held to +-CP_CEILING, a mate as the ceiling."""
    if analysis.mate is not None:
        return CP_CEILING if analysis.mate > 0 else -CP_CEILING
    return max(-CP_CEILING, min(CP_CEILING, analysis.score or 0))


def eval_text(analysis: Analysis, white_to_move: bool) -> str:
    """The evaluation from White's view as [%eval] writes it ("0.35", "-1.20", "#3", "#-2"),
    or "checkmate"."""
    sign = 1 if white_to_move else -1
    if analysis.mate == 0:
        return "checkmate"
    if analysis.mate is not None:
        return f"#{sign * analysis.mate}"
    return f"{sign * (analysis.score or 0) / 100:.2f}"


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

    def label(self, numbered: bool = True) -> str:
        """The move in SAN with its mark, after its number ("12." or "12...") if `numbered`
        or White played it, as a game score writes it."""
        mark = self.judgement.symbol if self.judgement else ""
        if self.white:
            return f"{self.number}. {self.san}{mark}"
        return f"{self.number}... {self.san}{mark}" if numbered else f"{self.san}{mark}"

    @property
    def comment(self) -> str | None:
        if self.judgement is None:
            return None
        return f"{self.judgement.value.capitalize()}. {self.better} was best: {self.line}"


@dataclass(frozen=True)
class SideFigures:
    """One side's figures over its judged moves; accuracy and acpl are None without any."""

    moves: int
    accuracy: float | None
    acpl: int | None
    inaccuracies: int
    mistakes: int
    blunders: int

    def as_record(self) -> dict[str, object]:
        return dataclasses.asdict(self)

    def describe(self) -> str:
        if self.accuracy is None:
            return "no moves"
        counts = ", ".join(_count(n, word) for n, word in (
            (self.inaccuracies, "inaccuracy"), (self.mistakes, "mistake"),
            (self.blunders, "blunder")))
        return f"accuracy {self.accuracy:.1f}, average loss {self.acpl} cp, {counts}"


def _count(n: int, word: str) -> str:
    plural = "inaccuracies" if word == "inaccuracy" else word + "s"
    return f"{n} {word if n == 1 else plural}"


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

    def as_record(self) -> dict[str, object]:
        """The JSON Lines record of the game's figures."""
        return {"line": self.line, "game": self.game,
                "review": {"white": self.white.as_record(), "black": self.black.as_record()}}

    def describe(self) -> str:
        """The game's figures on one line, for the run's summary."""
        names = (self.headers.get("White", "?"), self.headers.get("Black", "?"))
        where = f"game {self.game} (line {self.line})"
        return (f"{where}: White {names[0]}: {self.white.describe()}; "
                f"Black {names[1]}: {self.black.describe()}")

    def judged(self, analyses: list[Analysis]) -> list[Analysis]:
        """The analyses of the positions after each move, with the move's loss and judgement."""
        by_ply = {move.ply: move for move in self.moves}
        marked = []
        for analysis in analyses:
            move = by_ply.get(analysis.ply or 0)
            if move is not None and move.loss is not None:
                analysis = dataclasses.replace(
                    analysis, loss=round(move.loss, 4), cp_loss=move.cp_loss,
                    judgement=move.judgement.value if move.judgement else None)
            marked.append(analysis)
        return marked


def review_game(game: chess.pgn.Game, opening: Analysis, analyses: list[Analysis],
                number: int | None, line: int) -> GameReview:
    """The review of a game's main line from the analysis of its start (`opening`) and those
    of the positions after its moves (matched by ply)."""
    by_ply = {analysis.ply: analysis for analysis in analyses if analysis.error is None}
    by_ply[0] = opening
    board = game.board()
    start_white = board.turn == chess.WHITE
    moves = []
    for ply, move in enumerate(game.mainline_moves(), start=1):
        moves.append(_review_move(board, move, ply, by_ply.get(ply - 1), by_ply.get(ply)))
        board.push(move)
    return GameReview(
        number, line, dict(game.headers),
        start_expected=_white_expected(opening, start_white),
        start_eval=eval_text(opening, start_white), moves=moves,
        white=_figures([m for m in moves if m.white]),
        black=_figures([m for m in moves if not m.white]))


def _white_expected(analysis: Analysis, white_to_move: bool) -> float:
    expected = expected_score(analysis)
    return expected if white_to_move else 1.0 - expected


def _review_move(board: chess.Board, move: chess.Move, ply: int, before: Analysis | None,
                 after: Analysis | None) -> MoveReview:
    white = board.turn == chess.WHITE
    played = MoveReview(ply, board.fullmove_number, board.san(move), white, None, None)
    if after is None:
        return played
    reached = dataclasses.replace(played, expected=_white_expected(after, not white),
                                  eval=eval_text(after, not white))
    if move == chess.Move.null() or before is None or before.move is None:
        return reached
    if move.uci() == before.move:
        return dataclasses.replace(reached, loss=0.0, cp_loss=0)
    loss = max(0.0, expected_score(before) - (1.0 - expected_score(after)))
    cp_loss = max(0, held_centipawns(before) + held_centipawns(after))
    judgement = judge(loss)
    if judgement is None:
        return dataclasses.replace(reached, loss=loss, cp_loss=cp_loss)
    pv = [chess.Move.from_uci(text) for text in before.pv[:LINE_PLIES]]
    return dataclasses.replace(reached, loss=loss, cp_loss=cp_loss, judgement=judgement,
                               better=before.san, line=board.variation_san(pv))


def _figures(moves: list[MoveReview]) -> SideFigures:
    losses = [(move.loss, move.cp_loss or 0) for move in moves if move.loss is not None]
    counts = {judgement: 0 for judgement in Judgement}
    for move in moves:
        if move.judgement is not None:
            counts[move.judgement] += 1
    if not losses:
        return SideFigures(0, None, None, *counts.values())
    accuracy = sum(100.0 * math.exp(-ACCURACY_DECAY * loss) for loss, _ in losses) / len(losses)
    acpl = sum(cp_loss for _, cp_loss in losses) / len(losses)
    return SideFigures(len(losses), round(accuracy, 1), round(acpl), *counts.values())


def mark_game(game: chess.pgn.Game, review: GameReview) -> None:
    """Adds the review to the game: a judged move's NAG (unless the move already has an
    assessment) and a comment naming the better move and its line, after the comments it
    has; each side's figures as tag pairs."""
    for node, move in zip(game.mainline(), review.moves):
        comment = move.comment
        if move.judgement is None or comment is None:
            continue
        if not node.nags & _ASSESSMENTS:
            node.nags.add(move.judgement.nag)
        if comment not in node.comments:
            node.comments.append(comment)
    for side, figures in (("White", review.white), ("Black", review.black)):
        if figures.accuracy is None:
            continue
        game.headers[f"{side}Accuracy"] = f"{figures.accuracy:.1f}"
        game.headers[f"{side}ACPL"] = str(figures.acpl)
        game.headers[f"{side}Inaccuracies"] = str(figures.inaccuracies)
        game.headers[f"{side}Mistakes"] = str(figures.mistakes)
        game.headers[f"{side}Blunders"] = str(figures.blunders)
