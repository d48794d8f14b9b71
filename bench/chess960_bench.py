"""Chess960 perft: the 960 Chess960 positions of tests/data/chess960.perft counted by the C++ core
and checked against the file, with leaves per second against standard perft in the same run.

    python bench/chess960_bench.py --build build/bench [--depth 5]

Depth 5 is seventeen billion leaves (half a minute or so); depth 6 is thirty times that (about
a quarter of an hour on one core).
"""

import argparse
import subprocess
import sys
from pathlib import Path

PERFT_FILE = Path(__file__).resolve().parent.parent / "tests" / "data" / "chess960.perft"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--depth", type=int, default=5, choices=range(1, 7))
    args = parser.parse_args()
    result = subprocess.run([str(args.build / "chess960_bench"), str(PERFT_FILE),
                             str(args.depth)], capture_output=True, text=True)
    print(result.stdout, end="")
    if result.returncode != 0:
        print(result.stderr, end="", file=sys.stderr)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
