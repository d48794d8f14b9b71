"""How many worker processes this machine can hold: one per core, each with its own engine
table, and no more than its free memory takes."""

from __future__ import annotations

import os

# One worker: the engine's 96 MiB table, the interpreter, python-chess and the batches it holds.
WORKER_BYTES = 128 << 20


class NotEnoughMemory(Exception):
    """The workers asked for would not fit in the machine's free memory."""


def usable_cores() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1


def available_memory() -> int | None:
    """MemAvailable of /proc/meminfo in bytes, or None where the system does not say."""
    try:
        with open("/proc/meminfo", encoding="ascii") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def plan_workers(requested: int | None, available: int | None = None) -> tuple[int, str | None]:
    """The number of workers to start and a warning to show, if any. Asked for explicitly, a
    number that does not fit is refused; the default (one per core) is lowered to what fits."""
    if available is None:
        available = available_memory()
    count = requested if requested is not None else usable_cores()
    if available is None or count * WORKER_BYTES <= available:
        return count, None
    fitting = max(1, available // WORKER_BYTES)
    need, have = count * WORKER_BYTES >> 20, available >> 20
    if requested is not None:
        raise NotEnoughMemory(f"{count} workers need about {need} MiB and only {have} MiB are "
                              f"free; at most {fitting} fit")
    return fitting, (f"{count} cores but only {have} MiB free memory: starting {fitting} "
                     f"workers of about {WORKER_BYTES >> 20} MiB each")
