"""kestrovane-uci as GUIs, bots and python-chess use it: python-chess as the real client, and a
raw pipe for the exact lines, the threads and hostile input."""

import subprocess
import time
from pathlib import Path

import chess
import chess.engine
import pytest

import kestrovane_engine as k
from uci_pipe import RELEASE_PROGRAM_ONLY, uci_program

START = chess.STARTING_FEN
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
ENDGAME = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"
MATE_IN_TWO = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"
MATED_IN_ONE = "r2qkb1r/pp2nppp/3p1N2/2p1N1B1/2BnP3/3P4/PPP2PPP/R2bK2R b KQkq - 2 1"
MATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
MATE_IN_THREE = "r3k2r/pbp2pp1/3b1n2/1p6/3P3p/1B2N1Pq/PP1PQP1P/R1B2RK1 b kq - 0 1"

pytestmark = RELEASE_PROGRAM_ONLY


def test_handshake_names_the_module_version(engine):
    assert engine.id["name"] == k.version()
    assert set(engine.options) == {"Threads", "Hash", "Clear Hash", "MultiPV", "Move Overhead",
                                   "Debug Log File", "Ponder", "UCI_Chess960", "UCI_ShowWDL",
                                   "SyzygyPath", "SyzygyProbeDepth", "Syzygy50MoveRule",
                                   "SyzygyProbeLimit", "Skill Level", "UCI_LimitStrength",
                                   "UCI_Elo", "Strength Seed", "Use NNUE", "EvalFile"}


@pytest.mark.parametrize("fen", [START, KIWIPETE, MIDDLEGAME, ENDGAME, MATE_IN_TWO])
def test_play_to_a_depth_reports_a_legal_line_starting_with_its_move(engine, fen):
    board = chess.Board(fen)
    result = engine.play(board, chess.engine.Limit(depth=7), info=chess.engine.INFO_ALL,
                         game=object())
    pv = result.info["pv"]
    assert pv[0] == result.move
    assert result.info["depth"] == 7
    assert result.info["seldepth"] >= 1 and 0 <= result.info["hashfull"] <= 1000
    for move in pv:
        assert board.is_legal(move), (board.fen(), move)
        board.push(move)
    if len(pv) > 1:
        assert result.ponder == pv[1]


@pytest.mark.parametrize("fen, mate", [(MATE_IN_ONE, 1), (MATE_IN_TWO, 2), (MATED_IN_ONE, -1)])
def test_a_mate_score_counts_moves_and_its_line_mates(engine, fen, mate):
    board = chess.Board(fen)
    info = engine.analyse(board, chess.engine.Limit(depth=6))
    assert info["score"].relative == chess.engine.Mate(mate)
    # Python front ends count the module's score as the program counts its own.
    assert k.moves_to_mate(k.search_depth(fen, 6)[1]) == mate
    plies = 2 * abs(mate) - (1 if mate > 0 else 0)
    for move in info["pv"][:plies]:
        board.push(move)
    assert board.is_checkmate()


# The program's default, the network, is the module's analysis search; with Use NNUE false it is
# the specified search_depth.
MODULE_SEARCHES = {
    "network": lambda fen, depth: k.search_timed(fen, k.NO_LIMIT, k.NO_LIMIT, [], depth),
    "classical": k.search_depth,
}


@pytest.mark.parametrize("evaluation, options", [("network", {}),
                                                 ("classical", {"Use NNUE": False})])
@pytest.mark.parametrize("fen, depth", [(START, 8), (KIWIPETE, 6), (MIDDLEGAME, 7),
                                        (ENDGAME, 10), (MATE_IN_TWO, 5)])
def test_go_depth_after_ucinewgame_is_the_modules_search(engine, fen, depth, evaluation,
                                                         options):
    engine.configure(options)
    k.reset()
    move, _, _, nodes = MODULE_SEARCHES[evaluation](fen, depth)
    info = engine.analyse(chess.Board(fen), chess.engine.Limit(depth=depth), game=object())
    assert (info["pv"][0].uci(), info["nodes"]) == (move, nodes)


