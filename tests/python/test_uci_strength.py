"""kestrovane-uci's playing strengths, as python-chess and a raw pipe drive them: Skill Level,
UCI_LimitStrength with UCI_Elo, and Strength Seed; full strength is the plain search, a level
plays a legal, searched root move whatever else the go asks for, and the lowest level loses."""

import queue
import time

import chess
import chess.engine
import pytest

import kestrovane_engine as k
from uci_pipe import RELEASE_PROGRAM_ONLY, UciPipe, uci_program

START = chess.STARTING_FEN
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"

pytestmark = RELEASE_PROGRAM_ONLY


def test_the_options_are_listed_and_set_through_python_chess(engine):
    options = engine.options
    assert (options["Skill Level"].default, options["Skill Level"].min,
            options["Skill Level"].max) == (20, 0, 20)
    assert (options["UCI_LimitStrength"].type, options["UCI_LimitStrength"].default) == (
        "check", False)
    # The ratings the program offers are the module's, the measured ones.
    assert (options["UCI_Elo"].default, options["UCI_Elo"].min, options["UCI_Elo"].max) == (
        k.MAX_ELO, k.MIN_ELO, k.MAX_ELO)
    assert (options["Strength Seed"].default, options["Strength Seed"].min,
            options["Strength Seed"].max) == (0, 0, 2147483647)
    engine.configure({"Skill Level": 0, "UCI_LimitStrength": True, "UCI_Elo": k.MIN_ELO,
                      "Strength Seed": 7})
    assert engine.play(chess.Board(), chess.engine.Limit(nodes=5000)).move is not None


def number_refused(name: str, low: int, high: int, value: str) -> str:
    return f"info string setoption: {name} takes a number from {low} to {high}, got '{value}'"


# Just past each end of each range; python-chess would refuse these before sending them.
@pytest.mark.parametrize("name, value, said", [
    ("Skill Level", "21", number_refused("Skill Level", 0, 20, "21")),
    ("Skill Level", "-1", number_refused("Skill Level", 0, 20, "-1")),
    ("UCI_Elo", str(k.MIN_ELO - 1),
     number_refused("UCI_Elo", k.MIN_ELO, k.MAX_ELO, str(k.MIN_ELO - 1))),
    ("UCI_Elo", str(k.MAX_ELO + 1),
     number_refused("UCI_Elo", k.MIN_ELO, k.MAX_ELO, str(k.MAX_ELO + 1))),
    ("UCI_LimitStrength", "maybe",
     "info string setoption: UCI_LimitStrength takes true or false, got 'maybe'"),
    ("Strength Seed", "-3", number_refused("Strength Seed", 0, 2147483647, "-3")),
    ("Strength Seed", "2147483648",
     number_refused("Strength Seed", 0, 2147483647, "2147483648")),
])
def test_values_outside_the_ranges_are_said_and_change_nothing(pipe, name, value, said):
    assert pipe.answers(f"setoption name {name} value {value}") == [said]
    # Still full strength: the plain search's nodes.
    pipe.send("position startpos", "go depth 6")
    assert deepest(pipe.until("bestmove"))[1] == network_search(START, 6)[3]


def network_search(fen: str, depth: int) -> tuple[str, int, int, int]:
    """The module's plain search by the network, the program's default, after reset()."""
    k.reset()
    return k.search_timed(fen, k.NO_LIMIT, k.NO_LIMIT, [], depth)


def deepest(lines: list[str]) -> tuple[str, int]:
    """The bestmove of a go's answer, and the node count of its last info line."""
    infos = [line.split() for line in lines if line.startswith("info depth")]
    return lines[-1].split()[1], int(infos[-1][infos[-1].index("nodes") + 1])


@pytest.mark.parametrize("options", [
    [],
    ["setoption name Skill Level value 20", "setoption name UCI_LimitStrength value false"],
    # A rating only counts once it is switched on, and a seed only below full strength.
    [f"setoption name UCI_Elo value {k.MIN_ELO}", "setoption name Strength Seed value 9"],
])
@pytest.mark.parametrize("fen", [START, KIWIPETE, MIDDLEGAME])
def test_full_strength_is_the_plain_search_node_for_node(pipe, options, fen):
    pipe.send(*options, "ucinewgame")
    pipe.send(f"position fen {fen}", "go depth 7")
    move, nodes = deepest(pipe.until("bestmove"))
    expected = network_search(fen, 7)
    assert (move, nodes) == (expected[0], expected[3])


def weak_moves(pipe: UciPipe, options: list[str], fens: list[str]) -> list[str]:
    pipe.send(*options)
    moves = []
    for fen in fens:
        pipe.send("ucinewgame", f"position fen {fen}", "go nodes 20000")
        moves.append(pipe.until("bestmove")[-1].split()[1])
    return moves


def test_the_rating_governs_once_switched_on_and_a_seed_repeats_the_choice(pipe):
    fens = [START, KIWIPETE, MIDDLEGAME] * 2
    lowest = ["setoption name Skill Level value 0", "setoption name UCI_LimitStrength value false"]
    by_rating = ["setoption name Skill Level value 20",
                 "setoption name UCI_LimitStrength value true",
                 f"setoption name UCI_Elo value {k.MIN_ELO}"]
    choices = {}
    for seed in (1, 2, 3):
        seeded = [f"setoption name Strength Seed value {seed}"]
        choices[seed] = weak_moves(pipe, seeded + lowest, fens)
        assert weak_moves(pipe, by_rating, fens) == choices[seed]
        assert weak_moves(pipe, lowest, fens) == choices[seed]
    assert len({tuple(moves) for moves in choices.values()}) > 1, "the seed changes the choice"
    full = weak_moves(pipe, ["setoption name UCI_LimitStrength value false",
                             "setoption name Skill Level value 20"], fens)
    assert full != choices[1]


