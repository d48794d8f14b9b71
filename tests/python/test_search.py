"""best_move, search_depth, search_timed, search_line, init and reset: mates and the moves to
them, positions without moves, draws reached through the game's history, reproducibility after
reset, and the time limits."""

import time

import chess
import pytest

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
MATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
STALEMATED = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
BACK_RANK = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"
CORNER = "k7/8/1K6/8/8/8/8/7R w - - 0 1"
BLACK_MATES = "7r/8/8/8/8/1k6/8/K7 b - - 0 1"
LONG = 60_000  # a budget no test reaches: the depth limit ends those searches


def fixed_depth_move(fen, depth, *moves):
    """best_move after reset, ended by its depth limit, so the answer is reproducible."""
    k.reset()
    return k.best_move(fen, LONG, LONG, list(moves), depth)


@pytest.mark.parametrize("depth", [1, 2, 3, 4, 6, 9])
@pytest.mark.parametrize(
    "fen, mate",
    [(BACK_RANK, "a1a8"), (CORNER, "h1h8"), (BLACK_MATES, "h8h1")],
    ids=["back-rank", "corner", "black-mates"],
)
def test_mate_in_one_scores_29999_at_any_depth(fen, mate, depth):
    k.reset()
    assert k.search_depth(fen, depth)[:3] == (mate, 29999, depth)
    assert fixed_depth_move(fen, depth) == mate


@pytest.mark.parametrize(
    "score, moves",
    [
        (29999, 1),
        (29997, 2),
        (29488, 256),  # the last score that is a mate: 512 plies away
        (29487, None),
        (0, None),
        (-29487, None),
        (-29488, -256),
        (-29996, -2),
        (-29998, -1),  # mated after the reply
        (-29999, -1),  # an odd count on the losing side rounds up, as UCI's "score mate" does
        (-30000, 0),  # checkmated now
    ],
)
def test_moves_to_mate_counts_moves_not_plies(score, moves):
    assert k.moves_to_mate(score) == moves


@pytest.mark.parametrize("fen", [MATED, STALEMATED], ids=["checkmate", "stalemate"])
def test_root_without_moves(fen):
    assert k.search_depth(fen, 5) == ("a1a1", 0, 0, 0)
    with pytest.raises(ValueError) as error:
        k.best_move(fen, 100, 100)
    assert str(error.value) == "no legal move"


@pytest.mark.parametrize(
    "depth, reported",
    [(0, 1), (-7, 1), (1, 1), (120, 120), (500, 120), (2**31 - 1, 120)],
)
def test_search_depth_clamps_the_depth(depth, reported):
    # After the mate is found every iteration cuts at once, so even depth 120 is quick.
    k.reset()
    assert k.search_depth(BACK_RANK, depth)[:3] == ("a1a8", 29999, reported)


# Each case: a position, the game that led to it, the moves that only that game makes right, and
# the same position set up directly, where nothing in the past calls for them.
DRAW_CASES = [
    pytest.param(
        # Fifty-move rule: two quiet moves take the clock to 99, so only a pawn move keeps the
        # winning side's game alive.
        "7k/8/8/8/8/8/7P/3QK3 w - - 97 80", ["e1f2", "h8g8"], {"h2h3", "h2h4"},
        "6k1/8/8/8/8/8/5K1P/3Q4 w - - 0 81",
        id="fifty-move-rule",
    ),
    pytest.param(
        # Repetition: a queen down, White steers into the position seen four plies back.
        "7k/8/8/3q4/8/8/8/4K1N1 w - - 0 40", ["g1h3", "h8g8", "h3g1", "g8h8"], {"g1h3"},
        "7k/8/8/3q4/8/8/8/4K1N1 w - - 0 40",
        id="repetition",
    ),
]


@pytest.mark.parametrize("fen, history, expected, same_position", DRAW_CASES)
def test_draws_reach_back_into_the_history(fen, history, expected, same_position):
    assert fixed_depth_move(fen, 6, *history) in expected
    assert fixed_depth_move(same_position, 6) not in expected


@pytest.mark.parametrize("fen, history, expected, same_position", DRAW_CASES)
def test_search_timed_searches_after_the_history_as_best_move_does(fen, history, expected,
                                                                    same_position):
    k.reset()
    move, _, depth, nodes = k.search_timed(fen, LONG, LONG, history, 6, evaluation="classical")
    assert move in expected and depth == 6 and nodes > 0
    assert fixed_depth_move(fen, 6, *history) == move


ENDGAME = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
NO_LIMIT = 2**64 - 1