def test_root_without_moves_answers_no_move(engine):
    result = engine.play(chess.Board(MATED), chess.engine.Limit(depth=3))
    assert result.move is None


@pytest.mark.parametrize(
    "base, increment, moves_per_control",
    [(1.0, 0.01, None), (2.0, 0.0, None), (0.5, 0.0, 10)],
    ids=["1+0.01", "sudden death 2+0", "10 moves in 0.5 s, repeating"])
def test_a_game_against_itself_keeps_its_clock(engine, base, increment, moves_per_control):
    """Every move legal, none after its side's flag fell, until the game ends by the rules."""
    board = chess.Board()
    clocks = {chess.WHITE: base, chess.BLACK: base}
    game = object()
    while not board.is_game_over(claim_draw=True):
        moves_made = board.fullmove_number - 1
        to_go = moves_per_control and moves_per_control - moves_made % moves_per_control
        limit = chess.engine.Limit(
            white_clock=clocks[chess.WHITE], black_clock=clocks[chess.BLACK],
            white_inc=increment, black_inc=increment, remaining_moves=to_go)
        started = time.monotonic()
        result = engine.play(board, limit, game=game)
        used = time.monotonic() - started
        assert used < clocks[board.turn], (board.fen(), used, clocks[board.turn])
        assert board.is_legal(result.move), (board.fen(), result.move)
        clocks[board.turn] += increment - used
        if moves_per_control and (moves_made + 1) % moves_per_control == 0:
            clocks[board.turn] += base
        board.push(result.move)


def test_with_50_ms_left_and_no_increment_the_move_comes_at_once(engine):
    board = chess.Board(MIDDLEGAME)
    # The new game's table clearing happens before the clock runs, as with a GUI.
    game = object()
    engine.analyse(board, chess.engine.Limit(depth=1), game=game)
    for _ in range(4):
        started = time.monotonic()
        result = engine.play(board, chess.engine.Limit(white_clock=0.05, black_clock=0.05),
                             game=game)
        # The clock rule leaves nothing to aim at here (its table in the C++ tests says so); a
        # program that ignored the clock would think for seconds, while a busy machine may hold
        # the pipe back for a few tens of milliseconds.
        assert time.monotonic() - started < 0.5
        board.push(result.move)


def test_stop_ends_an_infinite_analysis_at_once(engine):
    with engine.analysis(chess.Board(KIWIPETE)) as analysis:
        for info in analysis:
            if info.get("depth", 0) >= 6:
                break
        started = time.monotonic()
        analysis.stop()
        best = analysis.wait()
    # Unstopped, the analysis would never end; the bound leaves a busy machine its delays.
    assert time.monotonic() - started < 2.0
    assert chess.Board(KIWIPETE).is_legal(best.move)


def bestmove_of(lines):
    return [line for line in lines if line.startswith("bestmove")]


def test_go_infinite_waits_for_stop_even_when_the_search_is_done(pipe):
    pipe.send("position fen " + MATE_IN_ONE, "go infinite")
    # Every depth to the last takes milliseconds here; the answer still waits for stop.
    pipe.until("info depth 120")
    assert not bestmove_of(pipe.answers()) and pipe.nothing_for(0.5)
    pipe.send("stop")
    assert pipe.until("bestmove")[-1] == "bestmove d1d8"


def test_isready_is_answered_during_a_search(pipe):
    pipe.send("position fen " + KIWIPETE, "go infinite")
    pipe.until("info depth 3")
    started = time.monotonic()
    lines = pipe.answers()
    # Unanswered until the search ends, it would never come.
    assert time.monotonic() - started < 2.0
    assert not bestmove_of(lines)
    pipe.send("stop")
    pipe.until("bestmove")


