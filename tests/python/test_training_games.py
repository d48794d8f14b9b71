"""play_training_games: a unit of self-play games is fixed by its arguments, composes from its
games, and keeps only the positions the filters allow, read back from the bytes with
python-chess as the oracle; the classical evaluation's units are the bytes they were before the
network played."""

import hashlib
import struct

import chess
import pytest

import kestrovane_engine as k

RECORD = struct.Struct("<Q16shBBHH")
# Kinds in nibble order: pawn, knight, bishop, rook, queen, king.
KINDS = [chess.PAWN, chess.KNIGHT, chess.BISHOP, chess.ROOK, chess.QUEEN, chess.KING]
# The random plies (8 or 9) and the 8 after them are never kept.
FIRST_KEPT_PLY = 8 + 8
TINY = {"nodes": 300}


def decode(record):
    """(board, score_white, result, ply) of one 32-byte record, by the layout alone."""
    occupied, nibbles, score, result, side, ply, padding = RECORD.unpack(record)
    assert padding == 0 and result in (0, 1, 2) and side in (0, 1)
    board = chess.Board(None)
    board.turn = chess.WHITE if side == 0 else chess.BLACK
    squares = [square for square in chess.SQUARES if occupied >> square & 1]
    for n, square in enumerate(squares):
        nibble = nibbles[n // 2] >> (4 * (n % 2)) & 0xF
        board.set_piece_at(square, chess.Piece(KINDS[nibble & 7], nibble < 8))
    assert all(nibbles[n // 2] >> (4 * (n % 2)) & 0xF == 0 for n in range(len(squares), 32))
    # Records hold no castling rights: every right whose king and rook stand at home may be one.
    board.castling_rights = chess.BB_CORNERS
    board.castling_rights = board.clean_castling_rights()
    return board, score, result, ply


def records_of(data):
    assert len(data) % 32 == 0
    return [decode(data[i:i + 32]) for i in range(0, len(data), 32)]


def connecting_move(before, after):
    """The legal move of `before` that leads to `after`'s pieces and side, or None."""
    for move in before.legal_moves:
        board = before.copy(stack=False)
        board.push(move)
        if board.board_fen() == after.board_fen() and board.turn == after.turn:
            return move
    return None


@pytest.fixture(scope="module")
def games():
    """Six games of one run, each played alone: (records, stats) per game."""
    return [k.play_training_games(7, index, 1, **TINY) for index in range(6)]


def test_the_stats_count_the_records_and_each_game_once(games):
    for data, stats in games:
        assert stats["games"] == 1 and stats["openings"] >= 1
        assert stats["positions"] == len(data) // 32
        assert stats["white_wins"] + stats["draws"] + stats["black_wins"] == 1
        ends = ["checkmate", "stalemate", "repetition", "fifty_moves", "insufficient_material",
                "score_adjudication", "tablebase_adjudication"]
        assert sum(stats[end] for end in ends) == 1
        assert stats["plies"] >= FIRST_KEPT_PLY + stats["positions"] - 1


def test_kept_positions_are_quiet_and_scored_in_centipawns(games):
    checked_moves = 0
    for data, stats in games:
        result = 2 if stats["white_wins"] else 0 if stats["black_wins"] else 1
        records = records_of(data)
        assert records, "a game kept no position"
        for board, score, record_result, ply in records:
            assert board.is_valid(), board.fen()
            assert not board.is_check(), board.fen()
            assert abs(score) < k.TB_WIN_THRESHOLD
            assert record_result == result
            assert ply >= FIRST_KEPT_PLY
        # Two records of neighbouring plies hold a position and its successor: the move between
        # them, the best move of the first, is neither a capture nor a promotion.
        for (before, _, _, ply), (after, _, _, next_ply) in zip(records, records[1:]):
            assert next_ply > ply
            if next_ply == ply + 1:
                move = connecting_move(before, after)
                assert move is not None, (before.fen(), after.fen())
                assert not before.is_capture(move) and move.promotion is None
                checked_moves += 1
    assert checked_moves > 100


def test_a_unit_is_its_games_in_order_and_repeats(games):
    data, stats = k.play_training_games(7, 2, 3, **TINY)
    assert data == b"".join(games[index][0] for index in range(2, 5))
    assert stats["games"] == 3
    assert stats["plies"] == sum(games[index][1]["plies"] for index in range(2, 5))
    assert k.play_training_games(7, 2, 3, **TINY) == (data, stats)


@pytest.mark.parametrize(
    "changed",
    [{"seed": 8}, {"first_game": 1}, {"nodes": 400}, {"max_nodes": 300}, {"random_plies": 9},
     {"evaluation": "classical"}],
    ids=lambda changed: next(iter(changed)),
)
def test_every_setting_makes_its_own_games(games, changed):
    # The whole unit of six games: a setting may leave one game as it was (a lower hard cap
    # changes only the games whose searches reach it).
    arguments = {"seed": 7, "first_game": 0, "games": len(games), **TINY, **changed}
    seed, first, count = arguments.pop("seed"), arguments.pop("first_game"), arguments.pop("games")
    unit = b"".join(data for data, _ in games)
    assert k.play_training_games(seed, first, count, **arguments)[0] != unit


def test_the_hard_cap_is_never_below_the_budget():
    capped = k.play_training_games(7, 0, 1, nodes=300, max_nodes=1)
    assert capped == k.play_training_games(7, 0, 1, nodes=300, max_nodes=300)


# Units of the classical evaluation as they were played before the network could play them: a
# run made then resumes with the same bytes (its run.json names no evaluation).
CLASSICAL_UNITS = [
    ((7, 0, 2), {"nodes": 2000}, 151,
     "70d81759a6fbe8b89444dde522456fe40a7df97b62622c24031afb8a347c3307"),
    ((7, 5, 1), {"nodes": 5000, "random_plies": 10}, 93,
     "6a4f83255834658e032ec401355c0e22b2b701b1bb5cc8188c278c230b4090b7"),
]


@pytest.mark.parametrize("arguments, settings, positions, sha256", CLASSICAL_UNITS,
                         ids=["two-games", "one-game-ten-plies"])
def test_a_classical_unit_keeps_its_bytes(arguments, settings, positions, sha256):
    data, stats = k.play_training_games(*arguments, **settings, evaluation="classical")
    assert (stats["positions"], len(data) // 32) == (positions, positions)
    assert hashlib.sha256(data).hexdigest() == sha256


def test_the_network_plays_its_own_games_the_same_each_time(games):
    again = k.play_training_games(7, 0, 1, **TINY, evaluation="network")
    assert again == games[0]
    assert again == k.play_training_games(7, 0, 1, **TINY, evaluation="network")
    assert again[0] != k.play_training_games(7, 0, 1, **TINY, evaluation="classical")[0]
