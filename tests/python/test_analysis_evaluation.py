"""The analyser's evaluation: the network by default, the classical one when asked for (the
module's specified search then, node for node), on every runner; each record names the
evaluation, and the network, that produced it."""

import json
import os
import subprocess
import sys

import chess.pgn
import pytest

import kestrovane_engine as engine
from analysis_support import DEPTH, GAMES, POSITIONS, direct_position, units_of
from kestrovane_analysis import Evaluation, Job, Kind, analyse, run

pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

CLI = [sys.executable, "-m", "kestrovane_analysis"]
NETWORK = engine.network_name()
# What a record of a searched position says of its evaluation, by the evaluation asked for.
PROVENANCE = {"network": ("network", NETWORK), "classical": ("classical", None)}


def searched(analysis):
    return analysis.error if analysis.error is not None else (
        analysis.move or "a1a1", analysis.score or 0, analysis.depth, analysis.nodes)


def lines_of(path):
    return [unit.text for unit in units_of(path, Kind.POSITION)]


@pytest.mark.parametrize("keywords, evaluation", [({}, "network"),
                                                  ({"evaluation": "network"}, "network"),
                                                  ({"evaluation": "classical"}, "classical")])
def test_analyse_searches_by_the_evaluation_and_says_which(keywords, evaluation):
    lines = lines_of(POSITIONS)
    found = list(analyse(lines, depth=DEPTH, workers=1, **keywords))
    assert [searched(a) for a in found] == [direct_position(line, evaluation=evaluation)
                                            for line in lines]
    for analysis in found:
        if analysis.move is not None:
            assert (analysis.evaluation, analysis.network) == PROVENANCE[evaluation]
        # The chances are by the model of the evaluation that gave the score.
        if analysis.score is not None and analysis.tablebase is None and analysis.move:
            assert analysis.wdl == engine.wdl(analysis.fen, analysis.score,
                                              evaluation=evaluation)


def test_the_classical_evaluation_is_the_specified_search():
    found = list(analyse(lines_of(POSITIONS), depth=DEPTH, workers=1, evaluation="classical"))
    assert [a for a in found if a.error is None]
    for analysis in found:
        if analysis.error is None:
            engine.reset()
            assert searched(analysis) == engine.search_depth(analysis.fen, DEPTH)


def test_an_unknown_evaluation_is_refused_before_any_search():
    with pytest.raises(ValueError) as info:
        next(analyse(lines_of(POSITIONS), depth=DEPTH, evaluation="nnue"))
    assert str(info.value) == "'nnue' is not a valid Evaluation"


def test_the_job_carries_the_evaluation_to_a_cluster(cluster):
    units = units_of(POSITIONS, Kind.POSITION)
    job = Job(depth=DEPTH, evaluation=Evaluation.CLASSICAL)
    remote = [searched(o.analyses[0]) for o in run(units, job, client=cluster)]
    assert remote == [direct_position(u.text, evaluation="classical") for u in units]


def cli(*args):
    return subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("flag, evaluation", [([], "network"), (["--eval", "network"], "network"),
                                              (["--eval", "classical"], "classical")])
def test_json_records_name_the_evaluation(tmp_path, flag, evaluation):
    out = tmp_path / "out.jsonl"
    assert cli(POSITIONS, "--depth", DEPTH, *flag, "-o", out).returncode == 1  # bad lines
    records = [json.loads(line) for line in out.read_text().splitlines()]
    searched_records = [r for r in records if r.get("move") is not None]
    assert searched_records
    for record in searched_records:
        assert (record["evaluation"], record.get("network")) == PROVENANCE[evaluation]
    # Errors and positions without a move name none: no search scored them.
    for record in records:
        if record.get("move") is None:
            assert "evaluation" not in record and "network" not in record


@pytest.mark.parametrize("flag, tag", [([], f"network {NETWORK}"),
                                       (["--eval", "classical"], "classical")])
def test_annotated_games_name_the_evaluation_in_a_tag(tmp_path, flag, tag):
    out = tmp_path / "out.pgn"
    cli(GAMES, "--depth", DEPTH, *flag, "-o", out)
    with open(out, encoding="utf-8") as written:
        games = iter(lambda: chess.pgn.read_game(written), None)
        tags = [game.headers.get("Evaluation") for game in games]
    # Every game that could be searched says it; the game that cannot be played is as it was.
    assert tags.count(tag) == len(tags) - 1 and tags.count(None) == 1


def test_an_unknown_eval_is_a_usage_error():
    done = cli(POSITIONS, "--eval", "nnue")
    assert done.returncode == 2
    assert done.stderr.splitlines()[-1] == (
        "kestrovane-analyse: error: argument --eval: invalid choice: 'nnue' (choose from "
        "'network', 'classical')")