def test_ponder_answers_after_ponderhit_on_the_clock(pipe):
    # A middlegame: the ponder search is far from its last depth when ponderhit comes, and only
    # the clock that ponderhit starts can end it.
    pipe.send("position fen " + MIDDLEGAME, "go ponder wtime 4000 btime 4000")
    pipe.until("info depth 6")
    pondering = pipe.answers()
    assert not bestmove_of(pondering)
    started = time.monotonic()
    pipe.send("ponderhit")
    lines = pipe.until("bestmove")
    # The time rule gives this clock a hard limit of 780 ms.
    assert time.monotonic() - started < 2.0
    depths = [int(line.split()[2]) for line in pondering + lines if line.startswith("info depth")]
    assert max(depths) < 30
    assert chess.Board(MIDDLEGAME).is_legal(chess.Move.from_uci(lines[-1].split()[1]))


def test_ponder_on_movetime_spends_it_from_ponderhit(pipe):
    # Movetime alone has no time rule: the deadline that ponderhit starts (movetime less the
    # default Move Overhead of 100 ms) ends the search, however long it pondered before.
    pipe.send("position fen " + MIDDLEGAME, "go ponder movetime 700")
    pipe.until("info depth 6")
    time.sleep(1.0)
    assert not bestmove_of(pipe.answers())
    started = time.monotonic()
    pipe.send("ponderhit")
    lines = pipe.until("bestmove")
    assert 0.6 <= time.monotonic() - started < 3.0
    assert chess.Board(MIDDLEGAME).is_legal(chess.Move.from_uci(lines[-1].split()[1]))


def test_stop_while_pondering_answers_at_once(pipe):
    pipe.send("position fen " + KIWIPETE, "go ponder wtime 60000 btime 60000")
    pipe.until("info depth 4")
    pipe.send("stop")
    assert len(bestmove_of(pipe.until("bestmove"))) == 1
    assert pipe.answers() == []


def reported(lines, field):
    """The values of one field of the info lines."""
    return [int(line.split()[line.split().index(field) + 1]) for line in lines
            if line.startswith("info depth")]


def node_bound_kept(lines):
    # The cap is checked every 2048 nodes; without it this search runs to depth 120.
    assert max(reported(lines, "nodes")) < 20_000 + 2048


def mate_stopped_early(lines):
    # Found at depth 5; without the mate limit the search goes on to depth 2 x 3 + 2.
    assert " score mate 3 " in [line for line in lines if line.startswith("info depth")][-1]
    assert max(reported(lines, "depth")) < 8


# Each go ends by its own limit before any other would end it, in exactly one bestmove.
ONE_BESTMOVE = [
    (MATE_IN_ONE, "go depth 3", "d1d8"),
    (MATE_IN_ONE, "go movetime 50", "d1d8"),
    (MATE_IN_ONE, "go wtime 100 btime 100", "d1d8"),
    (MIDDLEGAME, "go nodes 20000", node_bound_kept),
    (MATE_IN_THREE, "go mate 3", mate_stopped_early),
]


@pytest.mark.parametrize("fen, go, expected", ONE_BESTMOVE,
                         ids=[go for _, go, _ in ONE_BESTMOVE])
def test_exactly_one_bestmove_per_go(pipe, fen, go, expected):
    pipe.send("position fen " + fen)
    for _ in range(3):
        # A cleared table each time: what the first search learnt would end the next at once.
        pipe.send("ucinewgame", go)
        lines = pipe.until("bestmove")
        best = lines[-1].split()[1]
        if callable(expected):
            expected(lines)
            assert chess.Board(fen).is_legal(chess.Move.from_uci(best))
        else:
            assert best == expected
    assert not bestmove_of(pipe.answers()) and pipe.nothing_for(0.2)


