"""Where an interrupted run's output ends: which units it already holds, which of them a lost
worker left undone, and where to cut it so that appending the rest gives exactly the output of
an uninterrupted run. Units are written whole and in order, so the output is always a prefix of
the full output, perhaps with the last unit cut short; the last unit of PGN and JSON Lines output
is redone, to be sure it is whole. Units marked for a retry are redone in place (`Splice`)."""

from __future__ import annotations

import json
import os
import re
from collections.abc import Iterator
from dataclasses import dataclass, field
from typing import BinaryIO

from .formats import RETRY_OPCODE, RETRY_TAG
from .readers import cut_games
from .units import Format, Unit

# A line the EPD writer marked: the retry opcode comes last.
_RETRY_LINE = re.compile(rf' {RETRY_OPCODE} "[^"]*";\r?\n$'.encode())
_RETRY_GAME = f'[{RETRY_TAG} "'


@dataclass(frozen=True)
class ResumePoint:
    """The output's first `keep` bytes stay; units before `units` (by input index) or, when
    `line` is set, starting before that input line, are done, but for those in `redo` (keyed
    the same way), whose texts, at the byte spans given, are to be replaced."""

    keep: int = 0
    units: int = 0
    line: int | None = None
    redo: dict[int, tuple[int, int]] = field(default_factory=dict)

    def done(self, unit: Unit) -> bool:
        if self.line is not None:
            return unit.line < self.line and unit.line not in self.redo
        return unit.index < self.units and unit.index not in self.redo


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
    redo = {}
    for offset, line in _lines(path):
        if _RETRY_LINE.search(line):
            redo[units] = (offset, offset + len(line))
        keep, units = offset + len(line), units + 1
    return ResumePoint(keep, units, redo=redo)


def _pgn_point(path: str) -> ResumePoint:
    # One game per unit; the last one is cut off and redone.
    lines = ((offset, raw.decode("utf-8", "replace")) for offset, raw in _lines(path))
    games = list(cut_games(lines))
    if not games:
        return ResumePoint()
    redo = {index: (start, games[index + 1][0]) for index, (start, text) in enumerate(games[:-1])
            if text.startswith(_RETRY_GAME)}
    return ResumePoint(games[-1][0], len(games) - 1, redo=redo)


def _jsonl_point(path: str) -> ResumePoint:
    # Records carry their unit's first input line; the last unit's records are cut off.
    last_line: int | None = None
    last_start = 0
    retry = False
    redo = {}
    for offset, line in _lines(path):
        record = json.loads(line)
        record_line = int(record["line"])
        if record_line != last_line:
            if retry and last_line is not None:
                redo[last_line] = (last_start, offset)
            last_line, last_start, retry = record_line, offset, False
        retry = retry or bool(record.get("retry"))
    if last_line is None:
        return ResumePoint()
    return ResumePoint(last_start, line=last_line, redo=redo)


class Splice:
    """The output of a resumed run that redoes marked units: a copy of the output's kept bytes
    with each redone unit's new text in place of its old one, then the rest of the run's units.
    It is written beside the output and put in its place when closed, so that a crash before
    then leaves the old output as it was, to be resumed again."""

    def __init__(self, path: str, point: ResumePoint) -> None:
        self._path = path
        self._spans = iter(point.redo.values())
        self._keep = point.keep
        self._old: BinaryIO = open(path, "rb")
        self._new: BinaryIO = open(self._part, "wb")

    @property
    def _part(self) -> str:
        return self._path + ".part"

    def write(self, text: str) -> None:
        """The next unit's text, in input order: the redone units come first."""
        span = next(self._spans, None)
        if span is None:
            self._copy_to(self._keep)
        else:
            self._copy_to(span[0])
            self._old.seek(span[1])
        self._new.write(text.encode("utf-8"))

    def flush(self) -> None:
        self._new.flush()

    def close(self) -> None:
        self._copy_to(self._keep)
        self._old.close()
        self._new.close()
        os.replace(self._part, self._path)

    def _copy_to(self, end: int) -> None:
        while (left := end - self._old.tell()) > 0:
            chunk = self._old.read(min(left, 1 << 20))
            if not chunk:
                break
            self._new.write(chunk)
