"""The network's speed on each kernel the processor has (nanoseconds per evaluation, per
incremental update and per full refresh) beside the classical evaluation, over the positions of
eval_positions.fen: the table the C++ program prints.

    python bench/nnue_bench.py --build build/bench [--runs 5]
"""

import argparse
import subprocess
import sys
from pathlib import Path

POSITIONS = Path(__file__).with_name("eval_positions.fen")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    table = subprocess.run([str(args.build / "nnue_bench"), str(POSITIONS), str(args.runs)],
                           check=True, capture_output=True, text=True).stdout
    print(table, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
