"""Where an interrupted run's output ends: which units it already holds, and where to cut it
so that appending the rest gives exactly the output of an uninterrupted run. Units are written
whole and in order, so the output is always a prefix of the full output, perhaps with the last
unit cut short; the last unit of PGN and JSON Lines output is redone, to be sure it is whole."""

from __future__ import annotations

import json
from collections.abc import Iterator
from dataclasses import dataclass

from .readers import cut_games
from .units import Format, Unit


@dataclass(frozen=True)
class ResumePoint:
    """The output's first `keep` bytes stay; units before `units` (by input index) or, when
    `line` is set, starting before that input line, are done."""

    keep: int = 0
    units: int = 0
    line: int | None = None

    def done(self, unit: Unit) -> bool:
        if self.line is not None:
            return unit.line < self.line
        return unit.index < self.units


def _lines(path: str) -> Iterator[tuple[int, bytes]]:
    """The file's whole lines with the offset of each; a last line without its end is left
    out, it was cut short."""
    offset = 0
    with open(path, "rb") as output:
        for line in output:
            if not line.endswith(b"\n"):
                return
            yield offset, line
            offset += len(line)


def resume_point(path: str, fmt: Format) -> ResumePoint:
    """What the output at `path` already holds (nothing when there is no such file)."""
    try:
        if fmt is Format.EPD:
            return _epd_point(path)
        if fmt is Format.PGN:
            return _pgn_point(path)
        return _jsonl_point(path)
    except FileNotFoundError:
        return ResumePoint()


def _epd_point(path: str) -> ResumePoint:
    # One line per unit.
    keep = units = 0
    for offset, line in _lines(path):
        keep, units = offset + len(line), units + 1
    return ResumePoint(keep, units)


def _pgn_point(path: str) -> ResumePoint:
    # One game per unit; the last one is cut off and redone.
    lines = ((offset, raw.decode("utf-8", "replace")) for offset, raw in _lines(path))
    starts = [offset for offset, _ in cut_games(lines)]
    if not starts:
        return ResumePoint()
    return ResumePoint(starts[-1], len(starts) - 1)


def _jsonl_point(path: str) -> ResumePoint:
    # Records carry their unit's first input line; the last unit's records are cut off.
    last_line: int | None = None
    last_start = 0
    for offset, line in _lines(path):
        record_line = int(json.loads(line)["line"])
        if record_line != last_line:
            last_line, last_start = record_line, offset
    if last_line is None:
        return ResumePoint()
    return ResumePoint(last_start, line=last_line)
