"""Reference and memory leaks: every function, on success and on each way it fails, called many
times in a row. A reference or a C++ block left behind per call shows as growth of the
interpreter's allocated blocks or of the resident set, and a reference taken from an argument and
never given back as growth of the argument's reference count."""

import functools
import gc
import os
import sys

import pytest

import kestrovane_engine as k
from support import arguments_of

if sys.getallocatedblocks() == 0:
    pytest.skip("sys.getallocatedblocks() counts nothing with PYTHONMALLOC=malloc (the sanitizer "
                "run), and the ASan quarantine grows the resident set", allow_module_level=True)

CALLS = 100_000
# A clear writes the whole table (about 20 ms), so `reset` runs fewer times; a block kept per call
# still shows five times over the slack.
RESET_CALLS = 100
# Measured growth is 2 or 3 blocks and no pages, whatever the call.
BLOCK_SLACK = 20
RSS_SLACK = 2 * 1024 * 1024


def fresh(text):
    """A str object of its own: literals are interned and immortal, so their count never moves."""
    return "".join(list(text))


START = fresh("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
BAD_FEN = fresh("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1")
NO_KINGS = fresh("8/8/8/8/8/8/8/8 w - -")
SHREDDER = fresh("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9")
MATED = fresh("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3")
HISTORY = [fresh("e2e4"), fresh("e7e5"), fresh("g1f3")]
ILLEGAL = [fresh("e2e4"), fresh("e2e4")]
BUDGET = int("5000")  # ints above 256 are objects of their own too
WIDE = 2**70


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def case(id, function, args, kwargs=None, error=None, calls=CALLS):
    return pytest.param(function, args, kwargs or {}, error, calls, id=id)


CASES = [
    case("legal_moves", "legal_moves", (START,)),
    case("legal_moves-bad-fen", "legal_moves", (BAD_FEN,), error=ValueError),
    case("legal_moves-no-kings", "legal_moves", (NO_KINGS,), error=ValueError),
    case("legal_moves-bytes", "legal_moves", (START.encode(),), error=TypeError),
    case("legal_moves-surrogate", "legal_moves", (fresh("\ud800 w"),), error=UnicodeEncodeError),
    case("legal_moves-keyword", "legal_moves", (), {"fen": START}),
    case("legal_moves-unknown-keyword", "legal_moves", (), {"fen": START, "depth": BUDGET},
         error=TypeError),
    case("perft-1", "perft", (START, 1)),
    case("perft-bad-fen", "perft", (BAD_FEN, 1), error=ValueError),
    case("perft-2-32", "perft", (START, 2**32), error=OverflowError),
    case("perft-negative", "perft", (START, Index(-BUDGET)), error=OverflowError),
    case("perft-float", "perft", (START, 1.5), error=TypeError),
    case("perft-missing", "perft", (START,), error=TypeError),
    case("perft-twice", "perft", (START, 1), {"depth": BUDGET}, error=TypeError),
    case("evaluate_fen", "evaluate_fen", (START,)),
    case("evaluate_fen-bad-fen", "evaluate_fen", (BAD_FEN,), error=ValueError),
    case("evaluate_fen-none", "evaluate_fen", (None,), error=TypeError),
    case("version", "version", ()),
    case("version-argument", "version", (BUDGET,), error=TypeError),
    case("init", "init", ()),
    case("best_move-bad-fen", "best_move", (BAD_FEN, BUDGET, BUDGET, HISTORY), error=ValueError),
    case("best_move-illegal-history", "best_move", (START, BUDGET, BUDGET, ILLEGAL),
         error=ValueError),
    case("best_move-no-legal-move", "best_move", (MATED, BUDGET, BUDGET), error=ValueError),
    case("best_move-str-moves", "best_move", (START, BUDGET, BUDGET, HISTORY[0]),
         error=TypeError),
    case("best_move-bad-item", "best_move", (START, BUDGET, BUDGET, [*HISTORY, BUDGET]),
         error=TypeError),
    case("best_move-wide-budget", "best_move", (START, WIDE, BUDGET), error=OverflowError),
    case("best_move-wide-depth", "best_move", (START, BUDGET, BUDGET, HISTORY, WIDE),
         error=OverflowError),
    case("best_move-too-many", "best_move", (START, BUDGET, BUDGET, HISTORY, 1, 2),
         error=TypeError),
    case("search_depth-bad-fen", "search_depth", (BAD_FEN, BUDGET), error=ValueError),
    case("search_depth-none", "search_depth", (START, None), error=TypeError),
    case("search_depth-no-legal-move", "search_depth", (MATED, BUDGET)),
    case("best_move", "best_move", (START, BUDGET, BUDGET, HISTORY, 1)),
    case("best_move-tuple-history", "best_move", (START, BUDGET, BUDGET, tuple(HISTORY)),
         {"max_depth": 1}),
    case("search_depth", "search_depth", (START, 1)),
    case("search_timed", "search_timed", (START, BUDGET, BUDGET, HISTORY, 1)),
    case("search_timed-bad-fen", "search_timed", (BAD_FEN, BUDGET, BUDGET, HISTORY),
         error=ValueError),
    case("search_timed-illegal-history", "search_timed", (START, BUDGET, BUDGET, ILLEGAL),
         error=ValueError),
    case("search_timed-no-legal-move", "search_timed", (MATED, BUDGET, BUDGET)),
    case("search_line", "search_line", (START, BUDGET, BUDGET, HISTORY, 2)),
    case("search_line-bad-fen", "search_line", (BAD_FEN, BUDGET, BUDGET, HISTORY),
         error=ValueError),
    case("search_line-illegal-history", "search_line", (START, BUDGET, BUDGET, ILLEGAL),
         error=ValueError),
    case("search_line-no-legal-move", "search_line", (MATED, BUDGET, BUDGET)),
    case("play_move", "play_move", (START, BUDGET, BUDGET, HISTORY, 1)),
    case("play_move-weakened", "play_move", (START, BUDGET, BUDGET, HISTORY),
         {"skill": 0, "seed": BUDGET, "root_moves": [fresh("d7d5"), fresh("b8c6")]},
         calls=CALLS // 10),
    case("play_move-elo-range", "play_move", (START, BUDGET, BUDGET), {"elo": BUDGET},
         error=ValueError),
    case("play_move-illegal-root-move", "play_move", (START, BUDGET, BUDGET),
         {"root_moves": [fresh("e2e5")]}, error=ValueError),
    case("play_move-bad-seed", "play_move", (START, BUDGET, BUDGET), {"seed": fresh("1")},
         error=TypeError),
    case("reset", "reset", (), calls=RESET_CALLS),
    case("moves_to_mate", "moves_to_mate", (int("-29998"),)),
    case("moves_to_mate-no-mate", "moves_to_mate", (BUDGET,)),
    case("moves_to_mate-out-of-range", "moves_to_mate", (int("30001"),), error=ValueError),
    case("moves_to_mate-float", "moves_to_mate", (1.5,), error=TypeError),
    case("moves_to_mate-wide", "moves_to_mate", (WIDE,), error=OverflowError),
    case("wdl", "wdl", (START, BUDGET)),
    case("wdl-bad-fen", "wdl", (BAD_FEN, BUDGET), error=ValueError),
    case("wdl-wide-score", "wdl", (START, WIDE), error=OverflowError),
    case("wdl-missing", "wdl", (START,), error=TypeError),
    case("wdl-chess960", "wdl", (SHREDDER, BUDGET), {"chess960": True}),
    case("wdl-chess960-int", "wdl", (START, BUDGET), {"chess960": BUDGET}, error=TypeError),
    case("fen_after", "fen_after", (START, HISTORY), {"shredder": True}),
    case("fen_after-chess960", "fen_after", (SHREDDER,), {"moves": [fresh("a2c3")],
                                                          "chess960": True}),
    case("fen_after-illegal-history", "fen_after", (START, ILLEGAL), error=ValueError),
    case("search_line-chess960", "search_line", (SHREDDER, BUDGET, BUDGET, [], 1),
         {"chess960": True}, calls=CALLS // 10),
    case("play_move-chess960", "play_move", (SHREDDER, BUDGET, BUDGET, [], 1),
         {"chess960": True, "root_moves": [fresh("a2c3")]}, calls=CALLS // 10),
    case("probe_wdl-chess960-castling", "probe_wdl", (SHREDDER,), {"chess960": True},
         error=LookupError),
    case("tablebase_moves-no-tables", "tablebase_moves", (START, HISTORY), {"chess960": False},
         error=LookupError),
    case("chess960.legal_moves", "chess960.legal_moves", (SHREDDER,)),
    case("chess960.perft", "chess960.perft", (SHREDDER, 1)),
    case("chess960.perft-missing", "chess960.perft", (SHREDDER,), error=TypeError),
    case("chess960.evaluate_fen", "chess960.evaluate_fen", (SHREDDER,)),
    case("chess960.search_depth", "chess960.search_depth", (SHREDDER, 1)),
    case("chess960.best_move-bad-fen", "chess960.best_move", (BAD_FEN, BUDGET, BUDGET),
         error=ValueError),
]


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def repeat(call, error, calls):
    if error is None:
        for _ in range(calls):
            call()
    else:
        for _ in range(calls):
            try:
                call()
            except error:
                pass
            else:
                pytest.fail(f"no {error.__name__} raised")


@pytest.mark.parametrize("function, args, kwargs, error, calls", CASES)
def test_repeated_calls_keep_nothing(function, args, kwargs, error, calls):
    # "chess960.perft" names a function of the Chess960 namespace.
    target = functools.reduce(getattr, function.split("."), k)

    def call():
        return target(*args, **kwargs)

    received = arguments_of(args, kwargs)
    # Warm-up: tables, the engine state and the interpreter's free lists reach their size.
    repeat(call, error, max(calls // 10, 10))
    gc.collect()
    references = [sys.getrefcount(value) for value in received]
    blocks = sys.getallocatedblocks()
    resident = resident_bytes()

    repeat(call, error, calls)
    gc.collect()
    assert sys.getallocatedblocks() - blocks < BLOCK_SLACK
    assert resident_bytes() - resident < RSS_SLACK
    assert [sys.getrefcount(value) for value in received] == references
