"""The board rules against python-chess on positions reached by random games.

Every position is written with its en-passant square after each double push (whether or not a
capture is possible), the games lean towards pawn moves so that promotions and under-promotions
are frequent, and some games start from promotion-rich positions. For each position the engine
must accept the FEN, list the same legal moves in its generation order, and count the same
perft(3); positions with more than 34 legal moves are counted to depth 2 to bound the oracle's time.
"""

import random

import chess
import pytest

import kestrovane_engine as k

SEED = 20240611
GAMES = 70
MAX_PLIES = 160
SAMPLE_EVERY = 9
PERFT3_MAX_MOVES = 34

STARTS = [
    chess.STARTING_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    # Promotion-rich: pawns one or two steps from promoting, pieces to capture on the last ranks.
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1",
    "7k/PPPP4/8/8/8/8/4pppp/K7 w - - 0 1",
    "1r2k1r1/P1P3P1/8/8/8/8/pp5p/1R2K1R1 b - - 0 1",
]

# Generation order: king steps; pawns by square (push or promotions, double push, captures by
# target, en passant); knights; bishops; rooks; queens; castling king side, then queen side.
KIND_GROUP = {chess.KING: 0, chess.PAWN: 1, chess.KNIGHT: 2, chess.BISHOP: 3, chess.ROOK: 4,
              chess.QUEEN: 5}  # fmt: skip
PROMOTION_ORDER = {None: 0, chess.QUEEN: 0, chess.ROOK: 1, chess.BISHOP: 2, chess.KNIGHT: 3}


def generation_key(board, move):
    if board.is_castling(move):
        return (6, 0 if chess.square_file(move.to_square) == 6 else 1)
    kind = board.piece_type_at(move.from_square)
    step = 0
    if kind == chess.PAWN:
        if board.is_en_passant(move):
            step = 3
        elif board.is_capture(move):
            step = 2
        elif abs(move.to_square - move.from_square) == 16:
            step = 1
    promotion = PROMOTION_ORDER[move.promotion]
    return (KIND_GROUP[kind], move.from_square, step, move.to_square, promotion)


def choose(rng, board):
    moves = list(board.legal_moves)
    promotions = [m for m in moves if m.promotion]
    pawn_moves = [m for m in moves if board.piece_type_at(m.from_square) == chess.PAWN]
    if promotions and rng.random() < 0.7:
        return rng.choice(promotions)
    if pawn_moves and rng.random() < 0.5:
        return rng.choice(pawn_moves)
    return rng.choice(moves)


def random_positions():
    """(id, fen, board) for positions sampled from seeded random games: every few plies, and
    after every double push, and whenever a promotion is legal."""
    rng = random.Random(SEED)
    positions = []
    for game in range(GAMES):
        board = chess.Board(STARTS[game % len(STARTS)])
        for ply in range(MAX_PLIES):
            if board.is_game_over(claim_draw=False):
                break
            if (
                ply % SAMPLE_EVERY == game % SAMPLE_EVERY
                or board.ep_square is not None
                or any(m.promotion for m in board.legal_moves)
            ):
                fen = board.fen(en_passant="fen")
                positions.append((f"game{game}-ply{ply}", fen, board.copy()))
            board.push(choose(rng, board))
        positions.append((f"game{game}-end", board.fen(en_passant="fen"), board.copy()))
    return positions


POSITIONS = random_positions()


def perft_depth(board):
    return 3 if board.legal_moves.count() <= PERFT3_MAX_MOVES else 2


def oracle_perft(board, depth):
    if depth == 1:
        return board.legal_moves.count()
    leaves = 0
    for move in board.legal_moves:
        board.push(move)
        leaves += oracle_perft(board, depth - 1)
        board.pop()
    return leaves


def test_the_sample_is_large_and_rich():
    boards = [board for _, _, board in POSITIONS]
    assert sum(perft_depth(b) == 3 for b in boards) >= 1000
    assert sum(any(m.promotion for m in b.legal_moves) for b in boards) >= 400
    assert sum(b.ep_square is not None for b in boards) >= 120
    assert sum(any(b.is_en_passant(m) for m in b.legal_moves) for b in boards) >= 20
    assert sum(any(b.is_castling(m) for m in b.legal_moves) for b in boards) >= 60
    assert sum(b.is_check() for b in boards) >= 60


@pytest.mark.parametrize("fen, board", [p[1:] for p in POSITIONS], ids=[p[0] for p in POSITIONS])
def test_moves_and_perft_agree_with_python_chess(fen, board):
    moves = k.legal_moves(fen)
    expected = sorted(board.legal_moves, key=lambda m: generation_key(board, m))
    assert set(moves) == {m.uci() for m in expected}
    assert moves == [m.uci() for m in expected]
    depth = perft_depth(board)
    assert k.perft(fen, depth) == oracle_perft(board, depth)
