"""kestrovane-datagen as a user runs it: a run directory whose files are the module's games (the
network's by default, the classical evaluation's on request), a run stopped by a real signal
(SIGKILL among them) that ends, once restarted, with the files of an uninterrupted run, the
restarts it refuses, a run made before the network played that resumes as it began, and the same
files from a Dask cluster."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

import kestrovane_engine as k
from analysis_support import start_stoppable, worker_pids
from kestrovane_analysis.datagen import POSITIONS_PER_GAME
from kestrovane_analysis.datagen_cli import main
from network_support import EMBEDDED_FILE, damaged, other_network

pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

CLI = [sys.executable, "-m", "kestrovane_analysis.datagen_cli"]
# Tiny searches, so that a unit of two games takes a few tens of milliseconds.
TINY = ["--nodes", "200", "--unit-games", "2"]


def datagen(*args):
    return subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=300)


def run_files(directory):
    """Every file of a run directory by name, with its bytes."""
    return {path.name: path.read_bytes() for path in sorted(directory.iterdir())}


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """An uninterrupted run of 16 units: seed 5, tiny searches."""
    out = tmp_path_factory.mktemp("reference") / "run"
    done = datagen("--out", out, "--games", 32, "--seed", 5, *TINY, "--workers", 2, "-q")
    assert done.returncode == 0, done.stderr
    return run_files(out)


def test_each_unit_file_holds_its_games_records(reference):
    names = [f"unit-{index:08d}.kvrecs" for index in range(16)]
    assert sorted(reference) == ["run.json", *names]
    for index in (0, 7, 15):
        records, stats = k.play_training_games(5, 2 * index, 2, nodes=200, evaluation="network")
        assert stats["positions"] > 0
        assert reference[names[index]] == k.TRAINING_HEADER + records


def test_run_json_names_the_evaluation_and_the_network(tmp_path, reference):
    manifest = json.loads(reference["run.json"])
    assert (manifest["evaluation"], manifest["network"]) == ("network", k.network_name())
    out = tmp_path / "classical"
    done = datagen("--out", out, "--games", 2, "--seed", 5, *TINY, "--eval", "classical",
                   "--workers", 1, "-q")
    assert done.returncode == 0, done.stderr
    manifest = json.loads((out / "run.json").read_text())
    assert (manifest["evaluation"], manifest["network"]) == ("classical", None)
    records, _ = k.play_training_games(5, 0, 2, nodes=200, evaluation="classical")
    assert (out / "unit-00000000.kvrecs").read_bytes() == k.TRAINING_HEADER + records
    assert records != reference["unit-00000000.kvrecs"][len(k.TRAINING_HEADER):]


def old_run(directory, units):
    """A run directory as the driver wrote it before the network played: a run.json without an
    evaluation, and the first `units` units of two classical games each."""
    directory.mkdir()
    manifest = {"program": k.version(), "seed": 5, "nodes": 200, "max_nodes": None,
                "random_plies": 8, "unit_games": 2, "syzygy": None}
    (directory / "run.json").write_text(json.dumps(manifest, indent=2) + "\n")
    for index in range(units):
        records, _ = k.play_training_games(5, 2 * index, 2, nodes=200, evaluation="classical")
        (directory / f"unit-{index:08d}.kvrecs").write_bytes(k.TRAINING_HEADER + records)


def test_a_run_from_before_the_network_resumes_as_classical(tmp_path):
    out = tmp_path / "old"
    old_run(out, 2)
    before = run_files(out)
    done = datagen("--out", out, "--games", 8, "--seed", 5, *TINY, "--workers", 2, "-q")
    assert done.returncode == 0, done.stderr
    after = run_files(out)
    assert {name: after[name] for name in before} == before  # run.json too, byte for byte
    for index in (2, 3):
        records, _ = k.play_training_games(5, 2 * index, 2, nodes=200, evaluation="classical")
        assert after[f"unit-{index:08d}.kvrecs"] == k.TRAINING_HEADER + records


def test_a_seeded_run_repeats_its_records(tmp_path, reference):
    out = tmp_path / "again"
    done = datagen("--out", out, "--games", 6, "--seed", 5, *TINY, "--workers", 1, "-q")
    assert done.returncode == 0, done.stderr
    again = run_files(out)
    assert len(again) == 4
    assert again == {name: reference[name] for name in again}


@pytest.mark.parametrize(
    "stop, status",
    [(signal.SIGKILL, -signal.SIGKILL), (signal.SIGTERM, 130), (signal.SIGINT, 130)],
    ids=["sigkill", "sigterm", "sigint"],
)
def test_a_run_stopped_and_restarted_equals_an_uninterrupted_one(tmp_path, reference, stop,
                                                                   status):
    out = tmp_path / "run"
    args = [*CLI, "--out", str(out), "--games", "32", "--seed", "5", *TINY, "--workers", "2"]
    process = start_stoppable(args)
    deadline = time.monotonic() + 120
    while len(list(out.glob("unit-*.kvrecs"))) < 3:
        assert process.poll() is None and time.monotonic() < deadline, "too few units written"
        time.sleep(0.005)
    workers = worker_pids(process.pid)
    process.send_signal(stop)
    _, stderr = process.communicate(timeout=60)
    assert process.returncode == status, stderr
    if stop == signal.SIGKILL:
        # Orphans, which would end after their unit: end them now.
        for pid in workers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    else:
        assert stderr.splitlines()[-1].startswith("interrupted after ")
    finished = len(list(out.glob("unit-*.kvrecs")))
    assert 3 <= finished < 16

    restarted = subprocess.run(args, capture_output=True, text=True, timeout=300)
    assert restarted.returncode == 0, restarted.stderr
    assert f"kestrovane-datagen: {finished} of 16 units already played" in restarted.stderr
    assert run_files(out) == reference


def assert_restart_refused(out, flags, message):
    """A restart of the run in `out` (seed 5, tiny searches) with `flags` is refused with the
    setting that differs, and leaves the run as it was."""
    before = run_files(out)
    refused = datagen("--out", out, "--games", 2, "--seed", 5, *TINY, *flags, "--workers", 1)
    assert refused.returncode == 2
    assert refused.stderr == (f"kestrovane-datagen: {out} holds a run with {message}; use "
                              "another directory or the run's settings\n")
    assert run_files(out) == before


@pytest.mark.parametrize(
    "changed, message",
    [
        (["--seed", "6"], "seed 5, not 6"),
        (["--nodes", "300"], "nodes 200, not 300"),
        (["--max-nodes", "900"], "max_nodes None, not 900"),
        (["--random-plies", "9"], "random_plies 8, not 9"),
        (["--unit-games", "3"], "unit_games 2, not 3"),
        (["--eval", "classical"], "evaluation 'network', not 'classical'"),
    ],
    ids=["seed", "nodes", "max-nodes", "random-plies", "unit-games", "evaluation"],
)
def test_a_restart_with_other_settings_is_refused(tmp_path, changed, message):
    out = tmp_path / "run"
    assert datagen("--out", out, "--games", 2, "--seed", 5, *TINY, "--workers", 1,
                   "-q").returncode == 0
    assert_restart_refused(out, changed, message)


def test_a_restart_with_another_network_or_evaluation_is_refused(tmp_path):
    # A network run whose network is no longer the module's, and a run from before the network
    # asked to go on with it.
    network_run = tmp_path / "network"
    assert datagen("--out", network_run, "--games", 2, "--seed", 5, *TINY, "--workers", 1,
                   "-q").returncode == 0
    manifest = json.loads((network_run / "run.json").read_text())
    (network_run / "run.json").write_text(
        json.dumps(manifest | {"network": "kv-000000000000.nnue"}, indent=2) + "\n")
    old = tmp_path / "old"
    old_run(old, 1)
    for out, flags, message in [
        (network_run, [], f"network 'kv-000000000000.nnue', not {k.network_name()!r}"),
        (old, ["--eval", "network"], "evaluation 'classical', not 'network'"),
    ]:
        assert_restart_refused(out, flags, message)


def test_a_run_plays_with_the_network_file_it_is_given(tmp_path):
    # Two worker processes, each starting with the module's own network, load the file.
    other = tmp_path / "kv-000000000001.nnue"
    other.write_bytes(other_network())
    out = tmp_path / "run"
    done = datagen("--out", out, "--games", 4, "--seed", 5, *TINY, "--network", other,
                   "--workers", 2, "-q")
    assert done.returncode == 0, done.stderr
    assert json.loads((out / "run.json").read_text())["network"] == other.name
    try:
        k.load_network(str(other))
        played = [k.play_training_games(5, 2 * index, 2, nodes=200)[0] for index in (0, 1)]
    finally:
        k.use_embedded_network()
    assert [(out / f"unit-{index:08d}.kvrecs").read_bytes() for index in (0, 1)] == [
        k.TRAINING_HEADER + records for records in played]
    assert played[0] != k.play_training_games(5, 0, 2, nodes=200)[0]


def test_a_network_file_that_cannot_be_used_is_refused(tmp_path):
    missing = damaged("missing", tmp_path)
    for flags, message in [
        (["--network", missing], f"--network: bad network file {missing}: no such file"),
        (["--network", EMBEDDED_FILE, "--eval", "classical"],
         "--network is for a run whose searches evaluate with the network"),
    ]:
        out = tmp_path / "run"
        refused = datagen("--out", out, "--games", 2, *TINY, *flags, "--workers", 1)
        assert (refused.returncode, refused.stderr) == (2, f"kestrovane-datagen: {message}\n")
        assert not out.exists()


def test_directories_that_are_no_run_are_refused(tmp_path):
    stranger = tmp_path / "stranger"
    stranger.mkdir()
    (stranger / "notes.txt").write_text("mine")
    repository = tmp_path / "repository"
    (repository / ".git").mkdir(parents=True)
    for out, message in [
        (stranger, f"{stranger} is not empty and holds no run.json: not a run directory"),
        (repository / "data", f"{repository / 'data'} is inside the repository {repository}; "
                              "training data is kept outside repositories"),
    ]:
        refused = datagen("--out", out, "--games", 2, *TINY, "--workers", 1)
        assert refused.returncode == 2
        assert refused.stderr == f"kestrovane-datagen: {message}\n"
    assert run_files(stranger) == {"notes.txt": b"mine"}
    assert not (repository / "data").exists()


def test_positions_are_turned_into_whole_units_of_games(tmp_path):
    out = tmp_path / "run"
    wanted = 3 * POSITIONS_PER_GAME + 1  # four games: two units of two
    done = datagen("--out", out, "--positions", wanted, *TINY, "--workers", 2, "-q")
    assert done.returncode == 0, done.stderr
    assert sorted(path.name for path in out.glob("unit-*")) == ["unit-00000000.kvrecs",
                                                                "unit-00000001.kvrecs"]


def test_the_summary_counts_what_the_start_played(tmp_path):
    out = tmp_path / "run"
    done = datagen("--out", out, "--games", 4, "--seed", 5, *TINY, "--workers", 2)
    assert done.returncode == 0, done.stderr
    records, stats = k.play_training_games(5, 0, 4, nodes=200)
    summary = done.stderr.splitlines()[-1]
    positions = len(records) // 32
    assert summary.startswith(f"played 4 games in 2 units, {positions} positions ({positions} "
                              "in the run), ")
    assert summary.endswith(
        f"White won {stats['white_wins']}, drawn {stats['draws']}, Black won "
        f"{stats['black_wins']}; adjudicated {stats['score_adjudication']} by score, "
        f"{stats['tablebase_adjudication']} by tables; 0 units not played")


def test_a_dask_cluster_writes_the_same_files(tmp_path, reference, cluster):
    out = tmp_path / "run"
    address = cluster.scheduler.address
    assert main(["--out", str(out), "--games", "32", "--seed", "5", *TINY, "--scheduler",
                 address, "-q"]) == 0
    assert run_files(out) == reference
