"""kestrovane-uci's analysis controls, as python-chess and a raw pipe use them: Threads, Hash,
Clear Hash, MultiPV and go searchmoves."""

import resource
import time

import chess
import chess.engine
import pytest

import kestrovane_engine as k
from uci_pipe import RELEASE_PROGRAM_ONLY, UciPipe

START = chess.STARTING_FEN
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
# A mate, the queen won or the knight won, in that order of worth.
THREE_TIERS = "6k1/4Bppp/8/7q/1n6/6N1/5PPP/R5K1 w - - 0 1"

pytestmark = RELEASE_PROGRAM_ONLY


def test_the_options_are_listed_with_their_ranges(engine):
    spins = {name: (engine.options[name].default, engine.options[name].min,
                    engine.options[name].max) for name in ("Threads", "Hash", "MultiPV")}
    assert spins == {"Threads": (1, 1, 1024), "Hash": (96, 1, 1 << 20), "MultiPV": (1, 1, 256)}
    assert engine.options["Clear Hash"].type == "button"


def check_lines(board: chess.Board, infos: list[chess.engine.InfoDict], count: int) -> None:
    """count lines, multipv 1..count, distinct legal first moves, scores best first."""
    assert [info["multipv"] for info in infos] == list(range(1, count + 1))
    assert len({info["pv"][0] for info in infos}) == count
    scores = [info["score"].relative for info in infos]
    assert scores == sorted(scores, reverse=True), scores
    for info in infos:
        line = board.copy()
        for move in info["pv"]:
            assert line.is_legal(move), (line.fen(), move)
            line.push(move)


def test_two_threads_16_mib_and_three_lines_analyse_and_play(engine):
    engine.configure({"Threads": 2, "Hash": 16})
    for fen in (START, KIWIPETE, MIDDLEGAME):
        board = chess.Board(fen)
        check_lines(board, engine.analyse(board, chess.engine.Limit(depth=9), multipv=3), 3)
    # A short game as an analysis GUI plays it (python-chess sets MultiPV per analysis, and back
    # to 1 for its own play): each move the first of three lines.
    board = chess.Board()
    game = object()
    for _ in range(16):
        infos = engine.analyse(board, chess.engine.Limit(time=0.05), multipv=3, game=game)
        check_lines(board, infos, 3)
        board.push(infos[0]["pv"][0])
    result = engine.play(board, chess.engine.Limit(time=0.05), game=game)
    assert board.is_legal(result.move)


def test_each_line_has_its_own_moves_score(engine):
    infos = engine.analyse(chess.Board(THREE_TIERS), chess.engine.Limit(depth=6), multipv=3)
    assert [info["pv"][0].uci() for info in infos] == ["a1a8", "g3h5", "e7b4"]
    assert infos[0]["score"].relative == chess.engine.Mate(1)


def test_fewer_moves_than_lines_shows_them_all(engine):
    board = chess.Board("7k/8/8/8/8/8/8/K7 w - - 0 1")
    check_lines(board, engine.analyse(board, chess.engine.Limit(depth=5), multipv=5), 3)


def last_lines(lines: list[str]) -> dict[int, list[str]]:
    """The info lines of the deepest depth reported, by multipv number."""
    infos = [line.split() for line in lines if line.startswith("info depth")]
    deepest = max(int(words[2]) for words in infos)
    return {int(words[words.index("multipv") + 1]): words for words in infos
            if int(words[2]) == deepest}


@pytest.mark.parametrize("threads", [1, 2])
def test_bestmove_is_the_first_lines_first_move(pipe, threads):
    pipe.answers(f"setoption name Threads value {threads}", "setoption name MultiPV value 3")
    pipe.send(f"position fen {KIWIPETE}", "go depth 9")
    lines = pipe.until("bestmove")
    by_line = last_lines(lines)
    assert sorted(by_line) == [1, 2, 3]
    first = by_line[1]
    assert lines[-1].split()[1] == first[first.index("pv") + 1]


def test_searchmoves_restricts_the_move_and_the_lines(engine):
    board = chess.Board()
    allowed = [chess.Move.from_uci(text) for text in ("a2a3", "h2h3", "b1a3")]
    for _ in range(3):
        result = engine.play(board, chess.engine.Limit(depth=8), root_moves=allowed)
        assert result.move in allowed
    infos = engine.analyse(board, chess.engine.Limit(depth=6), multipv=5, root_moves=allowed)
    assert {info["pv"][0] for info in infos} == set(allowed)


