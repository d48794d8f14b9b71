"""Static evaluation speed: the C++ core (evaluate) and the Python module (evaluate_fen, which
also parses the FEN and crosses the call boundary), over the same positions from real play, each
the median of several runs. The sums of the scores must agree.

    python bench/eval_bench.py --build build/bench [--runs 3]
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

import kestrovane_engine as engine

# The benchmarks share kvtools with the tools beside them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from kvtools.measure import median_run

POSITIONS = Path(__file__).with_name("eval_positions.fen")


def core_run(program: Path, rounds: int) -> tuple[float, int]:
    """Evaluations per second and the checksum of one run of the C++ program."""
    out = subprocess.run([str(program), str(POSITIONS), str(rounds)], check=True,
                         capture_output=True, text=True).stdout.split()
    fields = dict(zip(out[::2], out[1::2]))
    return float(fields["evals/s"]), int(fields["checksum"])


def module_run(fens: list[str], rounds: int) -> tuple[float, int]:
    """Calls per second of evaluate_fen and the sum of one round's scores."""
    evaluate_fen = engine.evaluate_fen
    checksum = sum(evaluate_fen(fen) for fen in fens)
    started = time.perf_counter()
    for _ in range(rounds):
        for fen in fens:
            evaluate_fen(fen)
    seconds = time.perf_counter() - started
    return len(fens) * rounds / seconds, checksum


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    fens = [line.strip() for line in POSITIONS.read_text().splitlines() if line.strip()]

    core_rate, core_sum = median_run(lambda: core_run(args.build / "eval_bench", 2000), args.runs,
                                     "checksums")
    module_rate, module_sum = median_run(lambda: module_run(fens, 20), args.runs, "checksums")
    if core_sum != module_sum:
        raise SystemExit(f"score sums differ: core {core_sum}, module {module_sum}")
    print(f"evaluation: {len(fens)} positions from real play, score sum {core_sum}")
    print(f"{'path':30} {'evals/s':>12}")
    print(f"{'core evaluate (C++)':30} {core_rate:>12,.0f}")
    print(f"{'evaluate_fen (Python)':30} {module_rate:>12,.0f}")
    print(f"call overhead: evaluate_fen takes {core_rate / module_rate:.0f}x the core's time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
