"""Game review: what each move lost against the engine's best move, the judgement that loss
earns, and each side's figures (formats.py writes them into the game and the records).

A move is judged by what it loses in expected score, not in centipawns, because a centipawn
matters less the further one side is ahead: a 300 cp loss from +900 still leaves a won game.

- Expected score of a position for the side to move: P(win) + P(draw) / 2 of its chances
  (`Analysis.wdl`), which the win/draw/loss model of the evaluation that scored it gives for
  its score and move number (`kestrovane_engine.wdl`): by the classical evaluation's model, at
  move 20, 0.50 for 0 cp, 0.63 for 100, 0.84 for 300, 0.97 for 600. A forced mate is 1 for the side that mates and 0 for the side that is mated
  (or checkmated now), a stalemate 0.5, and a position in the endgame tables 1, 0.5 or 0 by
  its result there (a cursed win or blessed loss is a draw).
- A move's loss is E of the position before it (the engine's best move, searched there) less
  E of the position it reached (searched there, at the same depth or time), from the mover's
  view, and never below 0. The engine's own move loses nothing, unless the tables hold both
  positions: then they judge every move, the engine's too, and the better move is one that
  keeps the tables' result.
- Judgement by loss: 0.05 or more is an inaccuracy (?!), 0.10 or more a mistake (?), 0.20 or
  more a blunder (??). By the classical model, from an even position at move 20 these are
  about 40, 75 and 155 cp given away; from +600, about 170, 260 and 380 cp.
- A move's accuracy is 100 * exp(-10 * loss): 100 for a move that loses nothing, 61 for a loss
  of 0.05, 37 for 0.10, 14 for 0.20. A side's accuracy is the mean over its moves, 0 to 100.
- A side's average centipawn loss is the mean over its moves of the same comparison in
  centipawns, each score held to +-1000 cp (a mate counts as 1000), so that one lost position
  weighs no more than a lost queen and rook.
"""

from __future__ import annotations

import dataclasses
import math

import chess
import chess.pgn

import kestrovane_engine as engine

from .formats import eval_text
from .tablebase import keeping_move
from .units import Analysis, Chances, Evaluation
from .verdicts import GameReview, Judgement, MoveReview, SideFigures

# Centipawn scores are held to this size when losses are averaged.
CP_CEILING = 1000
# A move's accuracy falls by a factor e for each 0.1 of expected score it loses.
ACCURACY_DECAY = 10.0
# How many plies of the better move's line a comment shows.
LINE_PLIES = 8
# The smallest loss of each judgement, worst first.
THRESHOLDS = ((0.20, Judgement.BLUNDER), (0.10, Judgement.MISTAKE), (0.05, Judgement.INACCURACY))


def judge(loss: float) -> Judgement | None:
    for threshold, judgement in THRESHOLDS:
        if loss >= threshold:
            return judgement
    return None


def model_chances(fen: str, score: int | None, mate: int | None, *, chess960: bool = False,
                  evaluation: str = "classical") -> Chances:
    """The chances of a score in the position `fen` (a Chess960 one with `chess960`) by the
    model of the engine's `evaluation` that gave it (the classical one's for a score from
    elsewhere, as before the network had a model); a mate's are certain (mate 0: the side to
    move is checkmated)."""
    if mate is not None:
        return (1000, 0, 0) if mate > 0 else (0, 0, 1000)
    return engine.wdl(fen, score or 0, chess960=chess960,
                      evaluation=Evaluation(evaluation).value)


def expected_score(analysis: Analysis) -> float:
    """E of the analysed position for its side to move, from its chances."""
    if analysis.wdl is None:
        raise ValueError(f"the analysis of line {analysis.line}, ply {analysis.ply} has no "
                         "chances to judge by")
    win, draw, _ = analysis.wdl
    return (win + draw / 2) / 1000


def _with_chances(analysis: Analysis, board: chess.Board) -> Analysis:
    """The analysis with its chances: its own, or for one made elsewhere (by hand, by another
    engine), the model's for its score in the board's position: the model of the evaluation
    the analysis names, else the classical one's, which judged such scores before the network
    had a model."""
    if analysis.wdl is not None:
        return analysis
    chances = model_chances(board.fen(), analysis.score, analysis.mate, chess960=board.chess960,
                            evaluation=analysis.evaluation or "classical")
    return dataclasses.replace(analysis, wdl=chances)


def held_centipawns(analysis: Analysis) -> int:
    """The score for the side to move, held to +-CP_CEILING, a mate as the ceiling."""
    if analysis.mate is not None:
        return CP_CEILING if analysis.mate > 0 else -CP_CEILING
    return max(-CP_CEILING, min(CP_CEILING, analysis.score or 0))


def judged(review: GameReview, analyses: list[Analysis]) -> list[Analysis]:
    """The analyses of the positions after each move, with the move's loss and judgement."""
    by_ply = {move.ply: move for move in review.moves}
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
    board = game.board()
    start_white = board.turn == chess.WHITE
    opening = _with_chances(opening, board)
    before: Analysis | None = opening
    moves = []
    for ply, move in enumerate(game.mainline_moves(), start=1):
        after = by_ply.get(ply)
        if after is not None and after.wdl is None:
            board.push(move)
            after = _with_chances(after, board)
            board.pop()
        moves.append(_review_move(board, move, ply, before, after))
        board.push(move)
        before = after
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
    by_tables = before.tablebase is not None and after.tablebase is not None
    if move.uci() == before.move and not by_tables:
        return dataclasses.replace(reached, loss=0.0, cp_loss=0)
    loss = max(0.0, expected_score(before) - (1.0 - expected_score(after)))
    cp_loss = max(0, held_centipawns(before) + held_centipawns(after))
    judgement = judge(loss)
    if judgement is None:
        return dataclasses.replace(reached, loss=loss, cp_loss=cp_loss)
    better, line = _better_line(board, before, by_tables)
    return dataclasses.replace(reached, loss=loss, cp_loss=cp_loss, judgement=judgement,
                               better=board.san(better), line=line, fen=board.fen(),
                               uci=move.uci(), better_uci=better.uci())


def _better_line(board: chess.Board, before: Analysis, by_tables: bool) -> tuple[chess.Move, str]:
    """The move a judged move should have been and its line in SAN: the engine's, unless the
    tables judged the move and the engine's does not keep their result either; then the
    tables' move alone."""
    pv = [chess.Move.from_uci(text) for text in before.pv[:LINE_PLIES]]
    if by_tables:
        kept = keeping_move(board, before.move)
        if kept is not None and kept != pv[0]:
            pv = [kept]
    return pv[0], board.variation_san(pv)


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
