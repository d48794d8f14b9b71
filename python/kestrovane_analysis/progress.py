"""What the user sees while a run goes on: a progress bar on standard error when it is a
terminal, the errors and each reviewed game's figures as they come, and a summary at the end."""

from __future__ import annotations

import sys
import time
from dataclasses import dataclass, field
from typing import TextIO

from tqdm import tqdm

from .formats import describe_review
from .units import Analysis, Outcome


def describe(error: Analysis) -> str:
    """Where an error comes from and what it is: "line 12: bad fen: ..."."""
    where = f"line {error.line}" if error.game is None else f"game {error.game} (line {error.line})"
    return f"{where}: {error.error}"


@dataclass
class Tally:
    """Counts of a run so far."""

    units: int = 0
    positions: int = 0
    errors: int = 0
    tests: int = 0
    unsolved: list[str] = field(default_factory=list)
    started: float = field(default_factory=time.perf_counter)

    def add(self, outcome: Outcome) -> None:
        self.units += 1
        errors = len(outcome.errors)
        self.errors += errors
        self.positions += len(outcome.analyses) - errors
        for analysis in outcome.analyses:
            if analysis.solved is not None:
                self.tests += 1
                if not analysis.solved:
                    self.unsolved.append(analysis.name or f"line {analysis.line}")

    def summary(self, interrupted: bool = False) -> str:
        seconds = time.perf_counter() - self.started
        rate = self.positions / seconds if seconds > 0 else 0.0
        ending = "interrupted after" if interrupted else "analysed"
        text = (f"{ending} {self.positions} positions in {self.units} units, {self.errors} "
                f"errors, {seconds:.1f} s, {rate:.1f} positions/s")
        if self.tests:
            text += f"\nsolved {self.tests - len(self.unsolved)} of {self.tests}"
            if self.unsolved:
                text += "; unsolved: " + ", ".join(self.unsolved)
        return text


class Progress:
    """The bar (units done, rate, time left when the total is known), shown only when asked."""

    def __init__(self, total: int | None, unit: str, shown: bool, quiet: bool,
                 stream: TextIO | None = None) -> None:
        self.stream = stream if stream is not None else sys.stderr
        self.quiet = quiet
        self.tally = Tally()
        self.bar = tqdm(total=total, unit=f" {unit}", file=self.stream, disable=not shown,
                        dynamic_ncols=True, smoothing=0.05)

    def update(self, outcome: Outcome) -> None:
        self.tally.add(outcome)
        for error in outcome.errors:
            self.note(describe(error))
        if outcome.review is not None:
            self.note(describe_review(outcome.review))
        if not self.bar.disable:
            # Formatting the postfix costs more than a depth-1 search; a hidden bar needs none.
            self.bar.update(1)
            self.bar.set_postfix(positions=self.tally.positions, errors=self.tally.errors,
                                 refresh=False)

    def note(self, message: str) -> None:
        if not self.quiet:
            self.bar.write(message, file=self.stream)

    def close(self, interrupted: bool = False, *, summary: bool = True) -> None:
        self.bar.close()
        if summary:
            self.note(self.tally.summary(interrupted))
