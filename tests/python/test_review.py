"""The game review's rules on hand-made analyses: the judgement follows the loss in expected
score by the engine's model of its chances (so centipawns count for less in a decided game, and
for less late in a game, where more games are drawn), the engine's own move loses nothing,
mates count as certain results, the figures follow the documented formulas, and marking a game
keeps what its annotator wrote."""

import io
import math

import chess
import chess.pgn
import pytest

import kestrovane_engine as k

from kestrovane_analysis.formats import mark_game, review_comment
from kestrovane_analysis.review import review_game
from kestrovane_analysis.units import Analysis
from kestrovane_analysis.verdicts import Judgement

# After 1. e4 the engine preferred 1. d4 with this line.
BEST_LINE = ["d2d4", "d7d5", "c2c4", "e7e6", "b1c3", "g8f6", "c1g5", "f8e7", "e2e3"]


def opening(score=None, mate=None):
    return Analysis(line=1, ply=0, move="d2d4", san="d4", score=score, mate=mate, pv=BEST_LINE)


def reached(score=None, mate=None, ply=1, move="e7e5"):
    """The position after the move, scored for its side to move (the opponent)."""
    return Analysis(line=1, ply=ply, move=move, san="?", score=score, mate=mate, pv=[move])


def one_move(before, after, text="1. e4 *"):
    game = chess.pgn.read_game(io.StringIO(text))
    return game, review_game(game, before, [after], 1, 1)


@pytest.mark.parametrize(
    "before, after, judgement",
    [
        # The same 300 cp: a blunder from an even game, an inaccuracy from +9.
        (opening(0), reached(300), Judgement.BLUNDER),
        (opening(900), reached(-600), Judgement.INACCURACY),
        (opening(600), reached(-300), Judgement.MISTAKE),
        # The thresholds from an even game: about 50, 100 and 210 cp.
        (opening(0), reached(40), None),
        (opening(0), reached(55), Judgement.INACCURACY),
        (opening(0), reached(105), Judgement.MISTAKE),
        (opening(0), reached(205), Judgement.MISTAKE),
        (opening(0), reached(215), Judgement.BLUNDER),
        # A move the later search likes better than the best one loses nothing.
        (opening(20), reached(-80), None),
        # A forced mate is a sure win: letting it go for +5 is a mistake, for +15 nothing.
        (opening(mate=4), reached(-500), Judgement.MISTAKE),
        (opening(mate=4), reached(-1500), None),
        (opening(mate=4), reached(mate=-6), None),
        # Walking into a mate from a drawn game loses everything.
        (opening(0), reached(mate=2), Judgement.BLUNDER),
    ],
    ids=["300-from-even", "300-from-plus-9", "300-from-plus-6", "40", "55", "105", "205", "215",
         "better-than-best", "mate-to-plus-5", "mate-to-plus-15", "slower-mate", "into-mate"],
)
def test_a_move_is_judged_by_the_expected_score_it_gives_away(before, after, judgement):
    _, review = one_move(before, after)
    move = review.moves[0]
    assert move.judgement is judgement
    assert move.loss is not None and move.loss >= 0.0


@pytest.mark.parametrize("move_number, judgement",
                         [(1, Judgement.MISTAKE), (60, Judgement.INACCURACY)])
def test_the_same_score_loses_less_late_in_the_game(move_number, judgement):
    start = f"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 {move_number}"
    _, review = one_move(opening(0), reached(120),
                         f'[SetUp "1"]\n[FEN "{start}"]\n\n{move_number}. e4 *')
    move = review.moves[0]
    board = chess.Board(start)
    board.push_san("e4")
    win, draw, _ = k.wdl(board.fen(), 120, evaluation="classical")
    # White's expected score after the move is Black's chances of the model, turned round.
    assert move.expected == 1 - (win + draw / 2) / 1000
    assert move.loss == pytest.approx(0.5 - move.expected)
    assert move.judgement is judgement


