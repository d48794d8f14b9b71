"""Perft speed: the core (C++), the Python module, and Debian's Stockfish (`go perft`) in the same
run, each the median of several runs, with the ratio ours/theirs in leaves per second.

    python bench/perft_bench.py --build build/bench [--runs 3]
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
from kvtools.programs import debian_engine

CASES = [
    ("start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6),
    ("kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5),
]


def stockfish_perft(path: str, fen: str, depth: int) -> tuple[float, int]:
    """Seconds and leaves of one `go perft`, timed from the command to its last line."""
    proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert proc.stdin and proc.stdout
    proc.stdin.write(f"uci\nsetoption name Threads value 1\nposition fen {fen}\nisready\n")
    proc.stdin.flush()
    for line in proc.stdout:
        if line.strip() == "readyok":
            break
    started = time.perf_counter()
    proc.stdin.write(f"go perft {depth}\n")
    proc.stdin.flush()
    nodes = 0
    for line in proc.stdout:
        if line.startswith("Nodes searched:"):
            nodes = int(line.split(":")[1])
            break
    seconds = time.perf_counter() - started
    proc.stdin.write("quit\n")
    proc.stdin.close()
    proc.wait()
    return seconds, nodes


def core_perft(program: Path, fen: str, depth: int) -> tuple[float, int]:
    out = subprocess.run([str(program), str(depth), fen], check=True, capture_output=True,
                         text=True).stdout
    fields = out.splitlines()[-1].split()
    return float(fields[5]), int(fields[3])


def module_perft(fen: str, depth: int) -> tuple[float, int]:
    started = time.perf_counter()
    nodes = engine.perft(fen, depth)
    return time.perf_counter() - started, nodes


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = args.build / "perft_bench"

    first_call = subprocess.run([str(program), "1", CASES[0][1]], check=True,
                                capture_output=True, text=True).stdout.splitlines()[0]
    print(f"perft: {first_call} (C++ core, fresh process)")
    stockfish = debian_engine("stockfish", "the reference figures")
    header = f"{'position':10} {'depth':>5} {'leaves':>12} {'core Mnps':>10} {'module Mnps':>12}"
    print(header + (f" {'stockfish Mnps':>15} {'core/sf':>8}" if stockfish else ""))
    for name, fen, depth in CASES:
        core_s, nodes = median_run(lambda: core_perft(program, fen, depth), args.runs,
                                   "perft counts")
        module_s, module_nodes = median_run(lambda: module_perft(fen, depth), args.runs,
                                            "perft counts")
        if module_nodes != nodes:
            raise SystemExit(f"{name}: module counted {module_nodes}, core {nodes}")
        row = f"{name:10} {depth:>5} {nodes:>12,d} {nodes / core_s / 1e6:>10.1f} " \
              f"{nodes / module_s / 1e6:>12.1f}"
        if stockfish:
            sf_s, sf_nodes = median_run(lambda: stockfish_perft(stockfish, fen, depth),
                                        args.runs, "perft counts")
            if sf_nodes != nodes:
                raise SystemExit(f"{name}: stockfish counted {sf_nodes}, we counted {nodes}")
            row += f" {sf_nodes / sf_s / 1e6:>15.1f} {sf_s / core_s:>8.2f}"
        print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
