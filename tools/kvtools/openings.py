"""Positions to start games or probes from, drawn at random and the same for the same seed."""

import random

import chess

import kestrovane_engine as engine

# A drawn opening is kept when neither side is more than this many centipawns better.
BALANCED_CP = 60
PIECES = {"K": chess.KING, "Q": chess.QUEEN, "R": chess.ROOK, "B": chess.BISHOP,
          "N": chess.KNIGHT, "P": chess.PAWN}


def balanced(fen: str, depth: int) -> bool:
    """Whether a search of `fen` to `depth` from an empty table finds neither side more than
    BALANCED_CP better."""
    engine.reset()
    _, score, _, _ = engine.search_depth(fen, depth)
    return abs(score) <= BALANCED_CP


def random_openings(count: int, seed: int, plies: int = 8, depth: int = 8) -> list[str]:
    """`count` balanced positions after `plies` random legal moves, balanced by a search to
    `depth`."""
    rng = random.Random(seed)
    found: list[str] = []
    while len(found) < count:
        board = chess.Board()
        for _ in range(plies):
            board.push(rng.choice(list(board.legal_moves)))
            if board.is_game_over():
                break
        if board.is_game_over():
            continue
        if balanced(board.fen(), depth):
            found.append(board.fen())
    return found


def endgame_openings(count: int, seed: int, depth: int = 8) -> list[str]:
    """`count` balanced endings of a piece and a few pawns a side."""
    rng = random.Random(seed)
    found: list[str] = []
    while len(found) < count:
        board = chess.Board(None)
        pawns = rng.randint(1, 3)
        for color in (chess.WHITE, chess.BLACK):
            kinds = [chess.KING, rng.choice([chess.ROOK, chess.BISHOP, chess.KNIGHT])]
            kinds += [chess.PAWN] * max(1, pawns + rng.randint(-1, 0))
            for kind in kinds:
                empty = [square for square in chess.SQUARES if board.piece_at(square) is None
                         and (kind != chess.PAWN or chess.square_rank(square) not in (0, 7))]
                board.set_piece_at(rng.choice(empty), chess.Piece(kind, color))
        board.turn = rng.choice([chess.WHITE, chess.BLACK])
        if not board.is_valid() or board.is_check() or board.is_game_over():
            continue
        if balanced(board.fen(), depth):
            found.append(board.fen())
    return found


def chess960_starts(count: int, seed: int) -> list[str]:
    """`count` Chess960 starting positions drawn at random from the 960."""
    rng = random.Random(seed)
    return [chess.Board.from_chess960_pos(rng.randrange(960)).fen() for _ in range(count)]


def random_placement(rng: random.Random, name: str) -> chess.Board:
    """The pieces of the tablebase `name` (as KRvK) on random squares, either side to move: one
    try, legal or not."""
    white, black = name.split("v")
    board = chess.Board(None)
    squares = rng.sample(range(64), len(white) + len(black))
    for color, part in ((chess.WHITE, white), (chess.BLACK, black)):
        for letter in part:
            board.set_piece_at(squares.pop(), chess.Piece(PIECES[letter], color))
    board.turn = rng.choice([chess.WHITE, chess.BLACK])
    return board
