"""The SPSA tuner's parts that decide what it plays and learns: the options it reads from a tuning
build, the result it reads from fastchess, its gains and its update."""

import pytest

from spsa import (Parameter, Schedule, chosen, pair_result, signs_and_opening, tune_options,
                  updated)

UCI_ANSWER = """id name kestrovane-uci
option name Threads type spin default 1 min 1 max 512
option name Tune FutilityMargin type spin default 90 min 20 max 300
option name Use NNUE type check default true
option name Tune NullMoveDepth type spin default 3 min 1 max 6
uciok
"""

FUTILITY = Parameter("FutilityMargin", 90, 20, 300)
NULL_DEPTH = Parameter("NullMoveDepth", 3, 1, 6)


def test_reads_the_tune_options_alone_in_order() -> None:
    assert tune_options(UCI_ANSWER) == [FUTILITY, NULL_DEPTH]


def test_tunes_the_parameters_named_and_refuses_unknown_ones() -> None:
    assert chosen([FUTILITY, NULL_DEPTH], ["NullMoveDepth"]) == [NULL_DEPTH]
    assert chosen([FUTILITY, NULL_DEPTH], None) == [FUTILITY, NULL_DEPTH]
    with pytest.raises(SystemExit, match="no Tune option Futility"):
        chosen([FUTILITY, NULL_DEPTH], ["Futility"])


FASTCHESS_TAIL = """Finished game 2 (minus vs plus): {result}
--------------------------------------------------
Results of plus vs minus (5+0.05, 1t, 16MB, book.epd):
Elo: 0.00 +/- 0.00, nElo: 0.00 +/- 0.00
LOS: 50.00 %, DrawRatio: 100.00 %, PairsRatio: 0.00
Games: {games}, Wins: {wins}, Losses: {losses}, Draws: {draws}, Points: 1.0 (50.00 %)
--------------------------------------------------
"""


@pytest.mark.parametrize("wins, losses, draws, expected",
                         [(2, 0, 0, 2), (1, 0, 1, 1), (0, 0, 2, 0), (0, 1, 1, -1), (0, 2, 0, -2)])
def test_a_pair_scores_the_plus_sides_wins_less_losses(wins: int, losses: int, draws: int,
                                                      expected: int) -> None:
    text = FASTCHESS_TAIL.format(result="1/2-1/2", games=2, wins=wins, losses=losses, draws=draws)
    assert pair_result(text) == expected


@pytest.mark.parametrize("text", ["Error: engine plus disconnected\n",
                                  FASTCHESS_TAIL.format(result="*", games=1, wins=1, losses=0,
                                                        draws=0)])
def test_a_pair_not_played_whole_is_an_error(text: str) -> None:
    with pytest.raises(RuntimeError):
        pair_result(text)


def test_the_gains_shrink_to_their_final_values() -> None:
    schedule = Schedule(1000)
    last = schedule.iterations - 1
    assert schedule.c(last, FUTILITY) == pytest.approx(FUTILITY.c_end)
    assert schedule.r(last) == pytest.approx(0.002)
    assert schedule.c(0, FUTILITY) > schedule.c(500, FUTILITY) > schedule.c(last, FUTILITY)
    assert schedule.r(0) > schedule.r(500) > schedule.r(last)
    # A depth's range is small: its perturbation stays a whole step.
    assert NULL_DEPTH.c_end == 1.0


def test_the_update_moves_towards_the_side_that_won_and_stays_in_range() -> None:
    schedule = Schedule(100)
    theta = [150.0, 3.0]
    signs = [1, -1]
    won = updated(theta, [FUTILITY, NULL_DEPTH], schedule, 10, signs, 2)
    assert won[0] > theta[0] and won[1] < theta[1]
    lost = updated(theta, [FUTILITY, NULL_DEPTH], schedule, 10, signs, -2)
    assert lost[0] < theta[0] and lost[1] > theta[1]
    assert updated(theta, [FUTILITY, NULL_DEPTH], schedule, 10, signs, 0) == theta
    at_edge = updated([300.0, 1.0], [FUTILITY, NULL_DEPTH], schedule, 0, signs, 2)
    assert at_edge == [300.0, 1.0]
    assert FUTILITY.engine_value(300.6) == 300 and FUTILITY.engine_value(57.5) == 58


def test_an_iteration_draws_the_same_signs_and_opening_from_its_seed() -> None:
    assert signs_and_opening(1, 7, 12, 200) == signs_and_opening(1, 7, 12, 200)
    draws = {tuple(signs_and_opening(1, k, 12, 200)[0]) for k in range(20)}
    assert len(draws) > 15
    assert signs_and_opening(1, 7, 12, 200) != signs_and_opening(2, 7, 12, 200)
