"""Worker processes on this machine. The module holds the interpreter lock while it searches,
so one process per core, each with its own engine and table. The pool knows which units each
worker holds: when a worker dies, exactly those units are tried again on a fresh worker, and a
unit that has now been on two dying workers is given up, as the work's `lost` says. A worker
that dies idle is replaced too, and a batch sent to a worker that has just died goes to the
next one."""

from __future__ import annotations

import multiprocessing
import multiprocessing.connection
import signal
from collections import deque
from collections.abc import Generator, Iterable
from dataclasses import dataclass, field
from multiprocessing.process import BaseProcess
from typing import Generic

from .dispatch import O, U, Batcher, Reorder, Work

# A unit is tried on at most this many workers that die while holding it.
MAX_ATTEMPTS = 2
# A batch's target duration: long enough to make the round trip cheap, short enough to keep
# every worker busy to the end.
BATCH_SECONDS = 0.05
# Units read ahead of the oldest unfinished one, per worker: bounds memory when one unit is slow.
WINDOW_PER_WORKER = 256


def _serve(connection: multiprocessing.connection.Connection, work: Work[U, O]) -> None:
    """A worker's life: batches in, outcomes out, until the pool says stop or goes away."""
    # Ctrl-C reaches the whole process group; the pool decides what an interrupt stops.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    import kestrovane_engine

    kestrovane_engine.init()
    try:
        connection.send(True)
        while (batch := connection.recv()) is not None:
            connection.send(work.perform_batch(batch))
    except (EOFError, BrokenPipeError):
        pass  # the pool is gone (killed, or stopped at once): nobody waits for the rest


@dataclass(eq=False)
class _Worker(Generic[U]):
    process: BaseProcess
    connection: multiprocessing.connection.Connection
    batch: list[U] = field(default_factory=list)


class _Workers(Generic[U, O]):
    def __init__(self, count: int, work: Work[U, O]) -> None:
        self._context = multiprocessing.get_context("spawn")
        self._work = work
        self.all = [self._start() for _ in range(count)]
        for worker in self.all:
            self._wait_ready(worker)

    def _start(self) -> _Worker[U]:
        ours, theirs = self._context.Pipe()
        process = self._context.Process(target=_serve, args=(theirs, self._work), daemon=True)
        process.start()
        theirs.close()
        return _Worker(process, ours)

    def _wait_ready(self, worker: _Worker[U]) -> None:
        """Waits for a new worker's first word: one that cannot start would die again on every
        unit it was given, so the run stops instead."""
        try:
            worker.connection.recv()
        except EOFError:
            worker.process.join()
            self.stop(at_once=True)
            raise RuntimeError("a worker process failed to start (exit code "
                               f"{worker.process.exitcode})") from None

    def replace(self, worker: _Worker[U]) -> _Worker[U]:
        worker.connection.close()
        worker.process.join()
        index = self.all.index(worker)
        self.all[index] = self._start()
        self._wait_ready(self.all[index])
        return self.all[index]

    def stop(self, *, at_once: bool) -> None:
        for worker in self.all:
            if at_once:
                worker.process.kill()
            else:
                try:
                    worker.connection.send(None)
                except OSError:
                    pass
        for worker in self.all:
            worker.process.join()
            worker.connection.close()


def run_local(units: Iterable[U], work: Work[U, O], workers: int, *,
              in_order: bool = True) -> Generator[O, None, None]:
    """Outcomes of `units` (indexed 0, 1, ... in order) in input order, or as they finish when
    not `in_order`, performed by `workers` processes. Closing the generator early (an
    interrupt) kills the workers at once."""
    batcher = Batcher(iter(units), BATCH_SECONDS)
    reorder: Reorder[O] = Reorder(in_order=in_order)
    retry: deque[list[U]] = deque()
    attempts: dict[int, int] = {}
    pool = _Workers(workers, work)
    window = WINDOW_PER_WORKER * workers
    finished = False
    try:
        while True:
            # Step 1. Give every idle worker a batch: retries first, then new input. A worker
            # that died since it was last seen is replaced, and the batch goes to its successor.
            for worker in list(pool.all):
                if worker.batch:
                    continue
                if retry:
                    worker.batch = retry.popleft()
                elif not batcher.exhausted and reorder.held < window:
                    worker.batch = batcher.next_batch()
                while worker.batch and not _hand(worker):
                    batch, worker.batch = worker.batch, []
                    worker = pool.replace(worker)
                    worker.batch = batch
            busy = [worker for worker in pool.all if worker.batch]
            if not busy:
                break

            # Step 2. Wait for a result or a death, then take results before deaths: a worker
            # that answered and then exited lost nothing. An idle worker's death is a wait's
            # end too, so that it is replaced before anything is sent to it.
            ready = set(multiprocessing.connection.wait(
                [w.connection for w in busy] + [w.process.sentinel for w in pool.all]))
            for worker in [w for w in pool.all if not w.batch and w.process.sentinel in ready]:
                pool.replace(worker)
            for worker in busy:
                outcomes = None
                if worker.connection in ready:
                    try:
                        outcomes = worker.connection.recv()
                    except (EOFError, OSError):
                        outcomes = None
                if outcomes is not None:
                    worker.batch = []
                    batcher.record(outcomes)
                    yield from reorder.add(outcomes)
                elif worker.connection in ready or worker.process.sentinel in ready:
                    yield from reorder.add(_lost(worker, work, attempts, retry))
                    pool.replace(worker)
        finished = True
    finally:
        pool.stop(at_once=not finished)


def _hand(worker: _Worker[U]) -> bool:
    """Sends the worker its batch; false when the worker is gone."""
    try:
        worker.connection.send(worker.batch)
    except OSError:  # a broken pipe: the worker died idle
        return False
    return True


def _lost(worker: _Worker[U], work: Work[U, O], attempts: dict[int, int],
          retry: deque[list[U]]) -> list[O]:
    """The units of a worker that died: each goes back alone (so that one unit that kills its
    worker cannot take others down with it again), or is given up after its last try."""
    worker.process.join()
    code = worker.process.exitcode
    given_up = []
    for unit in worker.batch:
        attempts[unit.index] = attempts.get(unit.index, 0) + 1
        if attempts[unit.index] >= MAX_ATTEMPTS:
            given_up.append(work.lost(unit, f"worker died (exit code {code}) twice on it"))
        else:
            retry.append([unit])
    worker.batch = []
    return given_up