def test_a_judged_move_names_the_better_move_and_its_line_in_san():
    game, review = one_move(opening(0), reached(300))
    move = review.moves[0]
    assert (move.better, move.line) == ("d4", "1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7")
    assert review_comment(move) == "Blunder. d4 was best: 1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7"
    # Black's move is numbered with dots.
    game = chess.pgn.read_game(io.StringIO("1. d4 e5 *"))
    black_best = Analysis(line=1, ply=1, move="d7d5", san="d5", score=0, pv=["d7d5", "c2c4"])
    review = review_game(game, opening(0), [black_best, reached(400, ply=2, move="d4e5")], 1, 1)
    assert review_comment(review.moves[1]) == "Blunder. d5 was best: 1... d5 2. c4"


def test_the_engines_own_move_loses_nothing_whatever_the_scores():
    _, review = one_move(opening(0), reached(300), "1. d4 *")
    assert (review.moves[0].loss, review.moves[0].cp_loss, review.moves[0].judgement) == (
        0.0, 0, None)


def test_each_sides_figures_follow_the_documented_formulas():
    # White: 1. e4 turns 0 into -60 cp, 2. Nf3 is the engine's move; Black: 1... e5 turns +60
    # into -140.
    game = chess.pgn.read_game(io.StringIO("1. e4 e5 2. Nf3 *"))
    analyses = [
        Analysis(line=1, ply=1, move="c7c5", san="c5", score=60, pv=["c7c5"]),
        Analysis(line=1, ply=2, move="g1f3", san="Nf3", score=140, pv=["g1f3"]),
        Analysis(line=1, ply=3, move="b8c6", san="Nc6", score=0, pv=["b8c6"]),
    ]
    review = review_game(game, opening(0), analyses, 1, 1)
    board = game.board()
    fens = [board.fen()] + [board.push(move) or board.fen() for move in game.mainline_moves()]

    def expected(ply, cp):
        """The side to move's expected score after `ply` plies, by the engine's model."""
        win, draw, _ = k.wdl(fens[ply], cp, evaluation="classical")
        return (win + draw / 2) / 1000

    white_loss = expected(0, 0) - (1 - expected(1, 60))
    black_loss = expected(1, 60) - (1 - expected(2, 140))
    assert review.white.moves == 2 and review.black.moves == 1
    assert review.white.accuracy == round((100 * math.exp(-10 * white_loss) + 100) / 2, 1)
    assert review.white.acpl == 30
    assert review.black.accuracy == round(100 * math.exp(-10 * black_loss), 1)
    assert review.black.acpl == 200
    assert (review.white.inaccuracies, review.black.mistakes) == (1, 1)


def test_a_game_without_moves_for_a_side_has_no_figures_for_it():
    _, review = one_move(opening(0), reached(0), "1. d4 *")
    assert review.black.moves == 0 and review.black.accuracy is None
    assert review.white.accuracy == 100.0


ANNOTATED = """[Event "Annotated"]

1. e4 $2 { played at once } (1. d4 d5) 1... e5 2. Qh5 { risky } *"""


def test_marking_keeps_the_annotators_comments_nags_and_variations():
    game = chess.pgn.read_game(io.StringIO(ANNOTATED))
    analyses = [
        reached(300),
        Analysis(line=1, ply=2, move="g1f3", san="Nf3", score=0, pv=["g1f3", "b8c6"]),
        Analysis(line=1, ply=3, move="b8c6", san="Nc6", score=400, pv=["b8c6"]),
    ]
    review = review_game(game, opening(0), analyses, 1, 1)
    assert [move.judgement for move in review.moves] == [Judgement.BLUNDER, None,
                                                         Judgement.BLUNDER]
    mark_game(game, review)
    mark_game(game, review)  # marking twice adds nothing more
    first, _, third = game.mainline()
    # The annotator's "?" stays; no second assessment joins it.
    assert first.nags == {chess.pgn.NAG_MISTAKE}
    assert first.comments == ["played at once", review_comment(review.moves[0])]
    assert [v.move.uci() for v in game.variations] == ["e2e4", "d2d4"]
    assert third.nags == {chess.pgn.NAG_BLUNDER}
    assert third.comments == ["risky", "Blunder. Nf3 was best: 2. Nf3 Nc6"]
    assert game.headers["WhiteBlunders"] == "2" and game.headers["BlackAccuracy"] == "100.0"
    assert game.headers["WhiteAccuracy"] == f"{review.white.accuracy:.1f}"
