"""Long games: best_move after histories of thousands of plies. The replay grows the undo stack
far past its first reservation, and the fifty-move and repetition tests must still see the game
played since the FEN: its clock and its earlier positions."""

import random

import chess
import pytest

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
LONG = 60_000  # a budget no test reaches: the depth limit ends those searches


def random_game(plies, seed):
    """A legal game of random moves that never ends: no move that mates, stalemates or leaves
    too little material to mate, and captures only when nothing else is left."""
    rng = random.Random(seed)
    board = chess.Board(START)
    while len(board.move_stack) < plies:
        moves = list(board.legal_moves)
        rng.shuffle(moves)
        moves.sort(key=board.is_capture)
        for move in moves:
            board.push(move)
            if not (board.is_checkmate() or board.is_stalemate()
                    or board.is_insufficient_material()):
                break
            board.pop()
        else:
            raise AssertionError("the random game ran into its end")
    return [move.uci() for move in board.move_stack]


@pytest.fixture(scope="module")
def long_game():
    return random_game(4000, seed=2024)


@pytest.mark.parametrize("plies", [63, 64, 65, 1000, 2501, 4000])
def test_best_move_after_a_long_game_is_legal(long_game, plies):
    history = long_game[:plies]
    board = chess.Board(START)
    for text in history:
        board.push_uci(text)
    legal = {move.uci() for move in board.legal_moves}
    k.reset()
    assert k.best_move(START, LONG, LONG, history, 3) in legal
    assert k.best_move(START, 0, 0, tuple(history)) in legal


def test_an_illegal_move_deep_in_a_long_game_is_reported(long_game):
    history = [*long_game[:3000], "a1a1", *long_game[3000:]]
    with pytest.raises(ValueError) as error:
        k.best_move(START, 0, 0, history, 1)
    assert str(error.value) == "illegal history move a1a1"


# Closed pawn files a, c, e and g, and two pieces that shuffle: each side pushes its pawns one
# step at a time between long runs of shuffling, so the game is thousands of plies long, its
# clock passes 100 and is reset by the pushes, and it ends after the last push with a shuffle.
# The last push is White's, so that an odd number of plies after it leaves White to move.
PUSHES = ["a2a3", "a7a6", "a3a4", "a6a5", "c2c3", "c7c6", "c3c4", "c6c5",
          "e2e3", "e7e6", "e3e4", "e6e5", "g2g3", "g7g6", "g6g5", "g3g4"]  # fmt: skip
BLACK_KING = ["h8g8", "g8h8"]
# White a queen and the h-pawn up, its queen shuffling where it captures nothing: only a pawn
# move keeps its win from the fifty-move rule.
WINNING = "7k/p1p1p1p1/8/8/8/8/P1P1P1PP/3QK3 w - - 0 1"
WINNING_SHUFFLE = ["d1b1", "b1d1"]
# White a queen down: it steers into a position seen before, a draw by repetition.
LOSING = "7k/p1p1p1p1/3q4/8/8/8/P1P1P1P1/4K1N1 w - - 0 1"
LOSING_SHUFFLE = ["g1h3", "h3g1"]


def shuffled_game(fen, white_shuffle, first_run, run, last_run):
    """The game from `fen`: `first_run` plies of shuffling, each push after `run` more plies, and
    `last_run` plies after the last push. Returns the move texts and the final board."""
    board = chess.Board(fen)
    shuffles = {chess.WHITE: white_shuffle, chess.BLACK: BLACK_KING}
    turn = {chess.WHITE: 0, chess.BLACK: 0}
    history = []

    def play(text):
        board.push_uci(text)  # raises on an illegal move: the game stays a legal one
        history.append(text)

    def shuffle(plies):
        for _ in range(plies):
            side = board.turn
            play(shuffles[side][turn[side] % 2])
            turn[side] += 1

    shuffle(first_run)
    for i, push in enumerate(PUSHES):
        shuffle(run if i else 0)
        while board.turn != (chess.WHITE if push[1] in "23" else chess.BLACK):
            shuffle(1)
        play(push)
    shuffle(last_run)
    return history, board


def fixed_depth_move(fen, history, depth):
    k.reset()
    return k.best_move(fen, LONG, LONG, history, depth)


def test_the_fifty_move_clock_runs_through_a_long_replay():
    # After the last push the clock reaches 99 with White to move: a queen move would let Black
    # claim the draw, so the winning side pushes its h-pawn.
    history, board = shuffled_game(WINNING, WINNING_SHUFFLE, 3000, 90, 99)
    assert len(history) > 4000 and board.halfmove_clock == 99 and board.turn == chess.WHITE
    assert {m.uci() for m in board.legal_moves if board.is_zeroing(m)} == {"h2h3", "h2h4"}
    assert fixed_depth_move(WINNING, history, 6) in {"h2h3", "h2h4"}
    # The same position with a fresh clock: nothing forces a pawn move.
    fresh = board.fen().replace(" 99 ", " 0 ")
    assert fixed_depth_move(fresh, [], 6) not in {"h2h3", "h2h4"}


def test_repetitions_are_found_at_the_end_of_a_long_replay():
    # The last four plies return to the position before them; the side a queen down plays the
    # move it played then, into a position seen before.
    history, board = shuffled_game(LOSING, LOSING_SHUFFLE, 3000, 90, 21)
    earlier = board.copy()
    for _ in range(4):
        earlier.pop()
    assert len(history) > 4000 and board.turn == chess.WHITE
    assert earlier.fen() == board.fen().replace(" 21 ", " 17 ").replace(
        f" {board.fullmove_number}", f" {board.fullmove_number - 2}")
    repeat = history[-4]
    assert fixed_depth_move(LOSING, history, 6) == repeat
    assert fixed_depth_move(board.fen(), [], 6) != repeat
