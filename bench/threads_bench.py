"""What a second thread brings and what more lines cost, through the C++ core (threads_bench).

    python bench/threads_bench.py --build build/bench [--depth 12] [--rounds 1]
                                  [--threads 2 4] [--eval classical network]

The bench positions are searched to a fixed depth after clearing the table with one thread, with
each of --threads threads (2 by default), and with one thread and four lines (MultiPV 4), the
settings taking turns position by position in one run; once for each evaluation of --eval. Prints the time to depth and the nodes per second of each as ratios against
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
    parser.add_argument("--threads", type=int, nargs="+", default=[2])
    parser.add_argument("--eval", nargs="+", choices=["classical", "network"],
                        default=["classical", "network"])
    args = parser.parse_args()

    threads = [flag for count in args.threads for flag in ("--threads", str(count))]
    for evaluation in args.eval:
        print(f"threads and lines, before: {load()} on {os.cpu_count()} cores")
        out = subprocess.run([str(args.build / "threads_bench"), "--depth", str(args.depth),
                              "--rounds", str(args.rounds), *threads, "--lines", "4",
                              "--eval", evaluation],
                             check=True, capture_output=True, text=True).stdout
        print(out, end="")
        print(f"threads and lines, after: {load()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
