"""The gain of the profile-guided build: the bench search and two perfts through the C++ core,
built with the profile (--build) and plainly (--plain), run in turn in the same run; medians of
the per-pair ratios, since a pair shares the machine's load of the moment.

    python bench/pgo_bench.py --build build/bench --plain build/bench-plain [--runs 5]
"""

import argparse
import re
import statistics
import subprocess
import sys
from pathlib import Path

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"


def search_rate(build: Path) -> float:
    """Nodes per CPU second of one bench run (the table cleared first, as for the signature)."""
    out = subprocess.run([str(build / "search_bench"), "--runs", "1"], check=True,
                         capture_output=True, text=True).stdout
    run = re.search(r"nodes (\d+) wall [\d.]+ s cpu ([\d.]+) s", out)
    if not run:
        raise SystemExit(f"unexpected search_bench output:\n{out}")
    return int(run.group(1)) / float(run.group(2))


def perft_rate(build: Path) -> float:
    """Leaves per second of start depth 6 and Kiwipete depth 5 together."""
    out = subprocess.run([str(build / "perft_bench"), "6", START, "5", KIWIPETE], check=True,
                         capture_output=True, text=True).stdout
    rows = re.findall(r"nodes (\d+) seconds ([\d.]+)", out)
    return sum(int(n) for n, _ in rows) / sum(float(s) for _, s in rows)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--plain", type=Path, default=Path("build/bench-plain"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not (args.plain / "search_bench").exists() or args.plain == args.build:
        print(f"pgo: no plain build in {args.plain} to compare with (make bench PGO=1 builds it)")
        return 0
    for name, measure in (("search nodes/s", search_rate), ("perft leaves/s", perft_rate)):
        pairs = [(measure(args.build), measure(args.plain)) for _ in range(args.runs)]
        guided = statistics.median(a for a, _ in pairs)
        plain = statistics.median(b for _, b in pairs)
        ratio = statistics.median(a / b for a, b in pairs)
        print(f"pgo: {name}: profile-guided {guided:,.0f}, plain {plain:,.0f}, "
              f"ratio {ratio:.3f} (median of {args.runs} pairs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