def test_go_perft_divides_the_modules_count(pipe):
    pipe.send("position fen " + KIWIPETE, "go perft 3")
    lines = pipe.until("Nodes searched")
    counts = dict(line.split(": ") for line in lines if ": " in line)
    total = int(counts.pop("Nodes searched"))
    assert total == sum(int(count) for count in counts.values()) == k.perft(KIWIPETE, 3)
    assert sorted(counts) == sorted(k.legal_moves(KIWIPETE))


def test_d_and_eval_show_the_position_set_up(pipe):
    lines = pipe.answers("position startpos moves e2e4 c7c5 g1f3", "d", "eval")
    board = chess.Board()
    for move in ("e2e4", "c7c5", "g1f3"):
        board.push_uci(move)
    assert f"Fen: {board.fen()}" in lines
    score = k.evaluate_fen(board.fen())
    assert f"Classical evaluation: {score} cp (side to move), {-score} cp (White)" in lines
    score = k.network_score(board.fen())
    assert (f"Network evaluation: {score} cp (side to move), {-score} cp (White), network "
            f"{k.network_name()}") in lines


def bad_fen_reason(fen):
    """The module's reason for refusing `fen`: the program must give the same."""
    with pytest.raises(ValueError) as error:
        k.legal_moves(fen)
    return str(error.value)


# Hostile and malformed lines: each answered with exactly these lines (up to the next readyok),
# after which the position must still be the last valid one.
HOSTILE = [
    ("xyzzy", ["info string unknown command 'xyzzy'"]),
    ("", []),
    ("   \t \r", []),
    ("position", ["info string position: expected startpos or fen"]),
    ("position fen", ["info string " + bad_fen_reason("")]),
    ("position fen 8/8/8/8/8/8/8/8 w - -", ["info string bad fen: bad king count"]),
    ("go depth -1", ["info string go: depth must not be negative"]),
    ("go wtime lots", ["info string go: wtime needs a number, got 'lots'"]),
    ("go nodes 18446744073709551616",
     ["info string go: nodes needs a number, got '18446744073709551616'"]),
    ("go depth 2 depth 3", ["info string go: depth given twice"]),
    ("go perft 99", ["info string go perft: depth must be a number from 1 to 7, got '99'"]),
    ("bench 0", ["info string bench: depth must be a number from 1 to 120, got '0'"]),
    ("setoption name Contempt value 64", ["info string setoption: unknown option 'Contempt'"]),
    ("setoption name Threads value 0",
     ["info string setoption: Threads takes a number from 1 to 1024, got '0'"]),
    ("setoption name Hash value 1048577",
     ["info string setoption: Hash takes a number from 1 to 1048576, got '1048577'"]),
    ("setoption name MultiPV value many",
     ["info string setoption: MultiPV takes a number from 1 to 256, got 'many'"]),
    ("setoption name Move Overhead value -5",
     ["info string setoption: Move Overhead takes a number from 0 to 5000, got '-5'"]),
    ("setoption name Ponder value maybe",
     ["info string setoption: Ponder takes true or false, got 'maybe'"]),
    # Names are read whatever their letters' case, and said as declared.
    ("setoption name skill LEVEL value 21",
     ["info string setoption: Skill Level takes a number from 0 to 20, got '21'"]),
    ("ponderhit", ["info string ponderhit: no search is pondering"]),
    ("stop", []),
    ("x" * 70_000, ["info string line longer than 65536 bytes: ignored"]),
]


@pytest.mark.parametrize("line, expected", HOSTILE,
                         ids=[f"{i}-{line[:20]}" for i, (line, _) in enumerate(HOSTILE)])
def test_hostile_input_is_answered_and_changes_nothing(pipe, line, expected):
    before = pipe.answers("position startpos moves d2d4", "d")
    assert pipe.answers(line) == expected
    assert pipe.answers("d") == before
    # Still serving: a search after it answers as usual.
    pipe.send("go depth 2")
    assert len(bestmove_of(pipe.until("bestmove"))) == 1


# Near the bound, still read: the second e2e4 is illegal.
LONG_GAME = ("position startpos moves " + "e2e4 " * 12_000).rstrip()

