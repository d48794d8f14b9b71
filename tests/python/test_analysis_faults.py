"""Nothing lost under faults: workers that die idle, busy or on every try (here and on Dask),
a resumed run over the units they left undone, a game with a null move, and a reader that
closes the pipe."""

import dataclasses
import io
import json
import os
import platform
import signal
import subprocess
import sys
import time

import chess
import chess.pgn
import pytest

from analysis_support import (DATA, GAMES, POSITIONS, comparable, direct_game, random_positions,
                              units_of, worker_pids)
from kestrovane_analysis import Evaluation, Format, Job, Kind, Unit, run
from kestrovane_analysis.formats import NULL_MOVE_NOTE

pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

CLI = [sys.executable, "-m", "kestrovane_analysis"]
NULL_MOVE = DATA / "null-move.pgn"


class Deadly(str):
    """A unit's text that kills the worker process unpickling it, as the kernel kills a worker
    out of memory: every worker that is given the unit dies."""

    def __reduce__(self):
        return signal.raise_signal, (signal.SIGKILL,)


def analyse(*args):
    return subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=300)


def gone(pid):
    """Whether a process has ended: no longer there, or a zombie its parent has not reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def wait_until_gone(pids):
    deadline = time.monotonic() + 30
    while not all(gone(pid) for pid in pids):
        assert time.monotonic() < deadline, "a killed worker did not end"
        time.sleep(0.01)


# The read system call's number, as /proc/PID/syscall shows it.
READ_SYSCALL = {"x86_64": 0, "aarch64": 63}.get(platform.machine())


def reading_standard_input(pid):
    """Whether the process's main thread waits in a read of its standard input."""
    with open(f"/proc/{pid}/syscall") as syscall:
        fields = syscall.read().split()
    return fields[0] == str(READ_SYSCALL) and int(fields[1], 16) == 0


