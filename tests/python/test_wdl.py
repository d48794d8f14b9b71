"""wdl: the chances a score gives the side to move, in per mille, by the fitted model of the
evaluation that gave the score (the network's unless asked otherwise); the game phase the
classical model reads from the position is the move number."""

import pytest

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
MIDDLE = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9"
ROOK_ENDING = "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 b - - 0 41"
KINGS = "4k3/8/8/8/8/8/8/4K3 w - - 0 70"
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"
POSITIONS = [START, MIDDLE, ROOK_ENDING, KINGS]
SCORES = [-2500, -700, -250, -100, -30, 0, 30, 100, 250, 700, 2500]
EVALUATIONS = ["network", "classical"]


@pytest.mark.parametrize("evaluation", EVALUATIONS)
@pytest.mark.parametrize("fen", POSITIONS, ids=["start", "middle", "rook-ending", "kings"])
def test_figures_are_per_mille_and_mirror_with_the_score(fen, evaluation):
    for score in SCORES:
        win, draw, loss = figures = k.wdl(fen, score, evaluation=evaluation)
        assert all(type(figure) is int and 0 <= figure <= 1000 for figure in figures)
        assert k.wdl(fen, -score, evaluation=evaluation) == (loss, draw, win)


# The documentation's table of what the classical model's figures say, for the side to move,
# by move number.
PUBLISHED = {
    0: {5: (400, 200, 400), 20: (360, 280, 360), 40: (282, 436, 282), 60: (175, 650, 175),
        80: (90, 820, 90), 100: (40, 920, 40)},
    100: {5: (503, 193, 304), 20: (503, 259, 238), 40: (439, 395, 166), 60: (268, 623, 109),
          80: (126, 810, 64), 100: (52, 917, 31)},
    300: {5: (700, 141, 159), 20: (765, 146, 89), 40: (755, 197, 48), 60: (523, 438, 39),
          80: (235, 734, 31), 100: (85, 896, 19)},
    600: {5: (891, 58, 51), 20: (950, 34, 16), 40: (960, 34, 6), 60: (851, 141, 8),
          80: (488, 502, 10), 100: (171, 820, 9)},
}


@pytest.mark.parametrize("score", PUBLISHED)
def test_the_published_figures(score):
    assert {move: k.wdl(f"4k3/8/8/8/8/8/8/R3K3 w - - 0 {move}", score, evaluation="classical")
            for move in PUBLISHED[score]} == PUBLISHED[score]


def test_each_evaluation_has_its_own_model():
    # The network is the default; its figures for the same score are not the classical ones.
    for fen in POSITIONS:
        network = [k.wdl(fen, score, evaluation="network") for score in SCORES]
        assert [k.wdl(fen, score) for score in SCORES] == network
        assert network != [k.wdl(fen, score, evaluation="classical") for score in SCORES]


@pytest.mark.parametrize("evaluation", EVALUATIONS)
@pytest.mark.parametrize("fen", POSITIONS, ids=["start", "middle", "rook-ending", "kings"])
def test_a_higher_score_never_wins_less(fen, evaluation):
    figures = [k.wdl(fen, score, evaluation=evaluation) for score in range(-1500, 1501, 5)]
    wins = [win for win, _, _ in figures]
    losses = [loss for _, _, loss in figures]
    assert wins == sorted(wins) and wins[0] < wins[-1]
    assert losses == sorted(losses, reverse=True)


@pytest.mark.parametrize("evaluation", EVALUATIONS)
@pytest.mark.parametrize("score, expected", [
    (29999, (1000, 0, 0)),
    (29488, (1000, 0, 0)),
    (-29998, (0, 0, 1000)),
    (-29488, (0, 0, 1000)),
])
def test_mate_scores_are_certain(score, expected, evaluation):
    assert k.wdl(ROOK_ENDING, score, evaluation=evaluation) == expected


def test_a_found_mate_is_a_certain_win():
    move, score, _, _ = k.search_depth(MATE_IN_ONE, 3)
    assert (move, score) == ("d1d8", 29999)
    assert k.wdl(MATE_IN_ONE, score) == (1000, 0, 0)


def test_the_classical_phase_is_the_move_number():
    def wdl(fen, score):
        return k.wdl(fen, score, evaluation="classical")

    # The same move number with other material and the other side to move: the same figures.
    rook = "4k3/8/8/8/8/8/8/R3K3 w - - 0 30"
    knight_and_pawns = "4k3/8/8/8/8/8/PP6/1N2K3 b - - 5 30"
    for score in SCORES:
        assert wdl(rook, score) == wdl(knight_and_pawns, score)
    # The same position later in a game: a score means other chances.
    assert wdl(rook, 150) != wdl(rook.replace(" 30", " 80"), 150)
    # A FEN without counters is at move 1.
    assert wdl("4k3/8/8/8/8/8/8/R3K3 w - -", 150) == wdl(rook.replace(" 30", " 1"), 150)


def test_bad_fen():
    with pytest.raises(ValueError) as info:
        k.wdl("4k3/8/8/8/8/8/8/8 w - - 0 1", 0)
    assert str(info.value) == "bad fen: bad king count"
