"""legal_moves, perft and evaluate_fen: results, the FEN gate every function passes, keywords."""

from pathlib import Path

import chess
import pytest

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
MATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
STALEMATED = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
EPD = Path(__file__).resolve().parents[1] / "data" / "perft.epd"



def epd_cases():
    cases = []
    for number, line in enumerate(EPD.read_text().splitlines(), start=1):
        fen, *fields = (part.strip() for part in line.split(";"))
        counts = {int(f[1:].split()[0]): int(f.split()[1]) for f in fields if f.startswith("D")}
        cases.append(pytest.param(fen, counts, id=f"line-{number}"))
    return cases


def test_start_position_moves_in_generation_order():
    assert k.legal_moves(START) == [
        "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
        "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3",
    ]  # fmt: skip


@pytest.mark.parametrize("depth, count", [(0, 1), (1, 20), (2, 400), (3, 8902), (4, 197281)])
def test_perft_of_the_start_position(depth, count):
    assert k.perft(START, depth) == count


def test_promotions_carry_their_letters_in_generation_order():
    # King steps first, then the pawn: its push, then its captures by ascending target square.
    assert k.legal_moves("r1r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1") == [
        "e1d1", "e1f1", "e1d2", "e1e2", "e1f2",
        "b7b8q", "b7b8r", "b7b8b", "b7b8n",
        "b7a8q", "b7a8r", "b7a8b", "b7a8n",
        "b7c8q", "b7c8r", "b7c8b", "b7c8n",
    ]  # fmt: skip


def test_castling_and_en_passant_are_written_as_king_and_pawn_moves():
    moves = k.legal_moves("4k3/8/8/3pP3/8/8/8/R3K2R w KQ d6 0 1")
    assert moves[-2:] == ["e1g1", "e1c1"]
    assert "e5d6" in moves


@pytest.mark.parametrize("fen", [MATED, STALEMATED], ids=["checkmate", "stalemate"])
def test_side_without_moves(fen):
    assert k.legal_moves(fen) == []
    assert [k.perft(fen, depth) for depth in range(4)] == [1, 0, 0, 0]


@pytest.mark.parametrize(
    "fen, reason",
    [
        ("", "empty fen"),
        ("   ", "empty fen"),
        ("rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", "fen board overflow"),
        ("8/8/8/8/8/8/8/8/K w - -", "fen board overflow"),
        ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq -", "bad piece 'X'"),
        ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNÉ w KQkq -", "bad piece 'É'"),
        ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "bad side to move"),
        ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white", "bad side to move"),
        ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqX", "bad castling"),
        ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3x", "bad ep"),
        ("8/8/8/8/8/8/8/8 w - -", "bad king count"),
    ],
)
@pytest.mark.parametrize(
    "call",
    [
        lambda fen: k.legal_moves(fen),
        lambda fen: k.perft(fen, 0),
        lambda fen: k.evaluate_fen(fen),
        lambda fen: k.search_depth(fen, 1),
        lambda fen: k.best_move(fen, 10, 10, ["e2e4"]),
    ],
    ids=["legal_moves", "perft-depth-0", "evaluate_fen", "search_depth", "best_move"],
)
def test_every_function_refuses_a_bad_fen(call, fen, reason):
    with pytest.raises(ValueError) as info:
        call(fen)
    assert str(info.value) == f"bad fen: {reason}"


@pytest.mark.parametrize("history", [["e2e5"], ["e2e4", "e2e4"], ["e2e4", " e7e5"], ["E2E4"]])
def test_best_move_refuses_an_illegal_history_move(history):
    with pytest.raises(ValueError) as info:
        k.best_move(START, 10, 10, history)
    assert str(info.value) == f"illegal history move {history[-1]}"


@pytest.mark.parametrize(
    "fen, text",
    [
        ("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8Q"),
        ("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8"),
        ("4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1h1"),
    ],
)
def test_history_moves_match_the_generated_text_exactly(fen, text):
    with pytest.raises(ValueError) as info:
        k.best_move(fen, 10, 10, (text,))
    assert str(info.value) == f"illegal history move {text}"


def test_keyword_calls():
    assert k.legal_moves(fen=START) == k.legal_moves(START)
    assert k.perft(depth=2, fen=START) == 400


@pytest.mark.parametrize("fen, counts", epd_cases())
def test_moves_and_counts_agree_with_an_independent_library(fen, counts):
    moves = k.legal_moves(fen)
    assert sorted(moves) == sorted(move.uci() for move in chess.Board(fen).legal_moves)
    assert len(moves) == k.perft(fen, 1)
    for depth in (1, 2):
        if depth in counts:
            assert k.perft(fen, depth) == counts[depth]
