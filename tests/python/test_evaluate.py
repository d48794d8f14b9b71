"""evaluate_fen: the static score from the side to move's point of view, tempo included."""

import pytest

import kestrovane_engine as k

START_BOARD = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"


@pytest.mark.parametrize(
    "fen, score",
    [
        (f"{START_BOARD} w KQkq - 0 1", 14),
        (f"{START_BOARD} b KQkq - 0 1", 14),
        ("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", -38),
        ("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 119),
        ("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", -91),
    ],
    ids=["start-white", "start-black", "after-e4", "king-and-pawn", "king-and-pawn-black"],
)
def test_scores(fen, score):
    result = k.evaluate_fen(fen)
    assert type(result) is int
    assert result == score


def test_keyword_call():
    assert k.evaluate_fen(fen=f"{START_BOARD} w KQkq - 0 1") == 14


@pytest.mark.parametrize(
    "fen, reason",
    [
        (f"{START_BOARD} x KQkq - 0 1", "bad side to move"),
        ("4k3/8/8/8/8/8/8/8 w - - 0 1", "bad king count"),
    ],
)
def test_bad_fen(fen, reason):
    with pytest.raises(ValueError) as info:
        k.evaluate_fen(fen)
    assert str(info.value) == f"bad fen: {reason}"
