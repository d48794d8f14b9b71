"""The SAN writer of plain FEN lines against python-chess, the oracle it replaces on the fast
path: every legal move of many positions, and the lines it must leave to python-chess."""

import dataclasses
import random

import chess
import pytest

import kestrovane_engine as engine
from kestrovane_analysis import Format, Job, Kind, Unit
from kestrovane_analysis.notation import in_check, read_plain_fen, san
from kestrovane_analysis.work import perform_batch


def random_boards(games, seed):
    """Every position of seeded random games, long enough to reach promotions and mates."""
    rng = random.Random(seed)
    for _ in range(games):
        board = chess.Board()
        for _ in range(rng.randrange(20, 160)):
            moves = list(board.legal_moves)
            if not moves:
                break
            yield board.copy(stack=False)
            board.push(rng.choice(moves))
        yield board.copy(stack=False)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_every_legal_move_has_python_chess_san(seed):
    for board in random_boards(15, seed):
        plain = read_plain_fen(board.fen())
        assert plain is not None
        assert in_check(plain) == board.is_check(), board.fen()
        for move in board.legal_moves:
            assert san(plain, move.uci()) == board.san(move), (board.fen(), move.uci())


@pytest.mark.parametrize(
    "fen, move, expected",
    [
        ("7k/8/6K1/8/8/8/8/R7 w - - 0 1", "a1a8", "Ra8#"),
        ("6k1/5ppp/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O"),
        ("5k2/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", "O-O-O"),
        ("r3k3/8/8/8/8/8/8/3K4 b q - 0 1", "e8c8", "O-O-O+"),
        # A double step that checks: taking it en passant is the only escape, or there is none.
        ("8/8/2bbp3/2pkp3/2p2p2/3P4/1B2P3/7K w - - 0 1", "e2e4", "e4+"),
        ("8/8/2bbp3/2pkp3/2p5/3P4/1B2P3/7K w - - 0 1", "e2e4", "e4#"),
        ("7k/8/8/3pP3/8/8/8/7K w - d6 0 1", "e5d6", "exd6"),
        # En passant that uncovers a check along the rank.
        ("8/8/8/k2pP2R/8/8/8/7K w - d6 0 1", "e5d6", "exd6+"),
        ("3r4/2P1k3/8/8/8/8/8/4K3 w - - 0 1", "c7d8q", "cxd8=Q+"),
        ("8/2P1k3/8/8/8/8/8/4K3 w - - 0 1", "c7c8n", "c8=N+"),
        ("k7/8/8/8/8/8/8/N3N1K1 w - - 0 1", "a1c2", "Nac2"),
        ("k7/8/8/N7/8/8/8/N5K1 w - - 0 1", "a1b3", "N1b3"),
        ("7k/8/8/8/Q1Q5/8/Q7/6K1 w - - 0 1", "a4b3", "Qa4b3"),
        ("7k/8/8/8/8/8/8/R4RK1 w - - 0 1", "f1b1", "Rfb1"),
    ],
)
def test_san_of_special_moves(fen, move, expected):
    board = chess.Board(fen)
    assert board.san(chess.Move.from_uci(move)) == expected  # the case shows what it claims
    plain = read_plain_fen(fen)
    assert plain is not None
    assert san(plain, move) == expected


@pytest.mark.parametrize(
    "line",
    [
        "4k3/8/8/8/8/8/8/44 w - - 0 1",  # two digits in a row
        "4k3/8/8/8/8/8/8/4K2 w - - 0 1",  # a short rank
        "4k3/8/8/8/8/8/8/4K4 w - - 0 1",  # a long rank
        "4k3/8/8/8/8/8/4K3 w - - 0 1",  # seven ranks
        "4k3/8/8/8/8/8/8/4K3  w - - 0 1",  # two spaces
        "4k3/8/8/8/8/8/8/4K3 w - - 0",  # five fields
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1 id \"a\";",  # EPD opcodes
        "4k3/8/8/8/8/8/8/4K3 x - - 0 1",
        "4k3/8/8/8/8/8/8/4K3 w HAha - 0 1",  # other castling letters
        "4k3/8/8/8/8/8/8/4K3 w - e4 0 1",
        "4k3/8/8/8/8/8/8/4K3 w - - -1 1",
        "4k3/8/8/8/8/8/8/4K3 w - - ² 1",
    ],
)
def test_lines_other_than_plain_fens_are_left_to_python_chess(line):
    assert read_plain_fen(line) is None


@pytest.mark.parametrize(
    "line",
    ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "r3k2r/8/8/8/8/8/8/R3K2R b Qk e3 100 007",
     "8/8/8/8/8/8/8/8 w - - 0 0"],
)
def test_plain_fens_read_as_python_chess_reads_them(line):
    plain = read_plain_fen(line)
    board = chess.Board(line)
    assert plain is not None
    assert plain.white == board.turn
    assert plain.board == [piece.symbol() if (piece := board.piece_at(square)) else "."
                           for square in chess.SQUARES]


def test_plain_and_python_chess_paths_give_the_same_analyses():
    # EPD output reads every line with python-chess; JSON Lines takes plain FENs the fast way.
    lines = [board.fen() for board in random_boards(6, 9)]
    lines += ["7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1",
              "8/8/8/8/8/8/8/8 w - - 0 1", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"]
    units = [Unit(i, i + 1, Kind.POSITION, line) for i, line in enumerate(lines)]
    engine.init()

    def analyses(fmt):
        return [dataclasses.replace(analysis, time=0.0)
                for outcome in perform_batch(units, Job(depth=2, format=fmt))
                for analysis in outcome.analyses]

    assert analyses(Format.JSONL) == analyses(Format.EPD)
