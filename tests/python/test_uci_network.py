"""kestrovane-uci's network: Use NNUE and EvalFile, the evaluation said at the first isready, go
or bench and after each change, a bad file said with its reason and the embedded network kept,
the network as the default of a bot's engine, a switch that never mixes two evaluations' scores,
and the network with threads, MultiPV, Chess960 castling, tablebases and pondering."""

import logging
from pathlib import Path

import chess
import chess.engine
import pytest

import kestrovane_engine as k
from network_support import BAD_FILES, EMBEDDED_FILE, damaged, other_network
from uci_pipe import RELEASE_PROGRAM_ONLY, UciPipe, uci_program

pytestmark = RELEASE_PROGRAM_ONLY

KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
ENDGAME = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
# A mate by Chess960 castling: the king stays on g1 and the rook lands on f1.
CASTLING_MATE = "4rkr1/4p1p1/8/8/8/8/8/6KR w H - 0 1"
DATA = Path(__file__).resolve().parents[2] / "tests" / "data"
TABLES = f"{DATA / 'syzygy'}:{DATA / 'syzygy-endings'}"
NETWORK = f"info string evaluation: network {EMBEDDED_FILE.name}"
CLASSICAL = "info string evaluation: classical"
NO_NNUE = "setoption name Use NNUE value false"
COPY = "kv-000000000001.nnue"


def deepest(lines: list[str]) -> tuple[str, int]:
    """The bestmove of a go's answer, and the node count of its last info line."""
    infos = [line.split() for line in lines if line.startswith("info depth")]
    return lines[-1].split()[1], int(infos[-1][infos[-1].index("nodes") + 1])


def test_the_embedded_network_is_the_default_and_said_at_the_first_isready():
    pipe = UciPipe(greet=False)
    uci = pipe.answers("uci")
    assert "option name Use NNUE type check default true" in uci
    assert f"option name EvalFile type string default {EMBEDDED_FILE.name}" in uci
    assert uci[uci.index("uciok") + 1:] == [NETWORK]
    # Said once: nothing changed since.
    assert pipe.answers() == []
    pipe.send("quit")
    assert pipe.close() == 0


@pytest.mark.parametrize("first", [["position startpos", "go depth 2"], ["bench 2"]],
                         ids=["go", "bench"])
def test_without_an_isready_the_first_go_or_bench_says_it(first):
    pipe = UciPipe(greet=False)
    pipe.send(*first)
    assert pipe.until("info")[-1] == NETWORK
    pipe.send("quit")
    assert pipe.close() == 0


def test_each_change_is_said_at_the_next_isready(pipe, tmp_path):
    (tmp_path / COPY).write_bytes(other_network())
    assert pipe.greeting == [NETWORK]
    assert pipe.answers(NO_NNUE) == [CLASSICAL]
    assert pipe.answers("setoption name Use NNUE value true") == [NETWORK]
    assert pipe.answers(f"setoption name EvalFile value {tmp_path / COPY}") == [
        f"info string evaluation: network {COPY}"]
    # The default's name, or no name, puts the embedded network back.
    assert pipe.answers(f"setoption name EvalFile value {EMBEDDED_FILE.name}") == [NETWORK]
    assert pipe.answers(f"setoption name EvalFile value {tmp_path / COPY}", NO_NNUE,
                        "setoption name EvalFile value <empty>") == [CLASSICAL]


def test_eval_in_one_burst_with_evalfile_scores_by_the_new_network(pipe, tmp_path):
    (tmp_path / COPY).write_bytes(other_network())
    lines = pipe.answers("position fen " + MIDDLEGAME,
                         f"setoption name EvalFile value {tmp_path / COPY}", "eval")
    k.load_network(str(tmp_path / COPY))
    try:
        score = k.network_score(MIDDLEGAME)
    finally:
        k.use_embedded_network()
    assert (f"Network evaluation: {score} cp (side to move), {score} cp (White), network "
            f"{COPY}") in lines


@pytest.mark.parametrize("kind, reason", BAD_FILES)
def test_a_bad_network_file_is_said_and_the_network_in_use_stays(pipe, tmp_path, kind, reason):
    eval_before = pipe.answers("position fen " + MIDDLEGAME, "eval")
    path = damaged(kind, tmp_path)
    assert pipe.answers(f"setoption name EvalFile value {path}") == [
        f"info string EvalFile: cannot load '{path}' ({reason}), the network stays "
        f"{EMBEDDED_FILE.name}", NETWORK]
    assert pipe.answers("eval") == eval_before
    pipe.send("ucinewgame", "go depth 6")
    k.reset()
    move, _, _, nodes = k.search_timed(MIDDLEGAME, k.NO_LIMIT, k.NO_LIMIT, [], 6)
    assert deepest(pipe.until("bestmove")) == (move, nodes)


