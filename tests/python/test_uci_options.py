"""kestrovane-uci's options against their documented table, each set through python-chess, and
the analysis controls as python-chess and a raw pipe use them: Threads, Hash, Clear Hash, MultiPV
and go searchmoves."""

import logging
import re
import resource
import time
from pathlib import Path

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

ROOT = Path(__file__).resolve().parents[2]
TABLES = f"{ROOT / 'tests' / 'data' / 'syzygy'}:{ROOT / 'tests' / 'data' / 'syzygy-endings'}"
OPTION_TABLE_HEADER = "| option | type | default | range | what it does |"

pytestmark = RELEASE_PROGRAM_ONLY


def documented_options() -> list[tuple[str, str, str, str]]:
    """(option, type, default, range) of each row of the UCI page's option table, in its order."""
    lines = (ROOT / "docs" / "uci.md").read_text().splitlines()
    rows = []
    for line in lines[lines.index(OPTION_TABLE_HEADER) + 2:]:  # past the header and its rule
        if not line.startswith("|"):
            break
        name, kind, default, span, _ = (cell.strip().strip("`")
                                        for cell in line.strip("|").split("|", 4))
        rows.append((name, kind, default, span))
    return rows


def numeric_range(span: str) -> tuple[int, int] | None:
    """(min, max) of a range written "1 to 1024"; None for any other text."""
    match = re.fullmatch(r"(\d+) to (\d+)", span)
    return (int(match[1]), int(match[2])) if match else None


def as_documented(option: chess.engine.Option) -> tuple[str, str, str, tuple[int, int] | None]:
    """The option as `uci` declared it, in the documented table's terms."""
    if option.default is None:  # a button
        default = ""
    elif isinstance(option.default, bool):
        default = "true" if option.default else "false"
    else:
        default = str(option.default)
    span = (option.min, option.max) if option.type == "spin" else None
    return option.name, option.type, default, span


def test_uci_lists_exactly_the_documented_options(engine):
    assert [as_documented(option) for option in engine.options.values()] == [
        (name, kind, default, numeric_range(span))
        for name, kind, default, span in documented_options()]


def client_lines(caplog: pytest.LogCaptureFixture, arrow: str) -> list[str]:
    """What python-chess logged as sent ("<<") or received (">>"), in order."""
    marker = f": {arrow} "
    return [message.split(marker, 1)[1] for message in map(logging.LogRecord.getMessage,
                                                            caplog.records) if marker in message]


def other_value(option: chess.engine.Option, texts: dict[str, str]) -> chess.engine.ConfigValue:
    """A value in the option's range other than its default; a button's is None (pressed)."""
    if option.type == "spin":
        assert option.min is not None and option.max is not None
        return option.default + 1 if option.default < option.max else option.default - 1
    if option.type == "check":
        return not option.default
    if option.type == "string":
        return texts[option.name]
    return None


def setoption_line(name: str, value: chess.engine.ConfigValue) -> str:
    """The line that sets the option to `value`, as python-chess writes it."""
    if value is None:
        return f"setoption name {name}"
    return f"setoption name {name} value {str(value).lower() if isinstance(value, bool) else value}"


def search_with(engine: chess.engine.SimpleEngine, name: str, value: chess.engine.ConfigValue
                ) -> chess.engine.InfoDict | list[chess.engine.InfoDict] | chess.engine.PlayResult:
    """A short search after setting the option: python-chess sets MultiPV, Ponder and
    UCI_Chess960 itself from what a search asks for, and the others by configure."""
    board = chess.Board(chess960=name == "UCI_Chess960" and bool(value))
    limit = chess.engine.Limit(depth=4)
    if name == "MultiPV":
        return engine.analyse(board, limit, multipv=value)
    if name == "Ponder":
        return engine.play(board, limit, ponder=bool(value))
    engine.configure({} if name == "UCI_Chess960" else {name: value})
    return engine.analyse(board, limit)


# The program's own network, and a copy of it under another name for EvalFile to load.
[EMBEDDED_NETWORK] = (ROOT / "nets").glob("kv-*.nnue")
NETWORK_COPY = "kv-000000000001.nnue"
# What the first search says of its evaluation, unless named here.
EVALUATION_SAID = {"Use NNUE": "info string evaluation: classical",
                   "EvalFile": f"info string evaluation: network {NETWORK_COPY}"}
# What setting an option to its other value answers before that; nothing, unless named here.
ANSWERS = {"SyzygyPath": ["info string SyzygyPath: found 9 WDL and 9 DTZ tables, up to 4 pieces"]}

# What the other value does, where that shows in a short search.
EFFECTS = {
    "MultiPV": lambda result, log: len(result) == 2,
    "UCI_ShowWDL": lambda result, log: "wdl" in result,
    "Debug Log File": lambda result, log: " out info depth 4 " in log.read_text(),
}


@pytest.mark.parametrize("name", [row[0] for row in documented_options()])
def test_each_option_takes_another_value_through_python_chess(engine, tmp_path, caplog, name):
    log = tmp_path / "engine.log"
    (tmp_path / NETWORK_COPY).write_bytes(EMBEDDED_NETWORK.read_bytes())
    value = other_value(engine.options[name], {"Debug Log File": str(log), "SyzygyPath": TABLES,
                                               "EvalFile": str(tmp_path / NETWORK_COPY)})
    caplog.set_level(logging.DEBUG, logger="chess.engine")
    result = search_with(engine, name, value)
    assert setoption_line(name, value) in client_lines(caplog, "<<")
    evaluation = EVALUATION_SAID.get(name, f"info string evaluation: network {EMBEDDED_NETWORK.name}")
    assert [line for line in client_lines(caplog, ">>")
            if line.startswith("info string")] == [*ANSWERS.get(name, []), evaluation]
    if name in EFFECTS:
        assert EFFECTS[name](result, log)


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
    # to 1 for its own play): each move the first of three lines, or of every move when the
    # game reaches a position of fewer.
    board = chess.Board()
    game = object()
    for _ in range(16):
        infos = engine.analyse(board, chess.engine.Limit(time=0.05), multipv=3, game=game)
        check_lines(board, infos, min(3, board.legal_moves.count()))
        board.push(infos[0]["pv"][0])
    result = engine.play(board, chess.engine.Limit(time=0.05), game=game)
    assert board.is_legal(result.move)


def test_each_line_has_its_own_moves_score(engine):
    # The classical evaluation, whose worths of the three tiers are known.
    engine.configure({"Use NNUE": False})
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
    # The classical evaluation, whose search of this depth takes a second.
    pipe.answers(f"setoption name Threads value {threads}", "setoption name MultiPV value 3",
                 "setoption name Use NNUE value false")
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
    # The classical evaluation, whose search of this depth takes a few seconds.
    engine.configure({"Hash": mib, "Use NNUE": False})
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
    `fen` by the network after reset(): the program's table was as empty as the module's."""
    words = [line.split() for line in lines if line.startswith(f"info depth {depth} ")][-1]
    k.reset()
    move, _, _, nodes = k.search_timed(fen, k.NO_LIMIT, k.NO_LIMIT, [], depth)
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
