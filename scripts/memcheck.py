"""The workload `make valgrind` runs under memcheck: a perft and short searches through the
module, with a history replay, the error paths and a clear. Prints what it computed."""

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"

print("perft(kiwipete, 3) =", k.perft(KIWIPETE, 3))
print("legal_moves(start) =", len(k.legal_moves(START)), "moves")
print("evaluate_fen(kiwipete) =", k.evaluate_fen(KIWIPETE))
print("init() =", k.init())
print("search_depth(kiwipete, 4) =", k.search_depth(KIWIPETE, 4))
print("best_move(start, 100, 200, 4 plies) =",
      k.best_move(START, 100, 200, ["e2e4", "e7e5", "g1f3", "b8c6"], 5))
for call in (lambda: k.legal_moves("8/8/8/8/8/8/8/8 w - -"),
             lambda: k.best_move(START, 10, 10, ["e2e5"]),
             lambda: k.perft(START, 2**32)):
    try:
        call()
    except (ValueError, OverflowError) as error:
        print("refused:", error)
print("reset() =", k.reset())
