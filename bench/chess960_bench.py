"""Chess960 perft: all 960 starting positions counted by the C++ core and checked against
tests/data/chess960.perft, with leaves per second against standard perft in the same run.

    python bench/chess960_bench.py --build build/bench [--depth 5]

Depth 5 is about ten billion leaves (a few minutes); depth 6 is forty times that.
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
