"""Dask distributed as the runner: one task per batch of units, on workers that each run one
task at a time. The scheduler retries the tasks of a worker that dies elsewhere; a batch that
the scheduler gives up on (its workers kept dying) is tried again unit by unit, as the local
pool does, so that a lost worker costs only its own units; a unit that fails alone too is
given up, as the work's `lost` says."""

from __future__ import annotations

import warnings
from collections.abc import Generator, Iterable
from typing import TYPE_CHECKING, Any

from .dispatch import O, U, Batcher, Reorder, Work

if TYPE_CHECKING:
    from distributed import Client, Future

# Longer than a local batch: a task costs the scheduler about a millisecond.
BATCH_SECONDS = 0.2
# Tasks queued per worker thread, so that no worker waits for the scheduler between tasks.
TASKS_PER_THREAD = 2
WINDOW_PER_THREAD = 512


def worker_threads(client: Client) -> int:
    """The cluster's worker threads; warns where a worker runs more than one, which only waits:
    a process runs one unit at a time whatever its threads."""
    workers: dict[str, Any] = client.scheduler_info()["workers"]
    threads = [int(worker["nthreads"]) for worker in workers.values()]
    if any(count > 1 for count in threads):
        warnings.warn("a Dask worker runs more than one thread; start workers with "
                      "--nthreads 1 and one process per core", stacklevel=2)
    return max(1, len(threads))


def run_cluster(units: Iterable[U], work: Work[U, O], client: Client, *,
                in_order: bool = True) -> Generator[O, None, None]:
    """Outcomes of `units` (indexed 0, 1, ... in order) in input order, or as they finish when
    not `in_order`, performed on the cluster behind `client`. Closing the generator early
    cancels what is still queued."""
    from distributed import as_completed

    threads = worker_threads(client)
    batcher = Batcher(iter(units), BATCH_SECONDS)
    reorder: Reorder[O] = Reorder(in_order=in_order)
    pending: dict[Future[list[O]], list[U]] = {}
    completed = as_completed()

    def submit(batch: list[U]) -> None:
        future = client.submit(work.perform_batch, batch, pure=False)
        pending[future] = batch
        completed.add(future)

    def fill() -> None:
        while (len(pending) < TASKS_PER_THREAD * threads and not batcher.exhausted
               and reorder.held < WINDOW_PER_THREAD * threads):
            batch = batcher.next_batch()
            if batch:
                submit(batch)

    try:
        fill()
        for future in completed:
            batch = pending.pop(future)
            try:
                outcomes: list[O] = future.result()
            except Exception as error:  # lost workers, as the scheduler reports them
                if len(batch) > 1:
                    for unit in batch:
                        submit([unit])
                    continue
                outcomes = [work.lost(batch[0], f"worker lost ({type(error).__name__})")]
            batcher.record(outcomes)
            yield from reorder.add(outcomes)
            fill()
    finally:
        if pending:
            client.cancel(list(pending))
