"""Measuring as the benchmarks do: medians of several runs that must agree on what they counted,
and the bench signatures: the classical evaluation's (bench/SIGNATURE) and the embedded network's
(bench/SIGNATURE_NNUE)."""

import statistics
import subprocess
from collections.abc import Callable, Hashable
from pathlib import Path
from typing import TypeVar

BENCH = Path(__file__).resolve().parents[2] / "bench"
# The file of each evaluation's signature, by the name the module gives the evaluation.
SIGNATURES = {"classical": "SIGNATURE", "network": "SIGNATURE_NNUE"}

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


def recorded_signature(evaluation: str = "classical") -> int:
    """The node count that the signature file of `evaluation` records."""
    return int((BENCH / SIGNATURES[evaluation]).read_text().split()[0])


def bench_positions(build: Path) -> list[str]:
    """The engine's bench positions, as the bench program of `build` lists them."""
    out = subprocess.run([str(build / "search_bench"), "--list"], check=True,
                         capture_output=True, text=True)
    return out.stdout.splitlines()


def check_signature(counts: dict[str, int], evaluation: str = "classical") -> bool:
    """Prints whether each bench node count (by who counted it) of a bench by `evaluation`
    equals its signature file, and returns it."""
    recorded = recorded_signature(evaluation)
    name = f"bench/{SIGNATURES[evaluation]}"
    figures = ", ".join(f"{who} {nodes}" for who, nodes in counts.items())
    if equal := all(nodes == recorded for nodes in counts.values()):
        print(f"signature: {figures}: equal to {name}")
    else:
        print(f"signature: {figures}: DIFFERENT from {name} ({recorded}): the search "
              "behaves differently; record the new value with the reason in the commit message")
    return equal
