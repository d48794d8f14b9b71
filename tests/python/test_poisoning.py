"""Lock poisoning: an internal failure while the engine lock is held poisons it for the rest of
the process. Provoking one needs the hidden hook of builds made with KESTROVANE_TEST_HOOKS (the
sanitizer run's build); poisoning lasts the whole process, so it runs in a child interpreter."""

import json
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import kestrovane_engine as k

HOOK = "_fail_under_engine_lock"
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
DIST = Path(__file__).resolve().parents[2] / "build" / "dist"
HOOKED = hasattr(k, HOOK)

FAILURE = "unmake with empty history"
POISONED = "the engine state's lock is poisoned by an earlier internal failure"
# The calls of CHILD that take the engine lock.
LOCKED = ("init", "reset", "best_move", "search_depth", "search_timed", "search_line",
          "play_move", "chess960 search_line", "chess960 search_depth", "play_training_games",
          "hook")

# Runs in the child: one search before the failure, the failure, then every function twice.
CHILD = f"""
import json, sys
import kestrovane_engine as k

def outcome(call):
    try:
        return ["result", call()]
    except BaseException as error:
        return [type(error).__name__, str(error)]

calls = {{
    "init": lambda: k.init(),
    "reset": lambda: k.reset(),
    "best_move": lambda: k.best_move({START!r}, 1000, 1000, ["e2e4"], 2),
    "search_depth": lambda: k.search_depth({START!r}, 2),
    "search_timed": lambda: k.search_timed({START!r}, 1000, 1000, ["e2e4"], 2),
    "search_line": lambda: k.search_line({START!r}, 1000, 1000, ["e2e4"], 2),
    "play_move": lambda: k.play_move({START!r}, 1000, 1000, ["e2e4"], 2, skill=3, seed=1),
    "chess960 search_line": lambda: k.search_line({START!r}, 1000, 1000, ["e2e4"], 2,
                                                  chess960=True),
    "chess960 search_depth": lambda: k.chess960.search_depth({START!r}, 2),
    "play_training_games": lambda: k.play_training_games(1, 0, 1, nodes=100)[1],
    "hook": lambda: k.{HOOK}(),
    "best_move bad fen": lambda: k.best_move("x w - -", 10, 10),
    "best_move illegal history": lambda: k.best_move({START!r}, 10, 10, ["e2e5"]),
    "search_depth bad argument": lambda: k.search_depth({START!r}, -2**40),
    "search_timed illegal history": lambda: k.search_timed({START!r}, 10, 10, ["e2e5"]),
    "search_line illegal history": lambda: k.search_line({START!r}, 10, 10, ["e2e5"]),
    "play_move illegal root move": lambda: k.play_move({START!r}, 10, 10, root_moves=["e7e5"]),
    "play_training_games no games": lambda: k.play_training_games(1, 0, 0),
    "legal_moves": lambda: k.legal_moves({KIWIPETE!r}),
    "perft": lambda: k.perft({KIWIPETE!r}, 2),
    "evaluate_fen": lambda: k.evaluate_fen({KIWIPETE!r}),
    "wdl": lambda: k.wdl({KIWIPETE!r}, 35),
}}
report = {{"before": outcome(calls["search_depth"]), "failure": outcome(calls["hook"])}}
report["after"] = [[name, outcome(call)] for _ in range(2) for name, call in calls.items()]
print(json.dumps(report))
"""


@pytest.fixture(scope="module")
def child():
    if not HOOKED:
        pytest.skip(f"this build has no {HOOK} (only builds with KESTROVANE_TEST_HOOKS do)")
    done = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr


def test_the_failure_poisons_every_later_use_of_the_lock(child):
    report, _ = child
    assert report["before"][0] == "result"
    assert report["failure"] == ["EnginePanic", FAILURE]
    poisoned = ["EnginePanic", POISONED]
    after = dict(report["after"][: len(report["after"]) // 2])
    assert report["after"][len(after):] == report["after"][: len(after)]
    for name in LOCKED:
        assert after[name] == poisoned, name


def test_calls_that_fail_before_the_lock_keep_their_own_errors(child):
    report, _ = child
    after = dict(report["after"])
    assert after["best_move bad fen"] == ["ValueError", "bad fen: bad piece 'x'"]
    assert after["best_move illegal history"] == ["ValueError", "illegal history move e2e5"]
    assert after["search_timed illegal history"] == ["ValueError", "illegal history move e2e5"]
    assert after["play_move illegal root move"] == ["ValueError", "illegal root move e7e5"]
    assert after["search_line illegal history"] == ["ValueError", "illegal history move e2e5"]
    assert after["search_depth bad argument"] == [
        "OverflowError", "signed integer is less than minimum"]
    assert after["play_training_games no games"] == [
        "ValueError", "games must be from 1 to 1048576"]


def test_queries_keep_working(child):
    report, _ = child
    after = dict(report["after"])
    # Their answers in this (unpoisoned) process.
    assert after["legal_moves"] == ["result", k.legal_moves(KIWIPETE)]
    assert after["perft"] == ["result", 2039]
    assert after["evaluate_fen"] == ["result", k.evaluate_fen(KIWIPETE)]
    # JSON gives the tuple back as a list.
    assert after["wdl"] == ["result", list(k.wdl(KIWIPETE, 35))]


def test_every_panic_is_reported_on_standard_error(child):
    _, stderr = child
    reports = [line for line in stderr.splitlines() if line.startswith("kestrovane_engine:")]
    where = [line for line in stderr.splitlines() if line.startswith("    at ")]
    # The failure itself, then every call that takes the lock, poisoned, in each of two rounds.
    assert reports == [f"kestrovane_engine: internal failure: {FAILURE}"] + [
        f"kestrovane_engine: internal failure: {POISONED}"] * (2 * len(LOCKED))
    assert len(where) == len(reports)
    assert "makemove.cpp:" in where[0]


def test_the_wheel_has_no_hook():
    wheels = sorted(DIST.glob("*.whl"))
    if not wheels:
        pytest.skip("no build/dist: build the wheel with `make wheel` to look into it")
    with zipfile.ZipFile(wheels[0]) as wheel:
        binary = wheel.read("kestrovane_engine.abi3.so")
    assert b"legal_moves" in binary  # function names are there to be found
    assert HOOK.encode() not in binary


@pytest.mark.skipif(HOOKED, reason="this build was made with KESTROVANE_TEST_HOOKS")
def test_a_release_module_has_nothing_beyond_its_api():
    names = {name for name in dir(k) if not name.startswith("__")}
    assert names == {*k.__all__, "EnginePanic", "chess960"} - {"__version__"}
