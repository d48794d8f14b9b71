"""Chess960 through the module's opt-in functions, against python-chess as the oracle
(`chess.Board(fen, chess960=True)`, whose castling moves are the king taking its rook).

Positions with every castling situation (rights partly lost, rooks moved, castling through and
into attacks, king or rook already on its destination) and positions from random play from random
starting positions must give python-chess's legal moves and perft(3); the FEN written after a
game equals python-chess's in both forms; standard chess in Chess960 mode gives the same moves as
standard mode, castling written as king takes rook; the refused castling fields name their
reason; and a game played by the engine against itself ends in a real result.
"""

import random

import chess
import pytest

import kestrovane_engine as k

SEED = 960
RANDOM_GAMES = 24
PERFT_DEPTH = 3


def oracle_perft(board: chess.Board, depth: int) -> int:
    if depth == 1:
        return board.legal_moves.count()
    total = 0
    for move in board.legal_moves:
        board.push(move)
        total += oracle_perft(board, depth - 1)
        board.pop()
    return total


def oracle_moves(board: chess.Board) -> list[str]:
    return sorted(move.uci() for move in board.legal_moves)


CASTLING_POSITIONS = {
    "king_on_destination": "4k3/8/8/8/8/8/8/R5KR w HA - 0 1",
    "rook_on_destination": "4k3/8/8/8/8/8/8/3RK2R w HD - 0 1",
    "king_and_rook_swap": "4k3/8/8/8/8/8/8/5KR1 w G - 0 1",
    "king_on_b_file": "r5kr/8/8/8/8/8/8/RK5R w HAha - 0 1",
    "rook_shields_destination": "4k3/8/8/8/8/8/8/qRK4R w HB - 0 1",
    "through_attack": "4r1k1/8/8/8/8/8/8/RK5R w HA - 0 1",
    "into_attack": "4k1r1/8/8/8/8/8/8/1K5R w H - 0 1",
    "rook_path_blocked": "4k3/8/8/8/8/8/8/RN4KR w HA - 0 1",
    "king_path_blocked": "4k3/8/8/8/8/8/8/R1K1B2R w HA - 0 1",
    "partly_lost_rights": "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w Hf - 2 9",
    "inner_rooks": "1r2k1r1/8/8/8/8/8/8/RR2K1RR w GBg - 0 1",
    "in_check": "2r1k3/8/8/8/8/8/8/R1K4R w HA - 0 1",
    "black_to_castle": "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R b HAha - 0 1",
}


@pytest.mark.parametrize("fen", CASTLING_POSITIONS.values(), ids=CASTLING_POSITIONS.keys())
def test_castling_positions_against_python_chess(fen):
    board = chess.Board(fen, chess960=True)
    assert sorted(k.chess960_legal_moves(fen)) == oracle_moves(board)
    assert k.chess960_perft(fen, PERFT_DEPTH) == oracle_perft(board, PERFT_DEPTH)


def random_play_positions() -> list[str]:
    """Positions after 4 to 60 random plies from random starting positions, in X-FEN, and only
    those where some castling right is still held."""
    rng = random.Random(SEED)
    positions = []
    while len(positions) < RANDOM_GAMES:
        board = chess.Board.from_chess960_pos(rng.randrange(960))
        for _ in range(rng.randrange(4, 60)):
            moves = list(board.legal_moves)
            if not moves:
                break
            # Castling whenever it can, so that games reach positions after it too.
            castles = [m for m in moves if board.is_castling(m)]
            board.push(rng.choice(castles) if castles and rng.random() < 0.5 else rng.choice(moves))
        if board.castling_rights and not board.is_game_over():
            positions.append(board.fen())
    return positions


@pytest.mark.parametrize("fen", random_play_positions())
def test_random_play_against_python_chess(fen):
    board = chess.Board(fen, chess960=True)
    for text in (fen, board.fen(shredder=True)):
        assert sorted(k.chess960_legal_moves(text)) == oracle_moves(board)
    assert k.chess960_perft(fen, PERFT_DEPTH) == oracle_perft(board, PERFT_DEPTH)


@pytest.mark.parametrize("start", [0, 518, 959, 123])
def test_fen_after_a_game_equals_python_chess(start):
    rng = random.Random(start)
    board = chess.Board.from_chess960_pos(start)
    root = board.fen()
    played = []
    for _ in range(80):
        moves = list(board.legal_moves)
        if not moves:
            break
        castles = [m for m in moves if board.is_castling(m)]
        move = rng.choice(castles) if castles else rng.choice(moves)
        board.push(move)
        played.append(move.uci())
        # The engine writes the en-passant square after every double push, as FEN does.
        assert k.chess960_fen(root, played) == board.fen(en_passant="fen")
        assert k.chess960_fen(root, played, shredder=True) == board.fen(shredder=True,
                                                                          en_passant="fen")


