"""The joint rating fit of tools/strength_ladder.py: its intervals against the closed form for two
players, draws included, and its refusal of players the games cannot rate."""

import math

import pytest

from kvtools.ratings import ELO_SCALE, Unratable, joint_fit, rising_fit
from kvtools.results import Results

ANCHOR_ELO = 1500.0


@pytest.mark.parametrize("wins, draws, losses", [(30, 40, 30), (50, 30, 20), (12, 70, 3),
                                                 (7, 0, 13)])
def test_two_players_match_the_closed_form(wins: int, draws: int, losses: int) -> None:
    # Against one anchor, the rating is the anchor's plus the Elo of the score, and its error
    # the score's standard error over the games (each game's spread of points, from the
    # wins, draws and losses) carried through the Elo curve's slope.
    n = wins + draws + losses
    score = (wins + draws / 2) / n
    spread = (wins * (1 - score) ** 2 + draws * (0.5 - score) ** 2 + losses * score ** 2) / n
    expected_rating = ANCHOR_ELO - 400 * math.log10(1 / score - 1)
    expected_error = ELO_SCALE * math.sqrt(spread / n) / (score * (1 - score))

    fits = joint_fit({("level", "anchor"): Results(wins, draws, losses)},
                     {"anchor": ANCHOR_ELO})

    rating, error = fits["level"]
    assert rating == pytest.approx(expected_rating, abs=1e-3)
    assert error == pytest.approx(expected_error, rel=1e-6)


def test_draws_narrow_the_interval_below_the_win_or_loss_trial() -> None:
    # 40% draws at an even score: a game's points vary by 0.15, not the 0.25 of a coin, so the
    # error is sqrt(0.15 / 0.25) of what a binomial count of the same score would give.
    with_draws = joint_fit({("level", "anchor"): Results(30, 40, 30)}, {"anchor": ANCHOR_ELO})
    without = joint_fit({("level", "anchor"): Results(50, 0, 50)}, {"anchor": ANCHOR_ELO})

    assert with_draws["level"][1] / without["level"][1] == pytest.approx(math.sqrt(0.6))


def test_a_level_rated_through_another_gets_its_rating_and_a_wider_error() -> None:
    # The lower level never meets the anchor: it is rated through the upper one, 200 Elo above
    # the anchor by a 76% score, and lies 200 Elo below it by a 24% score.
    pairs = {("upper", "anchor"): Results(66, 20, 14), ("lower", "upper"): Results(14, 20, 66)}

    fits = joint_fit(pairs, {"anchor": ANCHOR_ELO})

    step = -400 * math.log10(1 / 0.76 - 1)
    assert fits["upper"][0] == pytest.approx(ANCHOR_ELO + step, abs=1e-3)
    assert fits["lower"][0] == pytest.approx(ANCHOR_ELO, abs=1e-3)
    # Two independent steps of equal error: the lower level's adds up to sqrt(2) of the upper's.
    assert fits["lower"][1] == pytest.approx(math.sqrt(2) * fits["upper"][1], rel=1e-6)


@pytest.mark.parametrize("pairs, fixed, message", [
    ({("skill 0", "stockfish:0"): Results(2, 3, 5), ("skill 8", "stockfish:0"): Results(5, 0, 0),
      ("skill 8", "skill 0"): Results(10, 0, 0)},
     {"stockfish:0": 1320.0}, "cannot rate skill 8: the others scored no point against them "
     "(the best fit would rate them infinitely high)"),
    ({("skill 0", "stockfish:0"): Results(0, 0, 10), ("skill 1", "stockfish:0"): Results(0, 0, 6),
      ("skill 0", "skill 1"): Results(2, 3, 5)},
     {"stockfish:0": 1320.0}, "cannot rate skill 0, skill 1: they scored no point against the "
     "others (the best fit would rate them infinitely low)"),
    ({("skill 8", "stockfish:0"): Results(3, 1, 2), ("skill 0", "careful"): Results(4, 4, 4)},
     {"stockfish:0": 1320.0}, "cannot rate careful, skill 0: no games link them to a player "
     "with a rating"),
    ({("skill 0", "skill 1"): Results(4, 4, 4)}, {},
     "cannot rate skill 0, skill 1: no player with a rating to hold the scale"),
])
def test_players_the_games_cannot_rate_are_refused_by_name(
        pairs: dict[tuple[str, str], Results], fixed: dict[str, float], message: str) -> None:
    with pytest.raises(Unratable) as refusal:
        joint_fit(pairs, fixed)
    assert str(refusal.value) == message


def test_a_group_that_only_drew_among_itself_is_rated_once_it_scores_outside() -> None:
    # The same group as a refused one above, but with one draw against the anchor: finite.
    pairs = {("skill 0", "stockfish:0"): Results(0, 1, 9), ("skill 1", "stockfish:0"):
             Results(0, 0, 6), ("skill 0", "skill 1"): Results(2, 3, 5)}

    fits = joint_fit(pairs, {"stockfish:0": 1320.0})

    assert set(fits) == {"skill 0", "skill 1"}
    assert all(math.isfinite(rating) and math.isfinite(error) for rating, error in fits.values())


def test_rising_fit_pools_a_falling_rating_with_its_neighbour() -> None:
    # Level 2 rates below level 1: the two are pooled, weighted by precision (errors 10 and 20:
    # weights 4 to 1), at the mean of their levels.
    table = rising_fit([(0.0, 1000.0, 10.0), (1.0, 1200.0, 10.0), (2.0, 1100.0, 20.0),
                        (3.0, 1400.0, 10.0)])

    assert table == [(0.0, 1000.0), (1.5, pytest.approx(1180.0)), (3.0, 1400.0)]
