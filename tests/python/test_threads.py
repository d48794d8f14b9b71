"""Concurrency: Python threads calling searches, clears and queries at once. Every call runs to
completion with its lock taken and released, so each result is correct, no thread is left
waiting, and the searches never overlap."""

import threading
import time

import chess
import pytest

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
HISTORY = ["e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6"]
SECONDS = 3.0
JOIN_TIMEOUT = 60.0


def legal_after(fen, history):
    board = chess.Board(fen)
    for text in history:
        board.push_uci(text)
    return {move.uci() for move in board.legal_moves}


def worker(check, stop, failures, busy):
    """Runs `check` until told to stop, recording the CPU time of each call and the first
    failure."""
    try:
        while not stop.is_set():
            started = time.thread_time()
            check()
            busy.append(time.thread_time() - started)
    except BaseException as error:  # EnginePanic included: any escape is a failure
        failures.append(error)
        stop.set()


def test_threads_calling_everything_at_once():
    k.init()
    kiwipete_moves = k.legal_moves(KIWIPETE)
    after_history = legal_after(START, HISTORY)
    middlegame_moves = set(k.legal_moves(MIDDLEGAME))

    def best_move():
        assert k.best_move(START, 2, 20, HISTORY, 4) in after_history

    def timed_best_move():
        assert k.best_move(MIDDLEGAME, 0, 5) in middlegame_moves

    def search_depth():
        move, score, depth, nodes = k.search_depth(MIDDLEGAME, 3)
        assert move in middlegame_moves and depth == 3 and nodes > 0 and abs(score) < 1000

    def reset():
        assert k.reset() is None
        assert k.init() is True

    def legal_moves():
        assert k.legal_moves(KIWIPETE) == kiwipete_moves

    def perft():
        assert k.perft(KIWIPETE, 2) == 2039

    def failing_request():
        with pytest.raises(ValueError) as error:
            k.best_move(START, 10, 10, [*HISTORY, "e1g1"])
        assert str(error.value) == "illegal history move e1g1"

    checks = [best_move, timed_best_move, search_depth, search_depth, reset, legal_moves, perft,
              failing_request]
    stop = threading.Event()
    failures = []
    busy = [[] for _ in checks]
    threads = [
        threading.Thread(target=worker, args=(check, stop, failures, cpu))
        for check, cpu in zip(checks, busy)
    ]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    time.sleep(SECONDS)
    stop.set()
    for thread in threads:
        thread.join(JOIN_TIMEOUT)
    wall = time.perf_counter() - started

    assert not [thread for thread in threads if thread.is_alive()], "a thread never finished"
    assert not failures, failures[0]
    assert all(busy), [len(cpu) for cpu in busy]
    # One call at a time (every call keeps the interpreter lock, and searches the engine lock too):
    # the CPU time of all calls together stays within the wall time; calls in parallel on two
    # cores would add up to more.
    assert sum(map(sum, busy)) <= wall * 1.05 + 0.05, (sum(map(sum, busy)), wall)
    # The engine is still fine afterwards: the same search twice after a clear is the same.
    k.reset()
    first = k.search_depth(MIDDLEGAME, 4)
    k.reset()
    assert k.search_depth(MIDDLEGAME, 4) == first