# What lichess-bot sets before a game, from its engine section (Ponder python-chess manages;
# the table keeps the module's size, on which the node counts compared below depend).
BOT_OPTIONS = {"Threads": 1, "Move Overhead": 100, "UCI_ShowWDL": True}


def received(caplog: pytest.LogCaptureFixture) -> list[str]:
    """The lines python-chess logged as received."""
    return [message.split(": >> ", 1)[1] for message in map(logging.LogRecord.getMessage,
                                                            caplog.records) if ": >> " in message]


@pytest.mark.parametrize("fen, depth", [(KIWIPETE, 5), (MIDDLEGAME, 7), (ENDGAME, 9)])
def test_a_bots_engine_plays_by_the_network(caplog, fen, depth):
    caplog.set_level(logging.DEBUG, logger="chess.engine")
    with chess.engine.SimpleEngine.popen_uci([uci_program()], timeout=30) as engine:
        engine.configure(BOT_OPTIONS)
        result = engine.play(chess.Board(fen), chess.engine.Limit(depth=depth),
                             info=chess.engine.INFO_ALL, game=object())
    assert NETWORK in received(caplog)
    k.reset()
    move, _, _, nodes = k.search_timed(fen, k.NO_LIMIT, k.NO_LIMIT, [], depth)
    assert (result.move.uci(), result.info["nodes"]) == (move, nodes)
    assert result.info["wdl"].relative.total() == 1000


@pytest.mark.parametrize("before, after", [("true", "false"), ("false", "true")])
@pytest.mark.parametrize("fen", [KIWIPETE, MIDDLEGAME])
def test_a_search_after_a_switch_is_a_fresh_programs_search(fen, before, after):
    """Without ucinewgame between them: the switch alone empties the table."""
    def search(pipe: UciPipe, use_nnue: str) -> tuple[str, int]:
        pipe.send(f"setoption name Use NNUE value {use_nnue}", f"position fen {fen}",
                  "go depth 5")
        return deepest(pipe.until("bestmove"))

    switched, fresh = UciPipe(), UciPipe()
    search(switched, before)
    assert search(switched, after) == search(fresh, after)
    for pipe in (switched, fresh):
        pipe.send("quit")
        assert pipe.close() == 0


@pytest.mark.parametrize("threads", [1, 4])
def test_the_networks_lines_on_threads_are_legal_and_distinct(pipe, threads):
    pipe.send(f"setoption name Threads value {threads}", "setoption name MultiPV value 3")
    for fen in (chess.STARTING_FEN, MIDDLEGAME, ENDGAME):
        pipe.send("ucinewgame", f"position fen {fen}", "go depth 7")
        lines = pipe.until("bestmove")
        last = [line.split() for line in lines if line.startswith("info depth 7 ")]
        assert [int(words[words.index("multipv") + 1]) for words in last] == [1, 2, 3]
        firsts = [words[words.index("pv") + 1] for words in last]
        assert len(set(firsts)) == 3
        assert lines[-1].split()[1] == firsts[0]
        for words in last:
            board = chess.Board(fen)
            for move in words[words.index("pv") + 1:]:
                board.push_uci(move)  # raises for a move that is not legal there


def test_the_network_finds_a_mate_by_chess960_castling(pipe):
    pipe.send("setoption name UCI_Chess960 value true", f"position fen {CASTLING_MATE}",
              "go depth 4")
    lines = pipe.until("bestmove")
    assert lines[-1].split()[1] == "g1h1"
    words = [line for line in lines if line.startswith("info depth 4 ")][-1].split()
    assert words[words.index("score") + 1:words.index("score") + 3] == ["mate", "1"]


# The tables' ranking of the root holds the draw whatever the evaluation, the network's too.
@pytest.mark.parametrize("fen, held", [("8/7R/8/5K2/8/8/3q4/4k3 w - - 0 1", "h7h1"),
                                       ("8/k7/1q6/8/8/8/5R2/K7 w - - 0 1", "f2a2")])
def test_the_network_searches_with_the_tables(pipe, fen, held):
    pipe.answers(f"setoption name SyzygyPath value {TABLES}")
    pipe.send(f"position fen {fen}", "go depth 3")
    lines = pipe.until("bestmove")
    assert lines[-1].split()[1] == held
    assert " score cp 0 " in [line for line in lines if line.startswith("info depth 3 ")][-1]


def test_the_network_ponders_and_plays_on_ponderhit(pipe):
    pipe.send("setoption name Ponder value true", "position startpos moves e2e4 e7e5",
              "go ponder wtime 2000 btime 2000")
    # A ponder search answers only after ponderhit, however long it has run.
    pipe.until("info depth 3 ")
    pipe.send("isready")
    assert not [line for line in pipe.until("readyok") if line.startswith("bestmove")]
    pipe.send("ponderhit")
    move = pipe.until("bestmove")[-1].split()[1]
    board = chess.Board()
    board.push_uci("e2e4")
    board.push_uci("e7e5")
    assert chess.Move.from_uci(move) in board.legal_moves
