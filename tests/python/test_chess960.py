"""Chess960 through the module: the namespace kestrovane_engine.chess960 and the `chess960`
keyword, against python-chess as the oracle (`chess.Board(fen, chess960=True)`, whose castling
moves are the king taking its rook) and the published counts of the 960 starting positions.

Every position of tests/data/chess960.perft gives its counts to depth 3 and python-chess's legal
moves; positions with every castling situation (rights partly lost, rooks moved, castling through
and into attacks, king or rook already on its destination) and positions from random play from
random starting positions give python-chess's legal moves and perft(3); the FEN written after a
game equals python-chess's in both forms; standard chess in Chess960 mode gives the same moves
and searches as standard mode, castling written as king takes rook; the keyword and the namespace
read what standard mode refuses and fail as the standard functions do; the refused castling
fields name their reason; and a game played by the engine against itself ends in a real result.
"""

import random
from pathlib import Path

import chess
import pytest

import kestrovane_engine as k
from kestrovane_engine import chess960

PERFT_FILE = Path(__file__).resolve().parents[1] / "data" / "chess960.perft"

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


def published_counts() -> list[tuple[str, dict[int, int]]]:
    """Each position of the file with its perft counts by depth."""
    positions: list[tuple[str, dict[int, int]]] = []
    for line in PERFT_FILE.read_text().splitlines():
        if line.startswith("epd "):
            positions.append((line[4:], {}))
        elif line.startswith("perft "):
            _, depth, count = line.split()
            positions[-1][1][int(depth)] = int(count)
    return positions


def test_every_starting_position_gives_its_published_counts_and_python_chess_moves():
    positions = published_counts()
    assert len(positions) == 960
    for fen, counts in positions:
        board = chess.Board(fen, chess960=True)
        assert sorted(chess960.legal_moves(fen)) == oracle_moves(board), fen
        assert chess960.perft(fen, 3) == counts[3], fen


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
    assert sorted(chess960.legal_moves(fen)) == oracle_moves(board)
    assert chess960.perft(fen, PERFT_DEPTH) == oracle_perft(board, PERFT_DEPTH)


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
        assert sorted(chess960.legal_moves(text)) == oracle_moves(board)
    assert chess960.perft(fen, PERFT_DEPTH) == oracle_perft(board, PERFT_DEPTH)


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
        assert k.fen_after(root, played, chess960=True) == board.fen(en_passant="fen")
        assert k.fen_after(root, played, chess960=True, shredder=True) == board.fen(
            shredder=True, en_passant="fen")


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

    def in_chess960(moves):
        return [KING_TAKES_ROOK[m] if m in castling else m for m in moves]

    assert chess960.legal_moves(fen) == in_chess960(standard)
    assert chess960.perft(fen, 3) == k.perft(fen, 3)
    assert k.fen_after(fen, chess960=True) == k.fen_after(fen) == board.fen()
    k.reset()
    move, *found, pv = k.search_line(fen, k.NO_LIMIT, k.NO_LIMIT, [], 5)
    k.reset()
    assert k.search_line(fen, k.NO_LIMIT, k.NO_LIMIT, [], 5, chess960=True) == (
        *in_chess960([move]), *found, in_chess960(pv))


@pytest.mark.parametrize("fen", [STANDARD_POSITIONS[1], CASTLING_POSITIONS["partly_lost_rights"],
                                 CASTLING_POSITIONS["black_to_castle"]])
def test_the_namespace_and_the_keyword_search_alike(fen):
    classical = {"chess960": True, "evaluation": "classical"}
    k.reset()
    found = chess960.search_depth(fen, 5)
    k.reset()
    assert k.search_line(fen, k.NO_LIMIT, k.NO_LIMIT, [], 5, **classical)[:4] == found
    k.reset()
    assert k.search_timed(fen, k.NO_LIMIT, k.NO_LIMIT, [], 5, **classical) == found
    k.reset()
    assert chess960.best_move(fen, k.NO_LIMIT, k.NO_LIMIT, max_depth=5) == found[0]
    k.reset()
    assert k.play_move(fen, k.NO_LIMIT, k.NO_LIMIT, [], 5, **classical) == found[0]