STANDARD_POSITIONS = [
    chess.STARTING_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1",
]
KING_TAKES_ROOK = {"e1g1": "e1h1", "e1c1": "e1a1", "e8g8": "e8h8", "e8c8": "e8a8"}


@pytest.mark.parametrize("fen", STANDARD_POSITIONS)
def test_standard_chess_in_chess960_mode(fen):
    board = chess.Board(fen)
    standard = k.legal_moves(fen)
    castling = {m.uci() for m in board.legal_moves if board.is_castling(m)}
    expected = [KING_TAKES_ROOK[m] if m in castling else m for m in standard]
    assert k.chess960_legal_moves(fen) == expected
    assert k.chess960_perft(fen, 3) == k.perft(fen, 3)
    assert k.chess960_fen(fen) == board.fen()


@pytest.mark.parametrize(
    "fen, reason",
    [
        ("r3k2r/8/8/8/8/8/8/R3K2R w KQkqX - 0 1", "bad castling"),
        ("4k3/8/8/8/8/8/8/R3K3 w K - 0 1", "castling 'K' names no rook on the home rank"),
        ("4k3/8/8/8/8/8/8/R3K2R w G - 0 1", "castling 'G' names no rook on the home rank"),
        ("4k3/8/8/8/8/8/4K3/R6R w A - 0 1", "castling 'A' without a king on the home rank"),
        ("4k3/8/8/8/8/8/8/R3K1RR w HG - 0 1", "castling 'G' names a second rook on one side"),
    ],
)
def test_refused_castling_fields_name_the_reason(fen, reason):
    for call in (k.chess960_legal_moves, lambda f: k.chess960_perft(f, 1), k.chess960_fen):
        with pytest.raises(ValueError) as info:
            call(fen)
        assert str(info.value) == f"bad fen: {reason}"


def test_specified_functions_keep_standard_castling():
    with pytest.raises(ValueError, match="^bad fen: bad castling$"):
        k.legal_moves("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1")
    with pytest.raises(ValueError, match="^bad fen: bad castling$"):
        k.perft("4k3/8/8/8/8/8/8/R3K2R w A - 0 1", 1)


def test_each_notation_in_its_own_functions():
    fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"
    assert k.chess960_fen(fen, ["e1h1"]) == "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"
    with pytest.raises(ValueError, match="^illegal history move e1g1$"):
        k.chess960_fen(fen, ["e1g1"])
    with pytest.raises(ValueError, match="^illegal history move e1h1$"):
        k.search_line(fen, 10, 10, ["e1h1"])


def test_argument_errors():
    fen = chess.STARTING_FEN
    with pytest.raises(TypeError, match="^argument 'shredder': 'int' object cannot be converted "
                                        "to 'bool'$"):
        k.chess960_fen(fen, [], 1)
    with pytest.raises(TypeError, match="^chess960_perft\\(\\) missing 1 required positional "
                                        "argument: 'depth'$"):
        k.chess960_perft(fen)
    with pytest.raises(TypeError, match="^argument 'fen': "):
        k.chess960_legal_moves(b"fen")


def test_search_finds_a_mate_by_castling():
    # The king stays on g1 and the rook lands on f1, checking the boxed-in king on f8.
    fen = "4rkr1/4p1p1/8/8/8/8/8/6KR w H - 0 1"
    k.reset()
    move, score, _, _, pv = k.chess960_search_line(fen, 1000, 1000, max_depth=3)
    assert (move, score, pv) == ("g1h1", 29999, ["g1h1"])
    assert chess.Board(k.chess960_fen(fen, [move]), chess960=True).is_checkmate()


def test_engine_plays_a_chess960_game_to_a_result():
    board = chess.Board.from_chess960_pos(SEED % 960)
    root = board.fen()
    played: list[str] = []
    k.reset()
    while not board.is_game_over(claim_draw=True) and len(played) < 300:
        move, _, _, _, _ = k.chess960_search_line(root, 20, 20, played, max_depth=3)
        assert chess.Move.from_uci(move) in board.legal_moves, (move, board.fen())
        board.push_uci(move)
        played.append(move)
    assert board.outcome(claim_draw=True) is not None, f"no result in {len(played)} plies"
    assert k.chess960_fen(root, played) == board.fen(en_passant="fen")
