"""The loss curves of a training run: loss.csv of kestrovane-train's output directory drawn as
loss.png beside it, the training and held-out losses per epoch.

    python tools/plot_loss.py OUT [--output FILE]
"""

from __future__ import annotations

import argparse
import csv
import math
from dataclasses import dataclass
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only: no display is needed or wanted

from matplotlib.figure import Figure  # noqa: E402


@dataclass
class History:
    """The figures of each epoch; epoch 0 is the untrained network, with no training loss."""

    epochs: list[int]
    train: list[float]
    heldout: list[float]


def read_history(path: Path) -> History:
    """The epochs of a loss.csv as the trainer writes it."""
    history = History([], [], [])
    with path.open(newline="") as stream:
        for row in csv.DictReader(stream):
            history.epochs.append(int(row["epoch"]))
            history.train.append(float(row["train_loss"]) if row["train_loss"] else math.nan)
            history.heldout.append(float(row["heldout_loss"]))
    return history


def plot(history: History) -> Figure:
    """Both losses against the epoch, on a logarithmic scale, where the late epochs' small
    changes still show."""
    figure = Figure(figsize=(7, 4.5), dpi=100)
    axes = figure.subplots()
    trained = [i for i, loss in enumerate(history.train) if not math.isnan(loss)]
    axes.plot([history.epochs[i] for i in trained], [history.train[i] for i in trained],
              label="training", marker=".")
    axes.plot(history.epochs, history.heldout, label="held out", marker=".")
    axes.set_yscale("log")
    axes.set_xlabel("epoch")
    axes.set_ylabel("mean squared error")
    axes.set_title("kestrovane-train: loss per epoch")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    return figure


def main() -> None:
    parser = argparse.ArgumentParser(description="Draw a training run's loss.csv as loss.png.")
    parser.add_argument("out", type=Path, help="the trainer's output directory")
    parser.add_argument("--output", type=Path, help="the image (default: OUT/loss.png)")
    args = parser.parse_args()
    output = args.output or args.out / "loss.png"
    plot(read_history(args.out / "loss.csv")).savefig(output)
    print(output)


if __name__ == "__main__":
    main()
