"""Endgame tablebases: agreement of the prober with python-chess's on random 3- and 4-piece
positions, WDL probes per second against python-chess in the same run, and the resident memory
of a process that has opened the 3-, 4- and 5-piece tables and probed every one of them, against
one without tables.

    python bench/tablebase_bench.py --build build/bench [--tables ../shared/data/syzygy]
        [--five ../shared/data/syzygy5] [--positions 100000]

The tables are looked for in --tables (default ../shared/data/syzygy, the complete 3-4 piece
set) and --five (default ../shared/data/syzygy5); without them the benchmark says so and stops.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import TypeVar

import chess
import chess.syzygy

import kestrovane_engine as engine

# The benchmarks share kvtools with the tools beside them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from kvtools.openings import random_placement


def random_position(rng: random.Random, name: str) -> chess.Board:
    """A legal position of the table `name`, either side to move."""
    while not (board := random_placement(rng, name)).is_valid():
        pass
    return board


Probed = TypeVar("Probed")


def table_names(directory: Path) -> list[str]:
    return sorted({path.stem for path in directory.glob("*.rtbw")})


def agreement(boards: list[chess.Board], reference: chess.syzygy.Tablebase) -> int:
    """Positions on which WDL or DTZ differ from python-chess's."""
    differences = 0
    for board in boards:
        fen = board.fen()
        if (engine.probe_wdl(fen), engine.probe_dtz(fen)) != \
                (reference.probe_wdl(board), reference.probe_dtz(board)):
            differences += 1
            if differences <= 5:
                print(f"  differs: {fen}")
    return differences


def rate(probe: Callable[[Probed], object], items: Sequence[Probed]) -> float:
    started = time.perf_counter()
    for item in items:
        probe(item)
    return len(items) / (time.perf_counter() - started)


RSS_CHILD = """
import sys, kestrovane_engine as engine
def rss_kib():
    for line in open("/proc/self/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
engine.init()
if sys.argv[1]:
    engine.tablebases(sys.argv[1])
    for fen in sys.argv[2:]:
        for probe in (engine.probe_wdl, engine.probe_dtz):
            try:
                probe(fen)
            except LookupError:  # a table it leads to is not in the set
                pass
print(rss_kib())
"""


def resident_kib(path: str, fens: list[str]) -> int:
    out = subprocess.run([sys.executable, "-c", RSS_CHILD, path, *fens], check=True,
                         capture_output=True, text=True).stdout
    return int(out)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--tables", type=Path, default=Path("../shared/data/syzygy"))
    parser.add_argument("--five", type=Path, default=Path("../shared/data/syzygy5"))
    parser.add_argument("--positions", type=int, default=100_000)
    args = parser.parse_args()
    if not args.tables.is_dir():
        print(f"tablebases: no tables at {args.tables} (--tables DIR), skipped")
        return 0

    names = table_names(args.tables)
    rng = random.Random(7)
    boards = [random_position(rng, rng.choice(names)) for _ in range(args.positions)]
    fens = [board.fen() for board in boards]
    wdl_tables, dtz_tables, largest = engine.tablebases(str(args.tables))
    print(f"tablebases: {wdl_tables} WDL and {dtz_tables} DTZ tables of up to {largest} pieces "
          f"in {args.tables}")

    # Agreement: WDL and DTZ of every position, against python-chess's prober.
    with chess.syzygy.open_tablebase(str(args.tables)) as reference:
        started = time.perf_counter()
        differences = agreement(boards, reference)
        print(f"agreement: {len(boards)} random positions, WDL and DTZ, "
              f"{differences} differences from python-chess "
              f"({time.perf_counter() - started:.0f} s)")

        # Speed: WDL probes of the same positions, warm (every table already mapped).
        sample = boards[:20_000]
        reference_rate = rate(reference.probe_wdl, sample)
    module_rate = rate(engine.probe_wdl, fens)
    with tempfile.NamedTemporaryFile("w", suffix=".fen", delete=False) as listing:
        listing.write("\n".join(fens))
    try:
        out = subprocess.run([str(args.build / "tablebase_bench"), str(args.tables),
                              listing.name, "5"], check=True, capture_output=True,
                             text=True).stdout.split()
    finally:
        os.unlink(listing.name)
    core_rate = float(dict(zip(out[::2], out[1::2]))["probes/s"])
    print(f"{'WDL probes':34} {'probes/s':>12} {'vs python-chess':>16}")
    for label, value in (("core prober (C++)", core_rate),
                         ("probe_wdl (module, from FEN text)", module_rate),
                         ("python-chess chess.syzygy", reference_rate)):
        print(f"{label:34} {value:12.0f} {value / reference_rate:15.1f}x")

    # Memory: one position of every table, probed in a fresh process, against none.
    directories = [args.tables] + ([args.five] if args.five.is_dir() else [])
    every = names + [name for name in table_names(args.five) if args.five.is_dir()]
    probes = [random_position(rng, name).fen() for name in every]
    path = ":".join(str(d) for d in directories)
    on_disk = sum(f.stat().st_size for d in directories for f in d.iterdir()) / 2**20
    without = resident_kib("", [])
    with_tables = resident_kib(path, probes)
    print(f"memory: {len(every)} tables ({on_disk:.1f} MiB on disk) opened and each probed: "
          f"resident {with_tables / 1024:.1f} MiB against {without / 1024:.1f} MiB without "
          f"tables (+{(with_tables - without) / 1024:.1f} MiB)")
    engine.tablebases("")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
