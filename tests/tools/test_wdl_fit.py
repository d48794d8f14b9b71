"""The chances model's fit of tools/wdl_fit.py: it recovers a model it sampled games from, chooses
the phase the games were made with, and refuses a fit whose optimiser failed or whose chances are
no chances."""

import numpy as np
import pytest

from wdl_fit import FitFailed, Positions, chances, choose_phase, fit, phase_of, split

# Shift 60 + 40u cp and scale 120 - 30u cp, in pawns, lowest power first.
MODEL = np.array([0.6, 0.4, 1.2, -0.3])
POSITIONS = 20_000


def sampled(phase: str, seed: int = 1) -> Positions:
    """Positions over 200 games whose results are drawn from MODEL with u from `phase`."""
    rng = np.random.default_rng(seed)
    positions = Positions(game=np.arange(POSITIONS) % 200.0,
                          cp=rng.normal(0, 300, POSITIONS),
                          material=rng.uniform(6, 78, POSITIONS),
                          fullmove=rng.uniform(5, 100, POSITIONS),
                          points=np.zeros(POSITIONS))
    win, draw, _ = chances(MODEL, positions.cp, phase_of(positions, phase))
    draw_of = rng.random(POSITIONS)
    positions.points = np.where(draw_of < win, 1.0, np.where(draw_of < win + draw, 0.5, 0.0))
    return positions


def known(points: np.ndarray) -> Positions:
    """Positions at evenly spread scores and phases with the given results."""
    count = len(points)
    return Positions(game=np.arange(count) % 50.0, cp=np.linspace(-500, 500, count),
                     material=np.linspace(6, 78, count), fullmove=np.full(count, 20.0),
                     points=points)


def test_the_fit_recovers_the_model_its_games_were_drawn_from() -> None:
    params = fit(sampled("material"), "material", degree=1)

    assert params == pytest.approx(MODEL, abs=0.06)


@pytest.mark.parametrize("phase", ["material", "move number"])
def test_the_choice_falls_on_the_phase_the_games_were_made_with(phase: str) -> None:
    train, choice, _ = split(sampled(phase), holdout=5)
    fits = {name: fit(train, name, degree=1) for name in ("material", "move number")}

    assert choose_phase(fits, choice) == phase


def test_the_games_split_by_number_into_training_choice_and_report() -> None:
    positions = sampled("material")

    train, choice, report = split(positions, holdout=5)

    assert set(np.unique(report.game) % 5) == {0}
    assert set(np.unique(choice.game) % 5) == {1}
    assert set(np.unique(train.game) % 5) == {2, 3, 4}
    assert len(train.cp) + len(choice.cp) + len(report.cp) == POSITIONS


def test_a_fit_whose_optimiser_failed_is_refused_with_its_reason() -> None:
    # Every positive score won and every negative lost: no draw, no best scale; the optimiser
    # loses its precision on the way to a zero scale.
    separated = known(np.where(np.linspace(-500, 500, 2000) > 0, 1.0, 0.0))

    with pytest.raises(FitFailed) as refusal:
        fit(separated, "material", degree=1)
    assert str(refusal.value) == ("the fit with phase material did not converge: Desired error "
                                  "not necessarily achieved due to precision loss.")


def test_a_fit_whose_draw_chance_falls_below_zero_is_refused() -> None:
    # Every game won whatever the score: the likelihood rises as the shift falls without end, far
    # below zero, where the model's draw chance is negative.
    with pytest.raises(FitFailed) as refusal:
        fit(known(np.ones(2000)), "none", degree=1)
    assert str(refusal.value).startswith("the fit with phase none has a shift of -")
    assert str(refusal.value).endswith(" cp in the phase's range: a draw chance below zero")