def test_searchmoves_says_which_entries_it_ignores(pipe):
    pipe.send("go depth 4 searchmoves e2e4 e2e5 zz g1f3")
    lines = pipe.until("bestmove")
    assert "info string searchmoves: e2e5 is not legal here, ignored" in lines
    assert "info string searchmoves: zz is not legal here, ignored" in lines
    assert lines[-1].split()[1] in ("e2e4", "g1f3")
    pipe.send("go depth 4 searchmoves e7e5")
    lines = pipe.until("bestmove")
    assert "info string searchmoves: e7e5 is not legal here, ignored" in lines
    assert "info string searchmoves: no legal move named, searching every move" in lines


@pytest.mark.parametrize("mib", [1, 1024])
def test_small_and_large_tables_search_correctly(engine, mib):
    engine.configure({"Hash": mib})
    board = chess.Board(KIWIPETE)
    info = engine.analyse(board, chess.engine.Limit(depth=10))
    assert info["depth"] == 10 and 0 <= info["hashfull"] <= 1000
    for move in info["pv"]:
        assert board.is_legal(move)
        board.push(move)


def limited_address_space() -> None:
    # 2 GiB: the program and its default table fit, a 4 GiB table does not.
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def assert_searched_as_the_module(lines: list[str], fen: str, depth: int) -> None:
    """The last info line of `depth` gives the move and the node count of the module's search of
    `fen` after reset(): the program's table was as empty as the module's."""
    words = [line.split() for line in lines if line.startswith(f"info depth {depth} ")][-1]
    k.reset()
    move, _, _, nodes = k.search_depth(fen, depth)
    assert (words[words.index("pv") + 1], int(words[words.index("nodes") + 1])) == (move, nodes)


def test_a_table_that_cannot_be_had_keeps_the_one_there_is():
    """Said before the readyok that follows (no search was waiting), and the kept table is the
    default one: a search after a new game is the module's again."""
    pipe = UciPipe(preexec_fn=limited_address_space)
    lines = pipe.answers("setoption name Hash value 4096")
    assert lines == ["info string setoption: Hash 4096 MiB cannot be allocated, the table "
                     "stays as it was"]
    pipe.send("ucinewgame", f"position fen {KIWIPETE}", "go depth 7")
    lines = pipe.until("bestmove")
    pipe.send("quit")
    assert pipe.close() == 0
    assert_searched_as_the_module(lines, KIWIPETE, 7)


def test_clear_hash_empties_the_table_as_ucinewgame_does(pipe):
    """After Clear Hash, a search is the module's after reset: same move, same nodes."""
    pipe.answers(f"position fen {MIDDLEGAME}", "go depth 8")
    pipe.until("bestmove")
    pipe.send("setoption name Clear Hash", f"position fen {MIDDLEGAME}", "go depth 7")
    lines = pipe.until("bestmove")
    assert_searched_as_the_module(lines, MIDDLEGAME, 7)


@pytest.mark.parametrize("threads", [2, 4])
def test_stop_ponderhit_and_quit_reach_every_thread(threads):
    """Each within two seconds, however busy the machine: the threads stop at once."""
    pipe = UciPipe()
    pipe.answers(f"setoption name Threads value {threads}", f"position fen {MIDDLEGAME}")
    for go, release in (("go infinite", "stop"), ("go ponder wtime 2000 btime 2000", "ponderhit")):
        pipe.send(go)
        pipe.until("info depth 3 ")
        started = time.monotonic()
        pipe.send(release)
        assert pipe.until("bestmove")[-1].startswith("bestmove ")
        assert time.monotonic() - started < 2, go
    pipe.send("go infinite")
    pipe.until("info depth 3 ")
    started = time.monotonic()
    pipe.send("quit")
    pipe.rest()
    assert pipe.close() == 0
    assert time.monotonic() - started < 2


def test_threads_changed_between_searches_leave_one_thread_as_it_was(pipe):
    for threads in (4, 64, 2, 1):
        pipe.answers(f"setoption name Threads value {threads}", f"position fen {KIWIPETE}")
        pipe.send("go depth 6")
        pipe.until("bestmove")
    pipe.send("ucinewgame", f"position fen {KIWIPETE}", "go depth 7")
    lines = pipe.until("bestmove")
    assert_searched_as_the_module(lines, KIWIPETE, 7)
