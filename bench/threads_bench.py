"""What a second thread brings and what more lines cost, through the C++ core (threads_bench).

    python bench/threads_bench.py --build build/bench [--depth 12] [--rounds 1]

The bench positions are searched to a fixed depth after clearing the table with one thread, with
two threads, and with one thread and four lines (MultiPV 4), the three taking turns position by
position in one run. Prints the time to depth and the nodes per second of each as ratios against
one thread, with the machine's load average before and after: the two threads need two idle
cores, and a busy machine gives them less.
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path


def load() -> str:
    return "load average " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--depth", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()

    print(f"threads and lines, before: {load()} on {os.cpu_count()} cores")
    out = subprocess.run([str(args.build / "threads_bench"), "--depth", str(args.depth),
                          "--rounds", str(args.rounds), "--threads", "2", "--lines", "4"],
                         check=True, capture_output=True, text=True).stdout
    print(out, end="")
    print(f"threads and lines, after: {load()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
