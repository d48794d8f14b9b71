"""Perft speed: the core (C++), the Python module, and Debian's Stockfish (`go perft`) in the same
run, each the median of several runs, with the ratio ours/theirs in leaves per second.

    python bench/perft_bench.py --build build/bench [--runs 3]
"""

import argparse
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import kestrovane_engine as engine

CASES = [
    ("start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6),
    ("kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5),
]


def stockfish_path() -> str | None:
    found = shutil.which("stockfish") or shutil.which("/usr/games/stockfish")
    if found:
        return found
    print("installing Debian's stockfish for the reference figures", file=sys.stderr)
    subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "-qq",
                    "stockfish"], check=False, stdout=subprocess.DEVNULL)
    return shutil.which("stockfish") or shutil.which("/usr/games/stockfish")


def stockfish_perft(path: str, fen: str, depth: int) -> tuple[int, float]:
    """Leaves and seconds of one `go perft`, timed from the command to its last line."""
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
    return nodes, seconds


def core_perft(program: Path, fen: str, depth: int) -> tuple[int, float]:
    out = subprocess.run([str(program), str(depth), fen], check=True, capture_output=True,
                         text=True).stdout
    fields = out.splitlines()[-1].split()
    return int(fields[3]), float(fields[5])


def module_perft(fen: str, depth: int) -> tuple[int, float]:
    started = time.perf_counter()
    nodes = engine.perft(fen, depth)
    return nodes, time.perf_counter() - started


def median_run(measure, runs: int) -> tuple[int, float]:
    results = [measure() for _ in range(runs)]
    counts = {nodes for nodes, _ in results}
    if len(counts) != 1:
        raise SystemExit(f"perft counts differ between runs: {counts}")
    return counts.pop(), statistics.median(seconds for _, seconds in results)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = args.build / "perft_bench"

    first_call = subprocess.run([str(program), "1", CASES[0][1]], check=True,
                                capture_output=True, text=True).stdout.splitlines()[0]
    print(f"perft: {first_call} (C++ core, fresh process)")
    stockfish = stockfish_path()
    header = f"{'position':10} {'depth':>5} {'leaves':>12} {'core Mnps':>10} {'module Mnps':>12}"
    print(header + (f" {'stockfish Mnps':>15} {'core/sf':>8}" if stockfish else ""))
    for name, fen, depth in CASES:
        nodes, core_s = median_run(lambda: core_perft(program, fen, depth), args.runs)
        module_nodes, module_s = median_run(lambda: module_perft(fen, depth), args.runs)
        if module_nodes != nodes:
            raise SystemExit(f"{name}: module counted {module_nodes}, core {nodes}")
        row = f"{name:10} {depth:>5} {nodes:>12,d} {nodes / core_s / 1e6:>10.1f} " \
              f"{nodes / module_s / 1e6:>12.1f}"
        if stockfish:
            sf_nodes, sf_s = median_run(lambda: stockfish_perft(stockfish, fen, depth), args.runs)
            if sf_nodes != nodes:
                raise SystemExit(f"{name}: stockfish counted {sf_nodes}, we counted {nodes}")
            row += f" {sf_nodes / sf_s / 1e6:>15.1f} {sf_s / core_s:>8.2f}"
        print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