@pytest.mark.skipif(READ_SYSCALL is None, reason="the read system call's number is not known")
def test_workers_that_died_idle_are_replaced(tmp_path):
    out = tmp_path / "out.jsonl"
    fens = random_positions(40)
    process = subprocess.Popen([*CLI, "-", "--input-format", "epd", "--depth", "3", "--workers",
                                "2", "-o", str(out), "-q"],
                               stdin=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # The pool reads its first input once every worker is ready: from then on they wait idle.
    deadline = time.monotonic() + 120
    while not reading_standard_input(process.pid):
        assert time.monotonic() < deadline and process.poll() is None, "the run never read"
        time.sleep(0.01)
    workers = worker_pids(process.pid)
    assert len(workers) == 2
    for pid in workers:
        os.kill(pid, signal.SIGKILL)
    wait_until_gone(workers)
    process.stdin.write("".join(f"{fen}\n" for fen in fens))
    process.stdin.close()
    assert process.wait(timeout=120) == 0, process.stderr.read()
    records = [json.loads(line) for line in out.read_text().splitlines()]
    assert [(record["fen"], record.get("error")) for record in records] == [
        (fen, None) for fen in fens]


def without_time(outcomes):
    return [[dataclasses.replace(a, time=0.0) for a in outcome.analyses] for outcome in outcomes]


def test_a_unit_that_kills_every_worker_costs_only_itself():
    units = units_of(POSITIONS, Kind.POSITION)
    reference = list(run(units, Job(depth=4), workers=1))
    deadly = 1
    units[deadly] = dataclasses.replace(units[deadly], text=Deadly(units[deadly].text))
    outcomes = list(run(units, Job(depth=4), workers=2))
    lost = outcomes.pop(deadly)
    del reference[deadly]
    assert [(a.error, a.retry) for a in lost.analyses] == [
        ("worker died (exit code -9) twice on it", True)]
    assert without_time(outcomes) == without_time(reference)


def retry_mark(fmt, text):
    if fmt == "epd":
        return chess.Board.from_epd(text)[1]["retry"]
    if fmt == "pgn":
        return chess.pgn.read_game(io.StringIO(text)).headers["Retry"]
    record = json.loads(text)
    return record["error"] if record["retry"] is True else None


@pytest.mark.parametrize(
    "fmt, source, kind",
    [("epd", POSITIONS, Kind.POSITION), ("jsonl", POSITIONS, Kind.POSITION),
     ("pgn", GAMES, Kind.GAME)],
)
def test_resume_redoes_units_lost_workers_left_undone(tmp_path, fmt, source, kind):
    reference = tmp_path / f"reference.{fmt}"
    assert analyse(source, "--depth", 3, "-o", reference, "--workers", 1).returncode == 1

    # A run that lost two units to dying workers and was stopped before its last unit; the
    # inputs' bad units (a bad FEN, an illegal move) failed as well, for good.
    units = units_of(source, kind)
    for deadly in (0, 2):
        units[deadly] = dataclasses.replace(units[deadly], text=Deadly(units[deadly].text))
    outcomes = list(run(units, Job(depth=3, format=Format(fmt)), workers=2))
    assert [o.unit.index for o in outcomes if any(a.retry for a in o.analyses)] == [0, 2]
    # Each format's own reader sees the mark.
    assert retry_mark(fmt, outcomes[0].text) == "worker died (exit code -9) twice on it"
    out = tmp_path / f"out.{fmt}"
    out.write_text("".join(outcome.text for outcome in outcomes[:-1]))

    resumed = analyse(source, "--depth", 3, "-o", out, "--workers", 2, "--resume")
    assert resumed.returncode == 1
    assert "kestrovane-analyse: redoing 2 units that lost workers left undone\n" in resumed.stderr
    assert comparable(out) == comparable(reference)
    assert not (tmp_path / f"out.{fmt}.part").exists()


def test_a_lost_dask_worker_costs_only_its_own_units():
    distributed = pytest.importorskip("distributed")
    import dask

    # Deep enough for the batches of a fifth of a second each to be many, so that some are
    # still queued when the run is stopped to lose a worker: by the classical evaluation, whose
    # search times the depth was chosen for.
    units = [Unit(i, i + 1, Kind.POSITION, fen) for i, fen in enumerate(random_positions(200))]
    job = Job(depth=10, evaluation=Evaluation.CLASSICAL)
    reference = list(run(units, job, workers=2))
    # The scheduler gives up on a task at its first lost worker, so the batch comes back.
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        outcomes = []
        killed = None
        for outcome in run(units, job, client=client):
            outcomes.append(outcome)
            # From the 20th outcome on, at the first that finds a worker holding a task: those
            # queued before an outcome may all be done by the time it is read.
            if killed is None and len(outcomes) >= 20:
                busy = [address for address, tasks in client.processing().items() if tasks]
                if busy:
                    killed = busy[0]
                    os.kill(pids[killed], signal.SIGKILL)
    assert killed is not None, "no worker held a task to lose"
    assert without_time(outcomes) == without_time(reference)


def test_a_null_move_restarts_the_history_instead_of_failing_the_game():
    [unit] = units_of(NULL_MOVE, Kind.GAME)
    [outcome] = run([unit], Job(depth=3, format=Format.PGN), workers=1)
    source = chess.pgn.read_game(io.StringIO(unit.text))
    moves = list(source.mainline_moves())
    null = moves.index(chess.Move.null())
    assert [(a.move, a.score, a.depth, a.nodes) for a in outcome.analyses] == [
        (move, score, depth, nodes) for move, score, depth, nodes in direct_game(unit.text)]
    assert [a.null_move for a in outcome.analyses] == [i == null for i in range(len(moves))]
    game = chess.pgn.read_game(io.StringIO(outcome.text))
    assert list(game.mainline_moves()) == moves
    nodes = list(game.mainline())
    assert NULL_MOVE_NOTE in nodes[null].comments
    assert all(node.eval() is not None for node in nodes)


def test_a_reader_that_closes_the_pipe_ends_the_run_quietly(tmp_path):
    source = tmp_path / "positions.epd"
    source.write_text("".join(f"{fen}\n" for fen in random_positions(400)))
    process = subprocess.Popen([*CLI, str(source), "--depth", "6", "--workers", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = [process.stdout.readline() for _ in range(2)]
    workers = worker_pids(process.pid)
    process.stdout.close()
    stderr = process.stderr.read()
    assert process.wait(timeout=120) == -signal.SIGPIPE
    assert stderr == b""
    assert all(line.endswith(b";\n") for line in lines)
    assert workers and all(gone(pid) for pid in workers)
