"""Measuring as the benchmarks do: medians of several runs that must agree on what they counted,
and the bench signature."""

import statistics
import subprocess
from collections.abc import Callable, Hashable
from pathlib import Path
from typing import TypeVar

SIGNATURE = Path(__file__).resolve().parents[2] / "bench" / "SIGNATURE"

Count = TypeVar("Count", bound=Hashable)


def median_run(measure: Callable[[], tuple[float, Count]], runs: int,
               what: str) -> tuple[float, Count]:
    """The median figure of `runs` calls of `measure`, each giving a figure (seconds, a rate) and
    `what` it counted, which must be the same in every run."""
    results = [measure() for _ in range(runs)]
    counts = {count for _, count in results}
    if len(counts) != 1:
        raise SystemExit(f"{what} differ between runs: {counts}")
    return statistics.median(figure for figure, _ in results), counts.pop()


def recorded_signature() -> int:
    """The node count bench/SIGNATURE records."""
    return int(SIGNATURE.read_text().split()[0])


def bench_positions(build: Path) -> list[str]:
    """The engine's bench positions, as the bench program of `build` lists them."""
    out = subprocess.run([str(build / "search_bench"), "--list"], check=True,
                         capture_output=True, text=True)
    return out.stdout.splitlines()


def check_signature(counts: dict[str, int]) -> bool:
    """Prints whether each bench node count (by who counted it) equals bench/SIGNATURE, and
    returns it."""
    recorded = recorded_signature()
    figures = ", ".join(f"{who} {nodes}" for who, nodes in counts.items())
    if equal := all(nodes == recorded for nodes in counts.values()):
        print(f"signature: {figures}: equal to bench/SIGNATURE")
    else:
        print(f"signature: {figures}: DIFFERENT from bench/SIGNATURE ({recorded}): the search "
              "behaves differently; record the new value with the reason in the commit message")
    return equal
