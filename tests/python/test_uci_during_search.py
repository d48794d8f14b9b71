"""Commands that reach kestrovane-uci while it searches, as GUIs and adaptors send them: in one
burst, without waiting for the bestmove of the search they end. Each go gets exactly one bestmove,
in the order of the gos; isready, stop and quit are answered at once, whatever waits."""

import time

import chess
import pytest

from uci_pipe import RELEASE_PROGRAM_ONLY, UciPipe

KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"

pytestmark = RELEASE_PROGRAM_ONLY


def bestmoves(lines):
    return [line.split()[1] for line in lines if line.startswith("bestmove")]


def board_after(*moves):
    board = chess.Board()
    for move in moves:
        board.push_uci(move)
    return board


# The engine played 1. e4 and ponders on 1... e5; the opponent answers 1... c5.
PONDERED = ("e2e4", "e7e5")
PLAYED = ("e2e4", "c7c5")
NEW_POSITION = "position startpos moves " + " ".join(PLAYED)

# The first go, then the burst that follows it at once.
BURSTS = {
    "ponder miss": ("go ponder wtime 30000 btime 30000",
                    ["stop", NEW_POSITION, "go wtime 10000 btime 10000"]),
    "analysis moves on without stop": ("go infinite", [NEW_POSITION, "go depth 6"]),
    # Analysis stepping on twice: stop reaches the second go before it has started.
    "stop after a go that waits": ("go infinite", [NEW_POSITION, "go infinite", "stop"]),
    "new game during analysis": ("go infinite", ["ucinewgame", NEW_POSITION, "go depth 6"]),
    # The opponent answers at once: ponderhit reaches the new ponder search before it starts.
    "ponder miss, then a quick hit": ("go ponder wtime 30000 btime 30000",
                                      ["stop", NEW_POSITION, "go ponder wtime 10000 btime 10000",
                                       "ponderhit"]),
}


@pytest.mark.parametrize("first, burst", BURSTS.values(), ids=BURSTS.keys())
def test_a_burst_during_a_search_gets_both_bestmoves_in_order(pipe, first, burst):
    pipe.send("position startpos moves " + " ".join(PONDERED), first)
    pipe.until("info depth 6")
    pipe.send(*burst)
    answers = pipe.until("bestmove") + pipe.until("bestmove")
    stopped, new = bestmoves(answers)
    assert board_after(*PONDERED).is_legal(chess.Move.from_uci(stopped))
    assert board_after(*PLAYED).is_legal(chess.Move.from_uci(new))
    assert not bestmoves(pipe.answers()) and pipe.nothing_for(0.3)


def test_isready_is_answered_at_once_while_a_go_waits_for_a_search(pipe):
    pipe.send("position fen " + MIDDLEGAME, "go movetime 2000")
    pipe.until("info depth 2")
    started = time.monotonic()
    waiting = pipe.answers("go depth 1")
    # The first search has two seconds to go; readyok comes long before.
    assert time.monotonic() - started < 1.0
    assert not bestmoves(waiting)
    assert len(bestmoves(pipe.until("bestmove") + pipe.until("bestmove"))) == 2


STOPPED = {
    "go perft 6": "info string go perft stopped: no total",
    # Far deeper than the signature's bench, so that the stop always comes first.
    "bench 12": "info string bench stopped: no total",
}


@pytest.mark.parametrize("job", STOPPED)
def test_stop_ends_perft_and_bench_without_a_total(pipe, job):
    pipe.send("position fen " + KIWIPETE)
    # isready is answered while the job runs.
    running = pipe.answers(job)
    started = time.monotonic()
    pipe.send("stop")
    lines = running + pipe.until(STOPPED[job])
    # Unstopped, either job would run for minutes.
    assert time.monotonic() - started < 2.0
    assert not [line for line in lines if line.startswith("Nodes searched")]
    # The search thread serves the next job.
    pipe.send("go depth 3")
    assert len(bestmoves(pipe.until("bestmove"))) == 1


@pytest.mark.parametrize("job", ["go infinite", "go perft 6", "bench 12"])
def test_quit_during_a_job_exits_at_once(job):
    uci = UciPipe()
    uci.answers("position fen " + KIWIPETE, job)
    started = time.monotonic()
    uci.send("quit")
    assert uci.close() == 0
    assert time.monotonic() - started < 2.0
    lines = uci.rest()
    # A go still gets its bestmove; a stopped perft or bench has no total.
    assert len(bestmoves(lines)) == (1 if job == "go infinite" else 0)
    assert not [line for line in lines if line.startswith("Nodes searched")]


# A script that pipes commands wants their answers: what ends by itself runs to its end.
ENDS_BY_ITSELF = {
    "go perft 3": "Nodes searched: 97862",
    "bench 4": "Nodes searched: ",
    "go depth 6": "bestmove ",
    "go nodes 20000": "bestmove ",
    "go movetime 300": "bestmove ",
    "go wtime 2000 btime 2000": "bestmove ",
}


@pytest.mark.parametrize("job", ENDS_BY_ITSELF)
def test_end_of_input_lets_a_job_that_ends_by_itself_finish(job):
    uci = UciPipe()
    uci.send("position fen " + KIWIPETE, job)
    assert uci.close() == 0
    lines = uci.rest()
    assert [line for line in lines if line.startswith(ENDS_BY_ITSELF[job])], lines[-3:]
    assert not [line for line in lines if "stopped" in line]
    assert len(bestmoves(lines)) == (0 if job.startswith(("go perft", "bench")) else 1)


@pytest.mark.parametrize("job", ["go infinite", "go ponder wtime 60000 btime 60000"])
def test_end_of_input_stops_a_search_that_cannot_end_by_itself(job):
    uci = UciPipe()
    uci.answers("position fen " + KIWIPETE, job)
    started = time.monotonic()
    assert uci.close() == 0
    assert time.monotonic() - started < 2.0
    assert len(bestmoves(uci.rest())) == 1


# A large table is made on the search thread: the input is read meanwhile, and quit gives it up.
def test_quit_during_a_large_tables_making_exits_within_a_second():
    uci = UciPipe()
    uci.answers("uci")
    uci.send("setoption name Hash value 8192", "stop")
    time.sleep(0.2)
    started = time.monotonic()
    uci.send("quit")
    assert uci.close() == 0
    assert time.monotonic() - started < 1.0
