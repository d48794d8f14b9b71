"""The Python API the command lines are built on: units in, outcomes out, in input order, on
worker processes of this machine or on a Dask cluster."""

from __future__ import annotations

import dataclasses
from collections.abc import Generator, Iterable, Iterator
from typing import TYPE_CHECKING

from .cluster import run_cluster
from .dispatch import O, U, Work
from .pool import run_local
from .resources import plan_workers
from .units import DEFAULT_DEPTH, Analysis, Evaluation, Job, Kind, Outcome, Unit
from .work import Analyse

if TYPE_CHECKING:
    from distributed import Client


def run_work(units: Iterable[U], work: Work[U, O], *, workers: int | None = None,
             client: Client | None = None, in_order: bool = True) -> Generator[O, None, None]:
    """Every unit's outcome by `work` (the units indexed 0, 1, ... in input order), in input
    order, each yielded as soon as it and all before it are done, or as each is done when not
    `in_order`. With a Dask `client` the cluster does the work; otherwise `workers` processes
    here (one per core that the free memory holds by default)."""
    if client is not None:
        return run_cluster(units, work, client, in_order=in_order)
    if workers is None:
        workers, _ = plan_workers(None)
    if workers < 1:
        raise ValueError("workers must be at least 1")
    return run_local(units, work, workers, in_order=in_order)


def run(units: Iterable[Unit], job: Job, *, workers: int | None = None,
        client: Client | None = None) -> Generator[Outcome, None, None]:
    """Every unit's outcome, in input order, each yielded as soon as it and all before it are
    done. With a Dask `client` the cluster does the work; otherwise `workers` processes here
    (one per core that the free memory holds by default)."""
    # Readers number their units already; only units numbered otherwise are copied.
    indexed = (unit if unit.index == i else dataclasses.replace(unit, index=i)
               for i, unit in enumerate(units))
    return run_work(indexed, Analyse(job), workers=workers, client=client)


def analyse(positions: Iterable[str], depth: int | None = DEFAULT_DEPTH,
            movetime: int | None = None, workers: int | None = None,
            client: Client | None = None, chess960: bool = False,
            syzygy: str | None = None, evaluation: str = "network") -> Iterator[Analysis]:
    """One analysis per FEN or EPD line, in order; a line the engine cannot read gives an
    analysis with `error` set. Each position is searched from an empty table, so that with a
    depth the results are the same whatever the workers. With `chess960` the lines are Chess960
    positions and the moves are written as the king taking its rook. With `syzygy`, the workers
    open those endgame tables and positions in them carry their result (`tablebase`). The
    searches use the network, or the classical evaluation with evaluation="classical"."""
    units = (Unit(i, i + 1, Kind.POSITION, text) for i, text in enumerate(positions))
    job = Job(depth, movetime, chess960=chess960, syzygy=syzygy,
              evaluation=Evaluation(evaluation))
    for outcome in run(units, job, workers=workers, client=client):
        yield from outcome.analyses


def analyse_games(games: Iterable[str], depth: int | None = DEFAULT_DEPTH,
                  movetime: int | None = None, workers: int | None = None,
                  client: Client | None = None, syzygy: str | None = None,
                  evaluation: str = "network") -> Iterator[list[Analysis]]:
    """For each PGN game text, the analyses of the positions after each of its moves, searched
    with the game so far as history; a game that cannot be played gives one error analysis.
    `syzygy` and `evaluation` as for analyse."""
    units = (Unit(i, 1, Kind.GAME, text, game=i + 1) for i, text in enumerate(games))
    job = Job(depth, movetime, syzygy=syzygy, evaluation=Evaluation(evaluation))
    for outcome in run(units, job, workers=workers, client=client):
        yield outcome.analyses
