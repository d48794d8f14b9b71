"""The win/draw/loss model fitted to the games of tools/wdl_games.py, and how well it predicts
games it has not seen.

    python tools/wdl_fit.py [--data build/wdl/games.csv] [--holdout 5] [--degree 3]
                            [--header src/wdl_network_model.hpp]

The model, for a score s (centipawns, side to move) and a game phase u in 0..1:
    P(win)  = logistic((s - shift(u)) / scale(u))
    P(loss) = logistic((-s - shift(u)) / scale(u))
    P(draw) = 1 - P(win) - P(loss)
with shift and scale polynomials of u of the given degree, fitted by maximum likelihood to
every position of the training games (mates left out: the engine gives them 1000/0/0 or
0/0/1000 whatever the model says). It is fitted three times, with u from the material on the
board, from the move number, and constant. The games are split three ways by number: every
--holdout-th game is held out for the figures, the game after each of those for the choice of
the phase, and the rest train the fits. The phase whose fit predicts the choice games best is
chosen, so that the figures, on games neither fitted nor chosen on, are not flattered by the
choice. The figures:
- the three-way log-loss of each fit (natural log, per position);
- the log-loss of the expected score P(win) + P(draw)/2 against the game's points 1, 0.5 or 0,
  for each fit and for the logistic 1 / (1 + e^(-s/250)) that the analyser's review used before
  the model.
Then the constants, as src/wdl_model.hpp takes them; with --header, the network's model is
written whole to that file instead, with how it was made: the games' command and evaluation (from
the JSON file tools/wdl_games.py wrote beside them), this command, and the figures printed here.
A fit whose optimiser did not converge, or
whose draw chance falls below zero (a negative shift) or scale under a centipawn somewhere in the
phase's range, is refused with the reason. Needs numpy and scipy (`make install` puts them in
.venv).
"""

import argparse
import csv
import json
import shlex
import sys
import textwrap
from collections.abc import Callable
from dataclasses import dataclass, fields
from pathlib import Path
from typing import Any

import numpy as np
import numpy.typing as npt
from scipy.optimize import minimize
from scipy.special import expit

Array = npt.NDArray[np.floating[Any]]

# The range each phase is held to: the games start after four moves, and less material than 6 or
# a move after the 100th is rare in them; beyond its range a phase counts as the edge.
PHASE_RANGES = {"material": (6, 78), "move number": (5, 100)}
PHASES = ("material", "move number", "none")
# The scale of the logistic the review used before the model, the baseline of the comparison.
LOGISTIC_SCALE = 250.0
SMALLEST = 1e-12
# The engine tables the model in sixteenths of a centipawn and builds only with a scale of a
# centipawn at least (src/wdl.cpp).
SMALLEST_SCALE_CP = 1.0
# The engine's polynomials have this many terms (WDL_TERMS in src/wdl_model.hpp): cubic at most.
WDL_TERMS = 4


@dataclass
class Positions:
    game: Array
    cp: Array
    material: Array
    fullmove: Array
    points: Array

    def where(self, mask: npt.NDArray[np.bool_]) -> "Positions":
        return Positions(*(getattr(self, column.name)[mask] for column in fields(self)))

    def games(self) -> int:
        return len(np.unique(self.game))


class FitFailed(RuntimeError):
    """A fit refused: its optimiser's verdict, or chances that are no chances."""


def read_positions(path: Path) -> tuple[Positions, int]:
    """The positions with a centipawn score, and how many mate scores were left out."""
    rows: dict[str, list[float]] = {column.name: [] for column in fields(Positions)}
    mates = 0
    with path.open(newline="") as data:
        for row in csv.DictReader(data):
            if row["cp"] == "":
                mates += 1
                continue
            for name, values in rows.items():
                values.append(float(row[name]))
    return Positions(*(np.array(values) for values in rows.values())), mates


def split(positions: Positions, holdout: int) -> tuple[Positions, Positions, Positions]:
    """The training, choice and report games: every `holdout`-th game reports, the next one
    chooses, the rest train."""
    turn = positions.game % holdout
    return positions.where(turn > 1), positions.where(turn == 1), positions.where(turn == 0)


def phase_of(positions: Positions, phase: str) -> Array:
    """u in 0..1: the phase held to its range, over the range's top."""
    if phase == "none":
        return np.zeros_like(positions.cp)
    low, high = PHASE_RANGES[phase]
    value = positions.material if phase == "material" else positions.fullmove
    return np.clip(value, low, high) / high


