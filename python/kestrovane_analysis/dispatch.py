"""What both runners share: cutting the input into batches sized to the work, and putting
outcomes that finish in any order back into input order."""

from __future__ import annotations

import itertools
from collections.abc import Iterator

from .units import Outcome, Unit

# The largest batch: bounds what a lost worker takes with it and the first results' delay.
MAX_BATCH = 64


class Batcher:
    """Hands out the input's units in batches that take about `target` seconds each, from the
    time the units searched so far took; one unit at a time until a unit has been timed."""

    def __init__(self, units: Iterator[Unit], target: float) -> None:
        self._units = units
        self._target = target
        self._seconds = 0.0
        self._timed = 0
        self.exhausted = False

    def size(self) -> int:
        if self._timed == 0:
            return 1
        per_unit = max(self._seconds / self._timed, 1e-6)
        return max(1, min(MAX_BATCH, int(self._target / per_unit)))

    def next_batch(self) -> list[Unit]:
        batch = list(itertools.islice(self._units, self.size()))
        if not batch:
            self.exhausted = True
        return batch

    def record(self, outcomes: list[Outcome]) -> None:
        for outcome in outcomes:
            self._seconds += sum(analysis.time for analysis in outcome.analyses)
            self._timed += 1


class Reorder:
    """Outcomes back in input order: each is held until every earlier unit's is out."""

    def __init__(self, first: int = 0) -> None:
        self._held: dict[int, Outcome] = {}
        self._next = first

    @property
    def held(self) -> int:
        return len(self._held)

    def add(self, outcomes: list[Outcome]) -> Iterator[Outcome]:
        for outcome in outcomes:
            self._held[outcome.unit.index] = outcome
        while self._next in self._held:
            yield self._held.pop(self._next)
            self._next += 1
