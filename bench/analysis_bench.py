"""Batch analysis throughput, and the cost of clearing the table that every unit of work pays.

    python bench/analysis_bench.py [--positions 2000] [--depth 6] [--quick-positions 20000]

Prints, in one run:
- reset() per call, and depth-1 and depth-4 searches per position with and without a reset
  before each (the unit of work clears the table first);
- positions per second through the whole pipeline (reading, searching, SAN, JSON Lines) for
  1, 2 and all workers on a fixed set of positions at --depth, and the scaling from 1 to 2;
- the per-position overhead at depth 1 against the usual way of doing the same job:
  python-chess driving Debian's stockfish over UCI, one process per core, and the ratio.
The positions come from seeded random games, so every run searches the same ones. Worker start-up
is excluded: each figure is measured from the first result to the last.
"""

import argparse
import multiprocessing
import os
import random
import resource
import sys
import threading
import time
from collections.abc import Callable
from pathlib import Path

import chess
import chess.engine

import kestrovane_engine as engine
from kestrovane_analysis import Format, Job, Kind, Unit, run

# The benchmarks share kvtools with the tools beside them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from kvtools.programs import debian_engine


def random_positions(count: int, seed: int = 2024) -> list[str]:
    rng = random.Random(seed)
    fens: list[str] = []
    while len(fens) < count:
        board = chess.Board()
        for _ in range(rng.randrange(6, 60)):
            moves = list(board.legal_moves)
            if not moves:
                break
            board.push(rng.choice(moves))
        if not board.is_game_over():
            fens.append(board.fen())
    return fens


def per_call_us(call: Callable[[], object], repeats: int) -> float:
    started = time.perf_counter()
    for _ in range(repeats):
        call()
    return (time.perf_counter() - started) / repeats * 1e6


def clearing(fens: list[str]) -> None:
    engine.init()
    print(f"reset(): {per_call_us(engine.reset, 5000):.2f} us per call")
    for depth in (1, 4):
        def cleared() -> None:
            for fen in fens:
                engine.reset()
                engine.search_depth(fen, depth)

        def kept() -> None:
            for fen in fens:
                engine.search_depth(fen, depth)

        with_reset = per_call_us(cleared, 1) / len(fens)
        without = per_call_us(kept, 1) / len(fens)
        print(f"depth {depth}: {with_reset:.1f} us per position with a reset before each, "
              f"{without:.1f} us without ({with_reset / without:.2f}x)")


def cpu_seconds() -> float:
    """CPU time of this process and of its finished children (the workers, once stopped)."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def pipeline_rate(fens: list[str], depth: int, workers: int) -> tuple[float, float]:
    """Positions per second from the first result to the last, and CPU microseconds per
    position of the whole run (workers' start-up included): on a busy machine the first
    cannot scale, the second shows whether more workers cost more per position."""
    units = (Unit(i, i + 1, Kind.POSITION, fen) for i, fen in enumerate(fens))
    cpu_before = cpu_seconds()
    outcomes = run(units, Job(depth=depth, format=Format.JSONL), workers=workers)
    next(outcomes)
    started = time.perf_counter()
    done = 1 + sum(1 for _ in outcomes)
    rate = (done - 1) / (time.perf_counter() - started)
    return rate, (cpu_seconds() - cpu_before) / done * 1e6


def stockfish_share(path: str, fens: list[str], ready: threading.Barrier) -> float:
    """One process's share: python-chess asks stockfish for each position at depth 1 and
    reads the same things the pipeline reports (move in SAN, score, depth, nodes)."""
    with chess.engine.SimpleEngine.popen_uci(path) as sf:
        sf.configure({"Threads": 1})
        ready.wait()
        started = time.perf_counter()
        for fen in fens:
            board = chess.Board(fen)
            info = sf.analyse(board, chess.engine.Limit(depth=1))
            board.san(info["pv"][0])
        return time.perf_counter() - started


def stockfish_rate(path: str, fens: list[str], processes: int) -> float:
    shares = [fens[i::processes] for i in range(processes)]
    with multiprocessing.Manager() as manager:
        ready = manager.Barrier(processes)
        with multiprocessing.get_context("spawn").Pool(processes) as pool:
            seconds = pool.starmap(stockfish_share, [(path, share, ready) for share in shares])
    return len(fens) / max(seconds)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", help="unused: the pipeline runs on the installed module")
    parser.add_argument("--positions", type=int, default=2000)
    parser.add_argument("--depth", type=int, default=6)
    parser.add_argument("--quick-positions", type=int, default=20000)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    print(f"machine: {cores} cores, load average {os.getloadavg()[0]:.2f} at the start")

    clearing(random_positions(300))

    fens = random_positions(args.positions)
    counts = sorted({1, 2, cores})
    rates = {n: pipeline_rate(fens, args.depth, n) for n in counts}
    for n, (rate, cpu_us) in rates.items():
        print(f"pipeline depth {args.depth}, {n} worker{'s' if n > 1 else ''}: "
              f"{rate:,.0f} positions/s, {cpu_us:,.0f} us CPU per position "
              f"({len(fens)} positions)")
    print(f"scaling 1 -> 2 workers: {rates[2][0] / rates[1][0]:.2f}x (target at least 1.8x); "
          f"CPU per position {rates[2][1] / rates[1][1]:.2f}x")

    quick = random_positions(args.quick_positions, seed=99)
    ours, _ = pipeline_rate(quick, 1, cores)
    print(f"pipeline depth 1, {cores} workers: {ours:,.0f} positions/s "
          f"({len(quick)} positions)")
    path = debian_engine("stockfish", "the reference figures")
    if not path:
        print("stockfish is not available: no reference ratio")
        return 0
    theirs = stockfish_rate(path, quick, cores)
    print(f"python-chess + stockfish over UCI, depth 1, {cores} processes: "
          f"{theirs:,.0f} positions/s")
    print(f"ratio ours/theirs at depth 1: {ours / theirs:.2f}x (target at least 5x)")
    print(f"machine: load average {os.getloadavg()[0]:.2f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
