"""The search with endgame tablebases against the same search without them, on endgames of four to
six pieces whose captures and pawn moves lead into the tables: nodes per second (what the probes
cost), and the time and nodes to the same depth (what they save), in one run.

    python bench/tablebase_search_bench.py [--tables ../shared/data/syzygy]
        [--five ../shared/data/syzygy5] [--depth 14] [--runs 3]

Each position is searched by the module after reset(), to a fixed depth, once with the tables
closed and once with them open; the figures are the medians of --runs rounds. Without tables at
--tables the benchmark says so and stops.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

import kestrovane_engine as engine

ENDGAMES = [
    "8/8/4k3/8/2R5/4K3/4P3/5r2 w - - 0 1",      # KRP v KR
    "3r4/8/8/8/3k4/8/3PK3/3R4 w - - 0 1",       # KRP v KR, the pawn blocked
    "8/5k2/8/4p3/4P3/3K4/8/8 w - - 0 1",        # KP v KP
    "8/p7/8/2k5/8/8/5PK1/8 w - - 0 1",          # KP v KP, far apart
    "8/8/3k4/3p4/8/3PK3/3P4/8 w - - 0 1",       # KPP v KP
    "8/8/8/3k4/8/8/1PN2K2/7b w - - 0 1",        # KNP v KB
    "8/1k6/8/8/3Q4/8/5r1p/2K5 w - - 0 1",       # KQ v KRP
    "6k1/5p2/8/8/8/8/5P2/4R1K1 w - - 0 1",      # KRP v KP
    "8/8/2k5/8/8/2K5/2N1P3/7n w - - 0 1",       # KNP v KN
    "8/8/8/4k3/1r6/8/3RB3/4K3 w - - 0 1",       # KRB v KR
    "8/2k5/8/1p6/1P6/8/2K1B3/8 w - - 0 1",      # KBP v KP
    "8/8/1p3k2/8/1P6/5K2/8/3r3R w - - 0 1",     # KRP v KRP
    "8/5pk1/6p1/8/8/6P1/5PK1/8 w - - 0 1",      # KPP v KPP
    "8/3k4/3p4/2pP4/2P5/3K4/8/8 w - - 0 1",     # KPP v KPP, locked
]


def searched(fen: str, depth: int) -> tuple[str, int, int, float]:
    """Move, score, nodes and seconds of one search after a table clear."""
    engine.reset()
    started = time.perf_counter()
    move, score, _, nodes = engine.search_depth(fen, depth)
    return move, score, nodes, time.perf_counter() - started


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, help="unused: the module is measured")
    parser.add_argument("--tables", type=Path, default=Path("../shared/data/syzygy"))
    parser.add_argument("--five", type=Path, default=Path("../shared/data/syzygy5"))
    parser.add_argument("--depth", type=int, default=14)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if not args.tables.is_dir():
        print(f"tablebase search: no tables at {args.tables} (--tables DIR), skipped")
        return 0
    path = ":".join(str(d) for d in (args.tables, args.five) if d.is_dir())

    # rounds[with_tables] holds, per round, each position's (move, score, nodes, seconds).
    rounds: dict[bool, list[list[tuple[str, int, int, float]]]] = {False: [], True: []}
    for _ in range(args.runs):
        for with_tables in (False, True):
            engine.tablebases(path if with_tables else "")
            rounds[with_tables].append([searched(fen, args.depth) for fen in ENDGAMES])
    engine.tablebases("")

    def median_of(with_tables: bool, field: int) -> list[float]:
        return [statistics.median(float(run[i][field]) for run in rounds[with_tables])
                for i in range(len(ENDGAMES))]

    print(f"tablebase search: {len(ENDGAMES)} endgames of 4-6 pieces to depth {args.depth}, "
          f"tables {path}, medians of {args.runs} runs")
    print(f"{'':14} {'nodes':>12} {'seconds':>9} {'nodes/s':>11}")
    totals = {}
    for with_tables in (False, True):
        nodes = sum(median_of(with_tables, 2))
        seconds = sum(median_of(with_tables, 3))
        totals[with_tables] = (nodes, seconds)
        print(f"{'with tables' if with_tables else 'without':14} {nodes:12.0f} {seconds:9.3f} "
              f"{nodes / seconds:11.0f}")
    (n0, s0), (n1, s1) = totals[False], totals[True]
    print(f"with/without: nodes/s {(n1 / s1) / (n0 / s0):.2f}x, nodes to the depth "
          f"{n1 / n0:.2f}x, time to the depth {s1 / s0:.2f}x")
    changed = [fen for i, fen in enumerate(ENDGAMES)
               if rounds[False][0][i][:2] != rounds[True][0][i][:2]]
    print(f"move or score changed by the tables in {len(changed)} of {len(ENDGAMES)} positions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