# A mate by castling: the king stays on g1 and the rook lands on f1, checking the boxed-in king.
CASTLING_MATE = "4rkr1/4p1p1/8/8/8/8/8/6KR w H - 0 1"
MOVE_WRITERS = {
    "best_move": lambda: chess960.best_move(CASTLING_MATE, 1000, 1000, max_depth=3),
    "search_depth": lambda: chess960.search_depth(CASTLING_MATE, 3)[0],
    "search_timed": lambda: k.search_timed(CASTLING_MATE, 1000, 1000, [], 3, chess960=True)[0],
    "search_line": lambda: k.search_line(CASTLING_MATE, 1000, 1000, [], 3, chess960=True)[4][0],
    "play_move": lambda: k.play_move(CASTLING_MATE, 1000, 1000, [], 3, chess960=True),
    "play_move-weakened": lambda: k.play_move(CASTLING_MATE, 1000, 1000, [], 3, chess960=True,
                                              skill=5, seed=1, root_moves=["g1h1"]),
    "legal_moves": lambda: chess960.legal_moves(CASTLING_MATE)[-1],
}


@pytest.mark.parametrize("write", MOVE_WRITERS.values(), ids=MOVE_WRITERS.keys())
def test_every_move_writer_castles_as_the_king_taking_its_rook(write):
    k.reset()
    assert write() == "g1h1"


# A Chess960-only castling field: standard mode refuses it, the Chess960 forms read it.
SHREDDER = "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"
READERS = {
    "legal_moves": (k.legal_moves, chess960.legal_moves, (SHREDDER,), {}),
    "perft": (k.perft, chess960.perft, (SHREDDER, 2), {}),
    "evaluate_fen": (k.evaluate_fen, chess960.evaluate_fen, (SHREDDER,), {}),
    "search_depth": (k.search_depth, chess960.search_depth, (SHREDDER, 2), {}),
    "best_move": (k.best_move, chess960.best_move, (SHREDDER, 10, 10, [], 2), {}),
    "search_timed": (k.search_timed, k.search_timed, (SHREDDER, 10, 10, [], 2), None),
    "search_line": (k.search_line, k.search_line, (SHREDDER, 10, 10, [], 2), None),
    "play_move": (k.play_move, k.play_move, (SHREDDER, 10, 10, [], 2), None),
    "wdl": (k.wdl, k.wdl, (SHREDDER, 35), None),
    "fen_after": (k.fen_after, k.fen_after, (SHREDDER, ["a2c3"]), None),
}


@pytest.mark.parametrize("standard, in_chess960, args, keywords", READERS.values(),
                         ids=READERS.keys())
def test_a_chess960_castling_field_is_refused_by_standard_mode_and_read_by_chess960(
        standard, in_chess960, args, keywords):
    with pytest.raises(ValueError) as refused:
        standard(*args)
    assert str(refused.value) == "bad fen: bad castling"
    if keywords is None:
        with pytest.raises(ValueError) as refused:
            standard(*args, chess960=False)
        assert str(refused.value) == "bad fen: bad castling"
    in_chess960(*args, **({"chess960": True} if keywords is None else keywords))


@pytest.mark.parametrize("probe", [k.probe_wdl, k.probe_dtz, k.tablebase_moves])
def test_the_tables_refuse_a_chess960_position_for_its_castling_rights_not_its_fen(probe):
    with pytest.raises(ValueError) as refused:
        probe(SHREDDER)
    assert str(refused.value) == "bad fen: bad castling"
    with pytest.raises(LookupError) as refused:
        probe(SHREDDER, chess960=True)
    assert str(refused.value) == "not in the tables: castling rights"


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
    for call in (chess960.legal_moves, lambda f: chess960.perft(f, 1),
                 lambda f: k.fen_after(f, chess960=True)):
        with pytest.raises(ValueError) as info:
            call(fen)
        assert str(info.value) == f"bad fen: {reason}"


def test_the_standard_functions_keep_standard_castling():
    with pytest.raises(ValueError, match="^bad fen: bad castling$"):
        k.legal_moves("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1")
    with pytest.raises(ValueError, match="^bad fen: bad castling$"):
        k.perft("4k3/8/8/8/8/8/8/R3K2R w A - 0 1", 1)


