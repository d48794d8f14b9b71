"""Ctrl-C during a long call: a real SIGINT is sent to a child process busy in the engine. The
call stops, the program's handler runs once the engine lock is free, and the engine keeps
working. The bounds are generous: they tell a stopped call from one that runs on for minutes."""

import json
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
BOUND_S = 30

# Calls that would run for hours without the interrupt.
ENDLESS = {
    "search_depth": f"k.search_depth({START!r}, 40)",
    "best_move": f"k.best_move({START!r}, 3_600_000, 3_600_000)",
    "perft": f"k.perft({START!r}, 10)",
    "play_training_games": "k.play_training_games(1, 0, 1 << 20, nodes=10**6)",
}
# A unit of self-play games: seed, first game, games and nodes. About 0.3 s in an optimised
# build, long beside the wait before the signal; twenty times that under the sanitizers, where the
# interrupted call runs twice within BOUND_S.
TRAINING_UNIT = (3, 0, 2, 2000)

# The child: sets up, says "ready", makes the call, reports what it raised or returned, and
# then what the engine answers afterwards, as one JSON line.
CHILD = textwrap.dedent(
    """
    import json, signal, sys
    import kestrovane_engine as k

    START = {start!r}
    handler_saw = []
    calling = False

    def handler(signum, frame):
        # Runs the engine from inside the handler: this deadlocks if the lock is still held.
        handler_saw.append((calling, len(k.legal_moves(START))))
        {handler_end}

    {install}
    k.init()
    print("ready", flush=True)
    calling = True
    try:
        outcome = ["returned", {call}]
    except BaseException as error:
        outcome = ["raised", type(error).__name__]
    calling = False
    k.reset()
    after = {{
        "outcome": outcome,
        "handler_saw": handler_saw,
        "legal_moves": len(k.legal_moves(START)),
        "search_depth": k.search_depth(START, 6),
        "best_move": k.best_move(START, 50, 100, ["e2e4"]),
    }}
    print(json.dumps(after), flush=True)
    """
)

INSTALL_HANDLER = "signal.signal(signal.SIGINT, handler)"
# What an interpreter started from a terminal has. One started in the background by a shell
# inherits SIGINT ignored and installs nothing, so the tests set it up themselves.
INSTALL_DEFAULT = "signal.signal(signal.SIGINT, signal.default_int_handler)"


def interrupt_child(call, install=INSTALL_DEFAULT, handler_end="pass"):
    """Runs CHILD with `call`, sends SIGINT once it is busy, and returns its report."""
    source = CHILD.format(start=START, call=call, install=install, handler_end=handler_end)
    child = subprocess.Popen(
        [sys.executable, "-c", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        assert child.stdout.readline() == "ready\n"
        # Long enough for the child to be inside the call, short beside every call made here.
        time.sleep(0.1)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=BOUND_S)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    return json.loads(out)


@pytest.fixture(scope="module")
def fresh_search():
    """search_depth(START, 6) in a process that has searched nothing else."""
    source = f"import json, kestrovane_engine as k; print(json.dumps(k.search_depth({START!r}, 6)))"
    out = subprocess.run(
        [sys.executable, "-c", source], capture_output=True, text=True, check=True, timeout=BOUND_S
    ).stdout
    return json.loads(out)


@pytest.mark.parametrize("name", ENDLESS)
def test_ctrl_c_raises_keyboard_interrupt_and_the_engine_works_after(name, fresh_search):
    report = interrupt_child(ENDLESS[name])
    assert report["outcome"] == ["raised", "KeyboardInterrupt"]
    assert report["legal_moves"] == 20
    assert report["search_depth"] == fresh_search
    assert report["best_move"] in k.legal_moves(AFTER_E4)


@pytest.mark.parametrize("name", ENDLESS)
def test_a_handler_that_calls_the_engine_runs_after_the_call_stopped(name):
    report = interrupt_child(
        ENDLESS[name], install=INSTALL_HANDLER, handler_end="raise RuntimeError('handled')"
    )
    assert report["outcome"] == ["raised", "RuntimeError"]
    assert report["handler_saw"] == [[True, 20]]


@pytest.mark.parametrize(
    "call, expected",
    [
        # A fixed-size answer is whole or nothing: the work starts over and finishes.
        (f"k.perft({START!r}, 6)", 119060324),
        # best_move plays the move found so far, as when its hard cap ends the search.
        (ENDLESS["best_move"], "a legal move"),
        # A unit of games is whole or nothing too.
        ("k.play_training_games({}, {}, {}, nodes={})[1]".format(*TRAINING_UNIT),
         "the unit's counts"),
    ],
)
def test_a_handler_that_returns_lets_the_call_finish(call, expected):
    report = interrupt_child(call, install=INSTALL_HANDLER)
    status, value = report["outcome"]
    assert status == "returned"
    assert report["handler_saw"] == [[True, 20]]
    if expected == "a legal move":
        assert value in k.legal_moves(START)
    elif expected == "the unit's counts":
        seed, first, games, nodes = TRAINING_UNIT
        assert value == k.play_training_games(seed, first, games, nodes=nodes)[1]
    else:
        assert value == expected
