"""The loss plot of tools/plot_loss.py: it reads the trainer's CSV as written, draws both curves
with their values, and writes a PNG."""

import math
from pathlib import Path

from plot_loss import History, plot, read_history

CSV = """epoch,train_loss,heldout_loss,heldout_score_loss,heldout_result_loss,lr,seconds,positions_per_second
0,,0.125,0.1,0.2,0,0.000,0
1,0.05,0.0625,0.05,0.15,0.001,1.500,1000
2,0.04,0.05,0.04,0.14,0.0001,1.400,1100
"""


def test_the_csv_is_read_column_by_column(tmp_path: Path) -> None:
    (tmp_path / "loss.csv").write_text(CSV)
    history = read_history(tmp_path / "loss.csv")
    assert history.epochs == [0, 1, 2]
    assert math.isnan(history.train[0]) and history.train[1:] == [0.05, 0.04]
    assert history.heldout == [0.125, 0.0625, 0.05]


def test_both_curves_are_drawn_with_their_values() -> None:
    history = History([0, 1, 2], [math.nan, 0.05, 0.04], [0.125, 0.0625, 0.05])
    lines = {line.get_label(): line for line in plot(history).axes[0].get_lines()}
    assert list(lines["training"].get_xdata()) == [1, 2]
    assert list(lines["training"].get_ydata()) == [0.05, 0.04]
    assert list(lines["held out"].get_xdata()) == [0, 1, 2]
    assert list(lines["held out"].get_ydata()) == [0.125, 0.0625, 0.05]


def test_the_image_is_a_png(tmp_path: Path) -> None:
    (tmp_path / "loss.csv").write_text(CSV)
    plot(read_history(tmp_path / "loss.csv")).savefig(tmp_path / "loss.png")
    assert (tmp_path / "loss.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