def phase_grid(phase: str) -> Array:
    """The phase's values over its range, where a fit must give chances."""
    if phase == "none":
        return np.zeros(1)
    low, high = PHASE_RANGES[phase]
    return np.linspace(low / high, 1, 100)


def shift_and_scale(params: Array, u: Array) -> tuple[Array, Array]:
    """shift(u) and scale(u) in centipawns; params are the shift's coefficients then the
    scale's, lowest power first, in pawns."""
    half = len(params) // 2
    return (np.polynomial.polynomial.polyval(u, params[:half] * 100),
            np.polynomial.polynomial.polyval(u, params[half:] * 100))


def chances(params: Array, s: Array, u: Array) -> tuple[Array, Array, Array]:
    """P(win), P(draw), P(loss)."""
    shift, scale = shift_and_scale(params, u)
    win = expit((s - shift) / scale)
    loss = expit((-s - shift) / scale)
    return win, 1 - win - loss, loss


def three_way_loss(params: Array, s: Array, u: Array, points: Array) -> float:
    win, draw, loss = chances(params, s, u)
    chance = np.where(points == 1, win, np.where(points == 0, loss, draw))
    return float(-np.mean(np.log(np.maximum(chance, SMALLEST))))


def expected_score_loss(expected: Array, points: Array) -> float:
    e = np.clip(expected, SMALLEST, 1 - SMALLEST)
    return float(-np.mean(points * np.log(e) + (1 - points) * np.log(1 - e)))


def fit(train: Positions, phase: str, degree: int) -> Array:
    """The model's coefficients for this phase, fitted to the training positions; FitFailed
    when the optimiser did not converge, or somewhere in the phase's range the fitted draw
    chance falls below zero (a negative shift) or the scale below the engine's smallest."""
    u = phase_of(train, phase)
    terms = 1 if phase == "none" else degree + 1
    start = np.zeros(2 * terms)
    start[0], start[terms] = 1.0, 1.0
    result = minimize(three_way_loss, start, args=(train.cp, u, train.points), method="BFGS")
    if not result.success:
        raise FitFailed(f"the fit with phase {phase} did not converge: {result.message}")
    params: Array = result.x
    shift, scale = shift_and_scale(params, phase_grid(phase))
    if scale.min() < SMALLEST_SCALE_CP:
        raise FitFailed(f"the fit with phase {phase} has a scale of {scale.min():.1f} cp in the "
                        f"phase's range, under the engine's smallest, {SMALLEST_SCALE_CP:g} cp")
    if shift.min() < 0:
        raise FitFailed(f"the fit with phase {phase} has a shift of {shift.min():.1f} cp in the "
                        "phase's range: a draw chance below zero")
    return params


def cpp_coefficients(coefficients: Array) -> str:
    """A polynomial's coefficients in centipawns, padded to the engine's WDL_TERMS."""
    padded = list(coefficients * 100) + [0.0] * (WDL_TERMS - len(coefficients))
    return "{" + ", ".join(f"{c:.4f}" for c in padded) + "}"


def cpp_model(phase: str, params: Array) -> list[str]:
    """The model as a WdlModel's initialiser, one line for the phase, one for each polynomial."""
    terms = len(params) // 2
    low, high = PHASE_RANGES.get(phase, (0, 1))
    kind = "Material" if phase == "material" else "MoveNumber"
    return [f"WdlPhaseKind::{kind}, {low}, {high},", cpp_coefficients(params[:terms]) + ",",
            cpp_coefficients(params[terms:]) + ","]


Say = Callable[[str], None]


class Log:
    """What the fit prints, kept to be written down beside the constants."""

    def __init__(self) -> None:
        self.lines: list[str] = []

    def __call__(self, text: str = "") -> None:
        print(text)
        self.lines.extend(text.splitlines() or [""])


def describe(name: str, positions: Positions) -> str:
    return f"{name} {positions.games()} games ({len(positions.cp)} positions)"


def print_figures(fits: dict[str, Array], report: Positions, say: Say = print) -> None:
    """Each fit's log-losses on the report games, and the old logistic's."""
    wins, draws = np.mean(report.points == 1), np.mean(report.points == 0.5)
    say(f"report positions: side to move won {wins:.3f}, drew {draws:.3f}, "
        f"lost {1 - wins - draws:.3f}")
    logistic = expected_score_loss(expit(report.cp / LOGISTIC_SCALE), report.points)
    say("\nreport log-loss per position      three-way   expected score")
    say(f"  logistic 1/(1+e^(-cp/250))              -   {logistic:.4f}")
    for phase, params in fits.items():
        u = phase_of(report, phase)
        win, draw, _ = chances(params, report.cp, u)
        three_way = three_way_loss(params, report.cp, u, report.points)
        expected = expected_score_loss(win + draw / 2, report.points)
        say(f"  model, phase {phase:<12}      {three_way:.4f}   {expected:.4f}")


