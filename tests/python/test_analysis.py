"""Batch analysis: the same fixtures give the same results with one worker, two workers and a
Dask cluster, equal to direct module calls; bad lines and illegal games become error records."""

import os
from dataclasses import replace

import chess
import pytest

from analysis_support import DEPTH, GAMES, POSITIONS, direct_game, direct_position, units_of
from kestrovane_analysis import Job, Kind, analyse, analyse_games, run

# Worker processes of plain Python over the module: the sanitizer run checks the module itself
# through the direct tests, and would only slow these down.
pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")


RUNNERS = ["one-worker", "two-workers", "dask"]


def searched(analysis):
    """An analysis as the module reports a search, or its error."""
    if analysis.error is not None:
        return analysis.error
    return (analysis.move or "a1a1", analysis.score or 0, analysis.depth, analysis.nodes)


def without_time(outcomes):
    return [[replace(a, time=0.0) for a in outcome.analyses] for outcome in outcomes]


def outcomes_with(runner, units, request):
    job = Job(depth=DEPTH)
    if runner == "dask":
        return list(run(units, job, client=request.getfixturevalue("cluster")))
    return list(run(units, job, workers=1 if runner == "one-worker" else 2))


@pytest.mark.parametrize("runner", RUNNERS)
def test_positions_equal_direct_calls_on_every_runner(runner, request):
    units = units_of(POSITIONS, Kind.POSITION)
    outcomes = outcomes_with(runner, units, request)
    assert [o.unit.line for o in outcomes] == [u.line for u in units]
    assert [searched(o.analyses[0]) for o in outcomes] == [direct_position(u.text) for u in units]


@pytest.mark.parametrize("runner", RUNNERS)
def test_games_equal_direct_calls_on_every_runner(runner, request):
    units = units_of(GAMES, Kind.GAME)
    outcomes = outcomes_with(runner, units, request)
    assert len(outcomes) == len(units) == 5
    for unit, outcome in zip(units, outcomes):
        expected = direct_game(unit.text)
        if expected is None:
            assert [a.error for a in outcome.analyses] == [outcome.analyses[0].error]
            assert outcome.analyses[0].error.startswith("bad game: illegal san: 'Ke3'")
        else:
            assert [searched(a) for a in outcome.analyses] == expected
            assert [a.ply for a in outcome.analyses] == list(range(1, len(expected) + 1))


def test_runners_agree_on_everything_but_time(request):
    units = units_of(GAMES, Kind.GAME) + units_of(POSITIONS, Kind.POSITION)
    results = [without_time(outcomes_with(runner, units, request)) for runner in RUNNERS]
    assert results[0] == results[1] == results[2]


def test_the_api_yields_analyses_in_input_order():
    lines = [u.text for u in units_of(POSITIONS, Kind.POSITION)]
    games = [u.text for u in units_of(GAMES, Kind.GAME)]
    found = list(analyse(lines, depth=DEPTH, workers=2))
    assert [searched(a) for a in found] == [direct_position(line) for line in lines]
    assert [a.line for a in found] == list(range(1, len(lines) + 1))
    for text, analyses in zip(games, analyse_games(games, depth=DEPTH, workers=1)):
        expected = direct_game(text)
        if expected is not None:
            assert [searched(a) for a in analyses] == expected


def test_movetime_searches_give_legal_moves():
    lines = [u.text for u in units_of(POSITIONS, Kind.POSITION)]
    for line, found in zip(lines, analyse(lines, depth=None, movetime=20, workers=2)):
        if found.error is None and found.move is not None:
            assert chess.Move.from_uci(found.move) in chess.Board(found.fen).legal_moves
            assert found.depth >= 1 and found.nodes > 0 and found.time > 0