@pytest.mark.parametrize("depth", [1, 4, 7])
@pytest.mark.parametrize(
    "fen",
    [START, KIWIPETE, ENDGAME, BACK_RANK, MATED, STALEMATED],
    ids=["start", "kiwipete", "endgame", "mate-in-one", "checkmate", "stalemate"],
)
def test_search_timed_without_limits_is_search_depth(fen, depth):
    k.reset()
    expected = k.search_depth(fen, depth)
    k.reset()
    assert k.search_timed(fen, NO_LIMIT, NO_LIMIT, [], depth, evaluation="classical") == expected
    k.reset()
    assert k.search_timed(fen, NO_LIMIT, NO_LIMIT, max_depth=depth,
                          evaluation="classical") == expected


@pytest.mark.parametrize(
    "fen, history",
    [(KIWIPETE, []), (MIDDLEGAME, ["f1d3", "d5c4"]), (ENDGAME, ["b4b1"]), (BACK_RANK, [])],
    ids=["kiwipete", "middlegame-after-two-moves", "endgame-after-a-move", "mate-in-one"],
)
def test_search_line_is_search_timed_with_a_legal_line_from_its_move(fen, history):
    k.reset()
    expected = k.search_timed(fen, NO_LIMIT, NO_LIMIT, history, 7)
    k.reset()
    *found, pv = k.search_line(fen, NO_LIMIT, NO_LIMIT, history, 7)
    assert tuple(found) == expected
    assert pv[0] == expected[0] and len(pv) <= 32
    board = chess.Board(fen)
    for move in history:
        board.push_uci(move)
    for move in pv:
        assert chess.Move.from_uci(move) in board.legal_moves, (board.fen(), move)
        board.push_uci(move)
    # A mate's line ends with the mate; elsewhere a depth-7 line runs well past the first move.
    assert board.is_checkmate() if expected[1] == 29999 else len(pv) >= 4


@pytest.mark.parametrize(
    "fen",
    [START, KIWIPETE, MIDDLEGAME, ENDGAME],
    ids=["start", "kiwipete", "middlegame", "endgame"],
)
def test_search_depth_is_reproducible_after_reset(fen):
    k.reset()
    first = k.search_depth(fen, 6)
    k.search_depth(KIWIPETE, 5)  # leave other entries in the table
    k.reset()
    assert k.search_depth(fen, 6) == first
    assert first[2] == 6 and first[3] > 0


def test_the_table_carries_over_until_reset():
    k.reset()
    fresh = k.search_depth(MIDDLEGAME, 7)
    warm = k.search_depth(MIDDLEGAME, 7)
    assert warm[3] < fresh[3]
    k.reset()
    assert k.search_depth(MIDDLEGAME, 7) == fresh


def test_init_creates_once_and_leaves_the_table_alone():
    assert k.init() is True
    k.reset()
    k.search_depth(KIWIPETE, 5)
    expected = k.search_depth(MIDDLEGAME, 6)
    k.reset()
    k.search_depth(KIWIPETE, 5)
    assert k.init() is True
    assert k.search_depth(MIDDLEGAME, 6) == expected
    assert k.reset() is None


def test_three_ways_of_omitting_moves_agree():
    k.reset()
    omitted = k.best_move(KIWIPETE, LONG, LONG, max_depth=5)
    k.reset()
    empty_list = k.best_move(KIWIPETE, LONG, LONG, [], 5)
    k.reset()
    empty_tuple = k.best_move(KIWIPETE, LONG, LONG, (), max_depth=5)
    assert omitted == empty_list == empty_tuple


@pytest.mark.parametrize("hard_ms", [0, 1000])
@pytest.mark.parametrize(
    "fen",
    [START, KIWIPETE, "1k6/8/1qqqqqq1/8/1QQQQQQ1/8/8/6K1 w - - 0 1"],
    ids=["start", "kiwipete", "twelve-queens"],
)
def test_zero_budget_still_answers_a_legal_move(fen, hard_ms):
    k.reset()
    assert k.best_move(fen, 0, hard_ms) in k.legal_moves(fen)


def timed_best_move(fen, budget_ms, hard_ms):
    started = time.perf_counter()
    move = k.best_move(fen, budget_ms, hard_ms)
    return move, time.perf_counter() - started


def test_hard_cap_below_the_budget_is_raised_to_it():
    # Unraised, a cap of 0 would end the search within 2048 nodes; raised, the search runs until
    # the 300 ms budget is spent (the start position is far from depth 64 by then).
    k.reset()
    move, seconds = timed_best_move(START, 300, 0)
    assert move in k.legal_moves(START)
    assert 0.3 <= seconds < 0.3 + 2.0


@pytest.mark.parametrize("fen", [START, MIDDLEGAME], ids=["start", "middlegame"])
def test_time_stays_within_the_hard_cap(fen):
    # The iteration running when the 200 ms budget is spent is cut by the 250 ms cap; the
    # overshoot (at most 2047 nodes and the unwinding) is measured precisely by the benchmark.
    k.reset()
    move, seconds = timed_best_move(fen, 200, 250)
    assert move in k.legal_moves(fen)
    assert 0.2 <= seconds < 0.25 + 1.0
