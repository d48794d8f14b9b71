"""What both runners share: the work they run, cutting the input into batches sized to it, and
putting outcomes that finish in any order back into input order."""

from __future__ import annotations

import itertools
from collections.abc import Iterator, Sequence
from typing import Generic, Protocol, TypeVar

# The largest batch: bounds what a lost worker takes with it and the first results' delay.
MAX_BATCH = 64


class IndexedUnit(Protocol):
    """A unit as the runners see it: its place in the input, 0, 1, ..."""

    @property
    def index(self) -> int: ...


class UnitOutcome(Protocol):
    """What a unit gave, as the runners see it: the unit, and how long its work took."""

    @property
    def unit(self) -> IndexedUnit: ...

    @property
    def seconds(self) -> float: ...


U = TypeVar("U", bound=IndexedUnit)
O = TypeVar("O", bound=UnitOutcome)


class Work(Protocol[U, O]):
    """What the runners run: an object that travels to every worker with the units (so it must
    pickle), performs a batch of them there, and says what a unit gives when it is given up
    after its workers died."""

    def perform_batch(self, units: list[U]) -> list[O]: ...

    def lost(self, unit: U, reason: str) -> O: ...


class Batcher(Generic[U]):
    """Hands out the input's units in batches that take about `target` seconds each, from the
    time the units performed so far took; one unit at a time until a unit has been timed."""

    def __init__(self, units: Iterator[U], target: float) -> None:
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

    def next_batch(self) -> list[U]:
        batch = list(itertools.islice(self._units, self.size()))
        if not batch:
            self.exhausted = True
        return batch

    def record(self, outcomes: Sequence[UnitOutcome]) -> None:
        for outcome in outcomes:
            self._seconds += outcome.seconds
            self._timed += 1


class Reorder(Generic[O]):
    """Outcomes back in input order: each is held until every earlier unit's is out. Out of
    order, each goes out as it comes and none is held."""

    def __init__(self, first: int = 0, *, in_order: bool = True) -> None:
        self._held: dict[int, O] = {}
        self._next = first
        self._in_order = in_order

    @property
    def held(self) -> int:
        return len(self._held)

    def add(self, outcomes: list[O]) -> Iterator[O]:
        if not self._in_order:
            yield from outcomes
            return
        for outcome in outcomes:
            self._held[outcome.unit.index] = outcome
        while self._next in self._held:
            yield self._held.pop(self._next)
            self._next += 1