def test_each_notation_in_its_own_functions():
    fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"
    assert k.fen_after(fen, ["e1h1"], chess960=True) == "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"
    assert k.fen_after(fen, ["e1g1"]) == "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"
    with pytest.raises(ValueError) as refused:
        k.fen_after(fen, ["e1g1"], chess960=True)
    assert str(refused.value) == "illegal history move e1g1"
    with pytest.raises(ValueError) as refused:
        k.search_line(fen, 10, 10, ["e1h1"])
    assert str(refused.value) == "illegal history move e1h1"
    with pytest.raises(ValueError) as refused:
        chess960.best_move(fen, 10, 10, ["e1g1"])
    assert str(refused.value) == "illegal history move e1g1"


NOT_A_BOOL = "'int' object cannot be converted to 'bool'"


def failure(call):
    with pytest.raises(Exception) as raised:
        call()
    return type(raised.value), str(raised.value)


# Each Chess960 form fails as its standard function does, word for word.
SAME_FAILURES = {
    "missing": ("perft", (chess.STARTING_FEN,), {}),
    "too-many": ("legal_moves", (chess.STARTING_FEN, 1), {}),
    "unknown-keyword": ("search_depth", (chess.STARTING_FEN, 1), {"chess960": True}),
    "fen-bytes": ("evaluate_fen", (b"fen",), {}),
    "bad-fen": ("best_move", ("x w - -", 1, 1), {}),
    "illegal-history": ("best_move", (chess.STARTING_FEN, 1, 1, ["e2e5"]), {}),
    "no-legal-move": ("best_move", ("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 1, 1), {}),
    "depth-float": ("perft", (chess.STARTING_FEN, 1.5), {}),
}


@pytest.mark.parametrize("name, args, kwargs", SAME_FAILURES.values(), ids=SAME_FAILURES.keys())
def test_the_namespace_fails_as_the_standard_functions_do(name, args, kwargs):
    standard = failure(lambda: getattr(k, name)(*args, **kwargs))
    assert failure(lambda: getattr(chess960, name)(*args, **kwargs)) == standard


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: k.fen_after(chess.STARTING_FEN, [], 1),
         (TypeError, "fen_after() takes from 1 to 2 positional arguments but 3 were given")),
        (lambda: k.fen_after(chess.STARTING_FEN, shredder=1),
         (TypeError, f"argument 'shredder': {NOT_A_BOOL}")),
        (lambda: k.fen_after(chess.STARTING_FEN, chess960=1),
         (TypeError, f"argument 'chess960': {NOT_A_BOOL}")),
        (lambda: k.search_line(chess.STARTING_FEN, 1, 1, chess960=None),
         (TypeError, "argument 'chess960': 'NoneType' object cannot be converted to 'bool'")),
        (lambda: k.play_move(chess.STARTING_FEN, 1, 1, chess960="yes"),
         (TypeError, "argument 'chess960': 'str' object cannot be converted to 'bool'")),
        (lambda: k.wdl(chess.STARTING_FEN, 0, True),
         (TypeError, "wdl() takes 2 positional arguments but 3 were given")),
        (lambda: k.probe_wdl(chess.STARTING_FEN, chess960=0),
         (TypeError, f"argument 'chess960': {NOT_A_BOOL}")),
        (lambda: k.tablebase_moves(chess.STARTING_FEN, chess960=1),
         (TypeError, f"argument 'chess960': {NOT_A_BOOL}")),
        (lambda: chess960.perft(chess.STARTING_FEN),
         (TypeError, "perft() missing 1 required positional argument: 'depth'")),
    ],
)
def test_argument_errors(call, expected):
    assert failure(call) == expected


def test_search_finds_a_mate_by_castling():
    k.reset()
    move, score, _, _, pv = k.search_line(CASTLING_MATE, 1000, 1000, max_depth=3, chess960=True)
    assert (move, score, pv) == ("g1h1", 29999, ["g1h1"])
    assert chess.Board(k.fen_after(CASTLING_MATE, [move], chess960=True),
                       chess960=True).is_checkmate()


def test_engine_plays_a_chess960_game_to_a_result():
    board = chess.Board.from_chess960_pos(SEED % 960)
    root = board.fen()
    played: list[str] = []
    k.reset()
    while not board.is_game_over(claim_draw=True) and len(played) < 300:
        move, _, _, _, _ = k.search_line(root, 20, 20, played, max_depth=3, chess960=True)
        assert chess.Move.from_uci(move) in board.legal_moves, (move, board.fen())
        board.push_uci(move)
        played.append(move)
    assert board.outcome(claim_draw=True) is not None, f"no result in {len(played)} plies"
    assert k.fen_after(root, played, chess960=True) == board.fen(en_passant="fen")
