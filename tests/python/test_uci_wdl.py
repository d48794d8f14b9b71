"""kestrovane-uci's UCI_ShowWDL as python-chess reads it: the chances beside every score, the
module's own figures for the same score and position, certain results for mates and finished
games, and output as before when the option is off."""

import chess
import chess.engine
import pytest

import kestrovane_engine as k
from uci_pipe import RELEASE_PROGRAM_ONLY

pytestmark = RELEASE_PROGRAM_ONLY

MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
ENDGAME = "8/5k2/8/3K4/8/8/4P3/8 w - - 0 60"
BACK_RANK_MATE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"


def chances(info):
    wdl = info["wdl"].relative
    return wdl.wins, wdl.draws, wdl.losses


def scored_infos(engine, board, limit, **options):
    infos = []
    with engine.analysis(board, limit, **options) as analysis:
        for info in analysis:
            if "score" in info:
                infos.append(info)
    return infos


def test_the_option_is_declared_off(engine):
    option = engine.options["UCI_ShowWDL"]
    assert (option.type, option.default) == ("check", False)


@pytest.mark.parametrize("fen", [MIDDLEGAME, ENDGAME])
@pytest.mark.parametrize("lines", [1, 3])
def test_every_scored_line_has_the_modules_chances(engine, fen, lines):
    engine.configure({"UCI_ShowWDL": True})
    board = chess.Board(fen)
    infos = scored_infos(engine, board, chess.engine.Limit(depth=8), multipv=lines)
    assert len(infos) >= 8 * lines
    for info in infos:
        assert info["wdl"].turn == board.turn
        # A mate's score in moves is still one the module reads as that mate.
        score = info["score"].relative.score(mate_score=k.MATE_SCORE)
        assert chances(info) == k.wdl(fen, score, evaluation="network")


# The chances are by the model of the evaluation that scored the lines: the network by default,
# the classical evaluation with Use NNUE off and at every level below full strength.
@pytest.mark.parametrize("options, evaluation", [
    ({"Use NNUE": False}, "classical"),
    ({"Skill Level": 12}, "classical"),
    ({"Skill Level": 12, "Use NNUE": False}, "classical"),
    ({"Use NNUE": True}, "network"),
], ids=["classical", "weakened", "weakened-classical", "network"])
def test_the_chances_are_by_the_scoring_evaluations_model(engine, options, evaluation):
    engine.configure({"UCI_ShowWDL": True, **options})
    infos = scored_infos(engine, chess.Board(MIDDLEGAME), chess.engine.Limit(depth=6))
    assert infos
    scores = [info["score"].relative.score(mate_score=k.MATE_SCORE) for info in infos]
    assert [chances(info) for info in infos] == [
        k.wdl(MIDDLEGAME, score, evaluation=evaluation) for score in scores]
    # The two models disagree on these scores, so the other model's figures would be caught.
    assert any(k.wdl(MIDDLEGAME, score, evaluation="network") !=
               k.wdl(MIDDLEGAME, score, evaluation="classical") for score in scores)


def test_mates_and_finished_games_are_certain(engine):
    engine.configure({"UCI_ShowWDL": True})
    infos = scored_infos(engine, chess.Board(BACK_RANK_MATE), chess.engine.Limit(depth=6))
    last = infos[-1]
    assert last["score"].relative == chess.engine.Mate(1)
    assert chances(last) == (1000, 0, 0)
    for fen, expected in [("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", (0, 1000, 0)),
                          ("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", (0, 0, 1000))]:
        infos = scored_infos(engine, chess.Board(fen), chess.engine.Limit(depth=4))
        assert [chances(info) for info in infos] == [expected]


def test_off_again_the_lines_are_as_before(engine):
    board = chess.Board(MIDDLEGAME)
    engine.configure({"UCI_ShowWDL": True})
    assert all("wdl" in info for info in scored_infos(engine, board, chess.engine.Limit(depth=5)))
    engine.configure({"UCI_ShowWDL": False})
    assert not any("wdl" in info for info in scored_infos(engine, board, chess.engine.Limit(depth=5)))
