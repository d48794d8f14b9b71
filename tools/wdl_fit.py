"""The win/draw/loss model fitted to the games of bench/wdl_games.py, and how well it predicts
games it has not seen.

    python bench/wdl_fit.py [--data build/wdl/games.csv] [--holdout 5] [--degree 3]

The model, for a score s (centipawns, side to move) and a game phase u in 0..1:
    P(win)  = logistic((s - shift(u)) / scale(u))
    P(loss) = logistic((-s - shift(u)) / scale(u))
    P(draw) = 1 - P(win) - P(loss)
with shift and scale polynomials of u of the given degree, fitted by maximum likelihood to
every position of the training games (mates left out: the engine gives them 1000/0/0 or
0/0/1000 whatever the model says). It is fitted three times, with u from the material on the
board, from the move number, and constant, and the phase that predicts the held-out games best
is chosen. Every --holdout-th game (by number) is held out; the figures on them:
- the three-way log-loss of each fit (natural log, per position);
- the log-loss of the expected score P(win) + P(draw)/2 against the game's points 1, 0.5 or 0,
  for each fit and for the logistic 1 / (1 + e^(-s/250)) that the analyser's review used before
  the model.
Then the constants, as src/wdl_model.hpp takes them. Needs numpy and scipy (pip install numpy
scipy), which only this script uses.
"""

import argparse
import csv
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from scipy.optimize import minimize
from scipy.special import expit

# The range each phase is held to: the games start after four moves, and less material than 6 or
# a move after the 100th is rare in them; beyond its range a phase counts as the edge.
PHASE_RANGES = {"material": (6, 78), "move number": (5, 100)}
# The scale of the logistic the review used before the model, the baseline of the comparison.
LOGISTIC_SCALE = 250.0
SMALLEST = 1e-12


@dataclass
class Positions:
    game: np.ndarray
    cp: np.ndarray
    material: np.ndarray
    fullmove: np.ndarray
    points: np.ndarray

    def where(self, mask: np.ndarray) -> "Positions":
        return Positions(*(getattr(self, name)[mask] for name in self.__dataclass_fields__))


def read_positions(path: Path) -> tuple[Positions, int]:
    """The positions with a centipawn score, and how many mate scores were left out."""
    rows = {name: [] for name in ("game", "cp", "material", "fullmove", "points")}
    mates = 0
    with path.open(newline="") as data:
        for row in csv.DictReader(data):
            if row["cp"] == "":
                mates += 1
                continue
            for name, values in rows.items():
                values.append(float(row[name]))
    return Positions(*(np.array(values) for values in rows.values())), mates


def phase_of(positions: Positions, phase: str) -> np.ndarray:
    """u in 0..1: the phase held to its range, over the range's top."""
    if phase == "none":
        return np.zeros_like(positions.cp)
    low, high = PHASE_RANGES[phase]
    value = positions.material if phase == "material" else positions.fullmove
    return np.clip(value, low, high) / high


def chances(params: np.ndarray, s: np.ndarray, u: np.ndarray) -> tuple[np.ndarray, ...]:
    """P(win), P(draw), P(loss); params are the shift's coefficients then the scale's, lowest
    power first, in pawns."""
    half = len(params) // 2
    shift = np.polynomial.polynomial.polyval(u, params[:half] * 100)
    scale = np.polynomial.polynomial.polyval(u, params[half:] * 100)
    win = expit((s - shift) / scale)
    loss = expit((-s - shift) / scale)
    return win, 1 - win - loss, loss


def three_way_loss(params: np.ndarray, s: np.ndarray, u: np.ndarray,
                   points: np.ndarray) -> float:
    win, draw, loss = chances(params, s, u)
    chance = np.where(points == 1, win, np.where(points == 0, loss, draw))
    return float(-np.mean(np.log(np.maximum(chance, SMALLEST))))


def expected_score_loss(expected: np.ndarray, points: np.ndarray) -> float:
    e = np.clip(expected, SMALLEST, 1 - SMALLEST)
    return float(-np.mean(points * np.log(e) + (1 - points) * np.log(1 - e)))


def fit(train: Positions, phase: str, degree: int) -> np.ndarray:
    u = phase_of(train, phase)
    terms = 1 if phase == "none" else degree + 1
    start = np.zeros(2 * terms)
    start[0], start[terms] = 1.0, 1.0
    result = minimize(three_way_loss, start, args=(train.cp, u, train.points), method="BFGS")
    return result.x


def cpp_array(name: str, coefficients: np.ndarray, degree: int) -> str:
    padded = list(coefficients * 100) + [0.0] * (degree + 1 - len(coefficients))
    values = ", ".join(f"{c:.4f}" for c in padded)
    return f"inline constexpr std::array<double, {degree + 1}> {name} = {{{values}}};"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", type=Path, default=Path("build/wdl/games.csv"))
    parser.add_argument("--holdout", type=int, default=5, help="every Nth game is held out")
    parser.add_argument("--degree", type=int, default=3, help="of shift and scale")
    args = parser.parse_args()

    positions, mates = read_positions(args.data)
    held = positions.game % args.holdout == 0
    train, test = positions.where(~held), positions.where(held)
    games = len(np.unique(positions.game))
    print(f"{games} games, {len(positions.cp)} positions with a centipawn score ({mates} mate "
          f"scores left out); training on {len(np.unique(train.game))} games "
          f"({len(train.cp)} positions), holding out {len(np.unique(test.game))} "
          f"({len(test.cp)} positions)")
    wins, draws = np.mean(test.points == 1), np.mean(test.points == 0.5)
    print(f"held-out positions: side to move won {wins:.3f}, drew {draws:.3f}, "
          f"lost {1 - wins - draws:.3f}")

    logistic = expected_score_loss(expit(test.cp / LOGISTIC_SCALE), test.points)
    print("\nheld-out log-loss per position    three-way   expected score")
    print(f"  logistic 1/(1+e^(-cp/250))              -   {logistic:.4f}")
    fitted = {}
    for phase in ("material", "move number", "none"):
        params = fit(train, phase, args.degree)
        u = phase_of(test, phase)
        win, draw, _ = chances(params, test.cp, u)
        three_way = three_way_loss(params, test.cp, u, test.points)
        expected = expected_score_loss(win + draw / 2, test.points)
        fitted[phase] = (three_way, params)
        print(f"  model, phase {phase:<12}      {three_way:.4f}   {expected:.4f}")

    phase = min(("material", "move number"), key=lambda name: fitted[name][0])
    params = fitted[phase][1]
    terms = len(params) // 2
    low, high = PHASE_RANGES[phase]
    grid = np.linspace(low / high, 1, 100)
    shift = np.polynomial.polynomial.polyval(grid, params[:terms] * 100)
    scale = np.polynomial.polynomial.polyval(grid, params[terms:] * 100)
    print(f"\nchosen phase: {phase}; over its range shift {shift.min():.1f} to {shift.max():.1f} "
          f"cp, scale {scale.min():.1f} to {scale.max():.1f} cp")
    print(f"for src/wdl_model.hpp (the phase is the {phase}):")
    print(f"inline constexpr i32 WDL_PHASE_MIN = {low};")
    print(f"inline constexpr i32 WDL_PHASE_MAX = {high};")
    print(cpp_array("WDL_SHIFT", params[:terms], args.degree))
    print(cpp_array("WDL_SCALE", params[terms:], args.degree))
    return 0


if __name__ == "__main__":
    sys.exit(main())
