"""play_move: full strength is best_move's search, a level is repeatable for its seed, keeps to the
root moves it is given, and the lowest level loses to full strength."""

import chess
import pytest

import kestrovane_engine as k

START = chess.STARTING_FEN
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLE_GAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8"
FREE_ROOK = "r3k3/1p6/8/8/8/8/1P6/R3K3 w - - 0 1"
# No clock ever ends these searches: the depth or the level's node budget does.
FOREVER = 10**6
DEPTH = 6


@pytest.mark.parametrize("fen, moves", [(START, ["e2e4", "c7c5"]), (KIWIPETE, []),
                                        (MIDDLE_GAME, ["a2a3"])])
@pytest.mark.parametrize("strength", [{}, {"skill": 20}, {"elo": None, "skill": None}])
def test_full_strength_is_best_moves_search_node_for_node(fen, moves, strength):
    # The table a search leaves behind makes the next one's node count: equal counts after
    # equal moves show that the two searches were the same.
    k.reset()
    expected = k.best_move(fen, FOREVER, FOREVER, moves, DEPTH)
    after_best_move = k.search_depth(fen, 7)
    k.reset()
    assert k.play_move(fen, FOREVER, FOREVER, moves, DEPTH, seed=5, evaluation="classical",
                       **strength) == expected
    assert k.search_depth(fen, 7) == after_best_move


def weak_moves(fen, seeds, **strength):
    moves = []
    for seed in seeds:
        k.reset()
        moves.append(k.play_move(fen, FOREVER, FOREVER, max_depth=DEPTH, seed=seed, **strength))
    return moves


# With a rook free for the taking, a middle level never looks elsewhere.
@pytest.mark.parametrize("fen, skill, choices", [(START, 0, True), (MIDDLE_GAME, 0, True),
                                                 (KIWIPETE, 0, True), (FREE_ROOK, 10, False)])
def test_a_seed_repeats_its_choice_and_the_seeds_vary_it_where_moves_are_close(fen, skill,
                                                                               choices):
    seeds = range(12)
    chosen = weak_moves(fen, seeds, skill=skill)
    assert weak_moves(fen, seeds, skill=skill) == chosen
    assert (len(set(chosen)) > 1) == choices
    assert set(chosen) <= set(k.legal_moves(fen))


def test_elo_governs_when_both_are_given():
    seeds = range(8)
    fens = [START, KIWIPETE, MIDDLE_GAME]
    lowest = [weak_moves(fen, seeds, skill=0) for fen in fens]
    assert [weak_moves(fen, seeds, elo=k.MIN_ELO, skill=20) for fen in fens] == lowest
    full = [weak_moves(fen, seeds, skill=20) for fen in fens]
    assert lowest != full


@pytest.mark.parametrize("strength", [{"skill": 0}, {"skill": 9}, {"elo": k.MAX_ELO}, {}])
@pytest.mark.parametrize(
    "fen, moves, root_moves",
    [
        (START, [], ["h2h3", "a2a4", "b1a3"]),
        (KIWIPETE, [], ["e2a6", "d5e6", "g2h3", "e1g1"]),
        # Black, whose best moves are the captures it is not given.
        (START, ["e2e4", "d7d5", "e4d5"], ["a7a6", "g8f6", "b8c6"]),
    ],
)
def test_the_move_is_one_of_the_root_moves_given(strength, fen, moves, root_moves):
    board = chess.Board(fen)
    for move in moves:
        board.push_uci(move)
    for seed in range(5):
        k.reset()
        chosen = k.play_move(fen, FOREVER, FOREVER, moves, DEPTH, seed=seed,
                             root_moves=root_moves, **strength)
        assert chosen in root_moves
        assert chess.Move.from_uci(chosen) in board.legal_moves


def test_a_single_root_move_is_played_at_every_strength():
    for strength in ({"skill": 0}, {"skill": 15}, {}):
        assert k.play_move(START, 10, 10, root_moves=["g2g4"], seed=1, **strength) == "g2g4"


def play_game(weak_color, seed, opening):
    """The lowest level against a full-strength depth-4 search: every move repeatable, since
    neither side's search ends on the clock."""
    k.reset()
    board = chess.Board()
    for move in opening:
        board.push_uci(move)
    while not board.is_game_over(claim_draw=True) and board.ply() < 240:
        history = [move.uci() for move in board.move_stack]
        if board.turn == weak_color:
            uci = k.play_move(START, FOREVER, FOREVER, history, skill=0, seed=seed)
        else:
            uci = k.best_move(START, FOREVER, FOREVER, history, 4)
        board.push_uci(uci)
    outcome = board.outcome(claim_draw=True)
    if outcome is None or outcome.winner is None:
        return 0.5
    return 1.0 if outcome.winner == weak_color else 0.0


def test_the_lowest_level_loses_to_full_strength():
    games = [(color, seed, opening)
             for seed, opening in enumerate([["e2e4", "e7e5"], ["d2d4", "d7d5"], ["c2c4"]])
             for color in (chess.WHITE, chess.BLACK)]
    score = sum(play_game(*game) for game in games) / len(games)
    assert score < 0.15