# A position line with a move that cannot be played, what is quoted of that move, and the moves
# played before it.
ILLEGAL_MOVES = [
    ("position startpos moves e2e4 e7e5 e1e3 g1f3", "e1e3", ["e2e4", "e7e5"]),
    ("position fen " + START + " moves e2e4 e7e6 e1g1", "e1g1", ["e2e4", "e7e6"]),
    ("position startpos moves e2e5", "e2e5", []),
    ("position startpos moves \x1b[2J", "?[2J", []),
    (LONG_GAME, "e2e4", ["e2e4"]),
]


@pytest.mark.parametrize("line, illegal, played", ILLEGAL_MOVES,
                         ids=[f"{i}-{line[:40]}" for i, (line, _, _) in enumerate(ILLEGAL_MOVES)])
def test_an_illegal_move_ends_the_game_at_the_position_before_it(pipe, line, illegal, played):
    """Not the position set up before: the GUI has moved on from that one."""
    pipe.answers("position startpos moves d2d4 d7d5")
    assert pipe.answers(line) == [
        f"info string illegal move {illegal}: the moves from it on are ignored"]
    board = chess.Board()
    for move in played:
        board.push_uci(move)
    # The program names the square a double step passed, as FEN itself does.
    assert f"Fen: {board.fen(en_passant='fen')}" in pipe.answers("d")
    pipe.send("go depth 3")
    assert board.is_legal(chess.Move.from_uci(pipe.until("bestmove")[-1].split()[1]))


@pytest.mark.parametrize("go", ["go wtime 2000 winc 100", "go wtime 2000 movestogo 10"])
def test_a_clock_for_the_other_side_only_means_no_time_left(pipe, go):
    board = chess.Board()
    board.push_uci("e2e4")
    # readyok: the program is up, its table allocated.
    pipe.answers("position startpos moves e2e4")
    started = time.monotonic()
    pipe.send(go)
    best = pipe.until("bestmove", timeout=10)[-1].split()[1]
    assert time.monotonic() - started < 2.0
    assert board.is_legal(chess.Move.from_uci(best))


def signature(name: str) -> int:
    """The bench node count bench/`name` pins."""
    return int((Path(__file__).parents[2] / "bench" / name).read_text().split()[0])


@pytest.mark.parametrize("options, evaluation, pinned", [
    ([], f"network {k.network_name()}", "SIGNATURE_NNUE"),
    (["setoption name Use NNUE value false"], "classical", "SIGNATURE"),
])
def test_bench_is_the_pinned_signature_of_the_evaluation_in_use(options, evaluation, pinned):
    done = subprocess.run([uci_program()], input="\n".join([*options, "bench"]) + "\n",
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == f"info string evaluation: {evaluation}"
    assert f"Nodes searched: {signature(pinned)}" in lines


def test_bench_from_the_command_line_prints_the_signature_and_exits():
    network = signature("SIGNATURE_NNUE")
    done = subprocess.run([uci_program(), "bench"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert f"Nodes searched: {network}" in lines
    assert [line for line in lines if line.startswith("Nodes/second: ")]

    shallow = subprocess.run([uci_program(), "bench", "3"], capture_output=True, text=True,
                             timeout=60)
    assert shallow.returncode == 0
    nodes = next(int(line.split(": ")[1]) for line in shallow.stdout.splitlines()
                 if line.startswith("Nodes searched: "))
    assert 0 < nodes < network


@pytest.mark.parametrize("args, complaint", [
    (["bench", "deep"], "bench: depth must be a number from 1 to 120, got 'deep'"),
    (["perft"], "unknown command 'perft'"),
])
def test_a_command_line_other_than_bench_is_a_usage_error(args, complaint):
    done = subprocess.run([uci_program(), *args], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.splitlines() == [complaint, "usage: kestrovane-uci [bench [DEPTH]]"]