def choose_phase(fits: dict[str, Array], choice: Positions, say: Say = print) -> str:
    """The phase, of the material and the move number, whose fit predicts the choice games
    best."""
    losses = {phase: three_way_loss(fits[phase], choice.cp, phase_of(choice, phase),
                                    choice.points) for phase in PHASE_RANGES}
    say("\nchoice log-loss per position (three-way): " +
        ", ".join(f"phase {phase} {loss:.4f}" for phase, loss in losses.items()))
    return min(losses, key=lambda phase: losses[phase])


def print_constants(phase: str, params: Array, say: Say = print) -> None:
    """The chosen fit's range and its model as src/wdl_model.hpp declares one."""
    shift, scale = shift_and_scale(params, phase_grid(phase))
    say(f"chosen phase: {phase}; over its range shift {shift.min():.1f} to {shift.max():.1f} "
        f"cp, scale {scale.min():.1f} to {scale.max():.1f} cp")
    print("\nas src/wdl_model.hpp declares a WdlModel:")
    for line in cpp_model(phase, params):
        print(f"    {line}")


def write_header(path: Path, phase: str, params: Array, games: dict[str, str], say: Log) -> None:
    """The network's model as a header of its own, with how it was made: the games, the fit's
    command and what it printed."""
    made = [f"Games: {games.get('command', 'not said')}",
            f"  played by: {games.get('evaluation', 'not said')}",
            f"Fit: {shlex.join(['python', 'tools/wdl_fit.py', *sys.argv[1:]])}", "", *say.lines]
    wrapped = [part for line in made
               for part in textwrap.wrap(line, 96, subsequent_indent="    ",
                                         break_long_words=False, break_on_hyphens=False) or [""]]
    comment = "\n".join(f"// {line}".rstrip() for line in wrapped)
    model = "\n".join(f"    {line}" for line in cpp_model(phase, params))
    path.write_text(f"""// The network's win/draw/loss model, written by tools/wdl_fit.py from the network's own games:
// fitted again, not edited (`make wdl-fit`, documented with the model). How it was made:
//
{comment}
#pragma once

#include "wdl_model.hpp"

namespace kestrovane {{

inline constexpr WdlModel NETWORK_WDL_MODEL = {{
{model}
}};

}}  // namespace kestrovane
""")
    print(f"\nwrote {path}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", type=Path, default=Path("build/wdl/games.csv"))
    parser.add_argument("--holdout", type=int, default=5,
                        help="every Nth game reports, the next chooses the phase")
    parser.add_argument("--degree", type=int, default=3, help="of shift and scale")
    parser.add_argument("--header", type=Path,
                        help="write the network's model to this header (src/wdl_network_model.hpp)")
    args = parser.parse_args()
    if args.holdout < 3:
        parser.error("--holdout must be at least 3: a part to train, to choose and to report")
    if not 0 <= args.degree < WDL_TERMS:
        parser.error(f"--degree must be 0 to {WDL_TERMS - 1}: the engine's polynomials have "
                     f"{WDL_TERMS} terms")

    say = Log()
    positions, mates = read_positions(args.data)
    train, choice, report = split(positions, args.holdout)
    say(f"{positions.games()} games, {len(positions.cp)} positions with a centipawn score "
        f"({mates} mate scores left out);\n{describe('training on', train)}, "
        f"{describe('choosing on', choice)}, {describe('reporting on', report)}")
    try:
        fits = {phase: fit(train, phase, args.degree) for phase in PHASES}
    except FitFailed as failure:
        print(f"no model: {failure}", file=sys.stderr)
        return 1
    print_figures(fits, report, say)
    phase = choose_phase(fits, choice, say)
    print_constants(phase, fits[phase], say)
    if args.header is not None:
        about = args.data.with_suffix(".json")
        games = json.loads(about.read_text()) if about.exists() else {}
        write_header(args.header, phase, fits[phase], games, say)
    return 0


if __name__ == "__main__":
    sys.exit(main())