# Quiet openings, where level 0 spreads its choice over some twenty moves: in each, two seeds
# choose alike with odds of 5% to 11% (counted over 300 seeds), so two games alike in all ten by
# chance has odds near 1e-12.
OPENINGS = ["", "e2e4 e7e5", "d2d4 d7d5", "e2e4 c7c5", "c2c4 e7e5", "g1f3 d7d5", "e2e4 e7e6",
            "d2d4 g8f6 c2c4 e7e6", "e2e4 e7e5 g1f3 b8c6", "e2e4 c7c6"]


def opened(opening: str) -> str:
    """The FEN after the opening's moves."""
    board = chess.Board()
    for move in opening.split():
        board.push_uci(move)
    return board.fen()


@pytest.mark.parametrize("seed, repeated", [(0, False), (7, True)])
def test_seed_0_draws_new_choices_for_each_new_game_and_a_fixed_seed_repeats_them(
        pipe, seed, repeated):
    fens = [opened(opening) for opening in OPENINGS]
    options = ["setoption name Skill Level value 0", f"setoption name Strength Seed value {seed}"]
    # weak_moves starts a new game for each position.
    first = weak_moves(pipe, options, fens)
    second = weak_moves(pipe, [], fens)
    assert (first == second) == repeated, (first, second)


def test_a_weakened_search_ends_on_its_budget_not_on_a_long_clock(pipe):
    # Ten minutes on the clock: full strength would think for seconds, a low level answers from
    # its node budget.
    pipe.send("setoption name Skill Level value 5", "position startpos",
              "go wtime 600000 btime 600000")
    lines = pipe.until("bestmove")
    assert deepest(lines)[1] < 20_000


def game(weak: chess.engine.SimpleEngine, strong: chess.engine.SimpleEngine, weak_color: bool,
         opening: list[str]) -> float:
    board = chess.Board()
    for move in opening:
        board.push_uci(move)
    game_id = object()
    while not board.is_game_over(claim_draw=True) and board.ply() < 240:
        player = weak if board.turn == weak_color else strong
        board.push(player.play(board, chess.engine.Limit(nodes=3000), game=game_id).move)
    outcome = board.outcome(claim_draw=True)
    if outcome is None or outcome.winner is None:
        return 0.5
    return 1.0 if outcome.winner == weak_color else 0.0


def test_the_lowest_level_loses_to_full_strength():
    # Both sides search to a node count on one thread, and the weak side's choices follow its
    # seed: the games repeat exactly.
    with chess.engine.SimpleEngine.popen_uci([uci_program()], timeout=30) as weak, \
            chess.engine.SimpleEngine.popen_uci([uci_program()], timeout=30) as strong:
        weak.configure({"Skill Level": 0, "Strength Seed": 11})
        # Full strength by the classical evaluation, the one the levels were calibrated with.
        strong.configure({"Use NNUE": False})
        scores = [game(weak, strong, color, opening)
                  for opening in (["e2e4", "e7e5"], ["d2d4", "d7d5"], ["c2c4"])
                  for color in (chess.WHITE, chess.BLACK)]
    assert sum(scores) / len(scores) < 0.15


@pytest.mark.parametrize("skill", [0, 9, 15])
def test_the_move_is_legal_and_searched_with_lines_root_moves_and_threads(pipe, skill):
    board = chess.Board(KIWIPETE)
    root_moves = ["e2a6", "d5e6", "g2h3", "e1g1", "a2a3"]
    pipe.send("setoption name Threads value 2", "setoption name MultiPV value 3",
              f"setoption name Skill Level value {skill}")
    for seed in range(1, 5):
        pipe.send(f"setoption name Strength Seed value {seed}", "ucinewgame",
                  f"position fen {KIWIPETE}", f"go movetime 200 searchmoves {' '.join(root_moves)}")
        lines = pipe.until("bestmove")
        move = lines[-1].split()[1]
        assert move in root_moves and chess.Move.from_uci(move) in board.legal_moves
        infos = [line.split() for line in lines if line.startswith("info depth")]
        shown = {int(words[words.index("multipv") + 1]) for words in infos}
        assert shown == {1, 2, 3}
        assert {words[words.index("pv") + 1] for words in infos} <= set(root_moves)


@pytest.mark.parametrize("elo", [k.MIN_ELO, (k.MIN_ELO + k.MAX_ELO) // 2])
def test_a_pondering_level_plays_a_legal_move_on_ponderhit(pipe, elo):
    board = chess.Board()
    pipe.send("setoption name Ponder value true", "setoption name UCI_LimitStrength value true",
              f"setoption name UCI_Elo value {elo}")
    for move in ("e2e4", "e7e5", "g1f3", "b8c6"):
        board.push_uci(move)
        pipe.send(f"position startpos moves {' '.join(m.uci() for m in board.move_stack)}",
                  "go ponder wtime 30000 btime 30000")
        # The budget ends the search long before the hit; the bestmove still waits for it.
        pipe.until("info depth")
        assert not any(line.startswith("bestmove") for line in lines_for(pipe, 0.3))
        pipe.send("ponderhit")
        played = chess.Move.from_uci(pipe.until("bestmove")[-1].split()[1])
        assert played in board.legal_moves


def lines_for(pipe: UciPipe, seconds: float) -> list[str]:
    """What the program writes within `seconds`."""
    seen = []
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        try:
            seen.append(pipe.lines.get(timeout=left))
        except queue.Empty:
            break
    return seen
