"""kestrovane-uci with endgame tablebases: the options as python-chess sees them, what setting the
path says (tables found, a directory missing or empty, a corrupt table), won endings converted
within the fifty-move rule against the tables' best defence, the options that limit the probes
and count the fifty-move rule, and a game with lichess-bot's options and pondering."""

import logging
from pathlib import Path
from typing import NamedTuple

import chess
import chess.engine
import chess.syzygy
import pytest

from support import shared_tables
from uci_pipe import RELEASE_PROGRAM_ONLY, UciPipe

pytestmark = RELEASE_PROGRAM_ONLY

DATA = Path(__file__).resolve().parents[1] / "data"
# The small tables, and beside them the two endings that need them for their captures.
TABLES = f"{DATA / 'syzygy'}:{DATA / 'syzygy-endings'}"
FOUND = "info string SyzygyPath: found 9 WDL and 9 DTZ tables, up to 4 pieces"
NOTHING_FOUND = "info string SyzygyPath: no tablebase files found"
KQ_K = "8/8/3k4/8/8/8/6Q1/7K w - - 0 1"


@pytest.fixture(scope="module")
def oracle():
    """python-chess's prober on the same tables: the defender, and the judge of each move."""
    with chess.syzygy.open_tablebase(str(DATA / "syzygy")) as tables:
        tables.add_directory(str(DATA / "syzygy-endings"))
        yield tables


def test_the_options_are_declared(engine):
    options = engine.options
    assert (options["SyzygyPath"].type, options["SyzygyPath"].default) == ("string", "<empty>")
    for name, low, high, default in [("SyzygyProbeDepth", 1, 100, 1),
                                     ("SyzygyProbeLimit", 0, 7, 7)]:
        option = options[name]
        assert (option.type, option.min, option.max, option.default) == ("spin", low, high,
                                                                         default)
    assert (options["Syzygy50MoveRule"].type, options["Syzygy50MoveRule"].default) == (
        "check", True)


@pytest.mark.parametrize("command, said", [
    ("setoption name SyzygyProbeDepth value 0",
     "info string setoption: SyzygyProbeDepth takes a number from 1 to 100, got '0'"),
    ("setoption name SyzygyProbeLimit value 8",
     "info string setoption: SyzygyProbeLimit takes a number from 0 to 7, got '8'"),
    ("setoption name Syzygy50MoveRule value yes",
     "info string setoption: Syzygy50MoveRule takes true or false, got 'yes'"),
])
def test_values_out_of_range_are_refused(pipe, command, said):
    assert pipe.answers(command) == [said]


def corrupt_tables(directory: Path) -> Path:
    """A directory whose KQvK tables are as long as real ones but hold nothing of the format."""
    directory.mkdir()
    for name in ("KQvK.rtbw", "KQvK.rtbz"):
        (directory / name).write_bytes(bytes(range(256)) * 16)
    return directory


@pytest.mark.parametrize("kind, said", [
    ("tables", [FOUND]),
    ("missing", ["info string SyzygyPath: cannot read directory {path}: No such file or "
                 "directory", NOTHING_FOUND]),
    ("empty", [NOTHING_FOUND]),
    ("none", ["info string SyzygyPath: no tablebases"]),
])
def test_setting_the_path_says_what_it_found(pipe, tmp_path, kind, said):
    path = {"tables": TABLES, "missing": str(tmp_path / "absent"), "empty": str(tmp_path),
            "none": "<empty>"}[kind]
    assert pipe.answers(f"setoption name SyzygyPath value {path}") == [
        line.format(path=path) for line in said]
    pipe.send(f"position fen {KQ_K}", "go depth 4")
    lines = pipe.until("bestmove")
    assert chess.Board(KQ_K).is_legal(chess.Move.from_uci(lines[-1].split()[1]))
    # tbhits while a set is open, and never without one.
    assert all((" tbhits " in line) == (kind == "tables") for line in lines
               if line.startswith("info depth"))


def test_a_corrupt_table_is_named_once_and_the_engine_plays_on(pipe, tmp_path):
    path = corrupt_tables(tmp_path / "corrupt")
    assert pipe.answers(f"setoption name SyzygyPath value {path}") == [
        "info string SyzygyPath: found 1 WDL and 1 DTZ tables, up to 3 pieces"]
    for go in range(2):
        pipe.send(f"position fen {KQ_K}", "go depth 5")
        lines = pipe.until("bestmove")
        problems = [line for line in lines if line.startswith("info string")]
        if go == 0:
            assert len(problems) == 1, lines
            assert problems[0].startswith("info string tablebase KQvK.rtbw: ")
            assert problems[0].endswith(": searching on without it")
        else:
            assert problems == []
        assert chess.Board(KQ_K).is_legal(chess.Move.from_uci(lines[-1].split()[1]))


@pytest.mark.parametrize("kind", ["missing", "empty", "corrupt"])
def test_python_chess_configures_a_bad_path_and_plays_on(engine, tmp_path, kind):
    path = {"missing": tmp_path / "absent", "empty": tmp_path,
            "corrupt": corrupt_tables(tmp_path / "corrupt")}[kind]
    engine.configure({"SyzygyPath": str(path), "SyzygyProbeDepth": 2,
                      "Syzygy50MoveRule": False, "SyzygyProbeLimit": 5})
    board = chess.Board(KQ_K)
    for _ in range(4):
        move = engine.play(board, chess.engine.Limit(nodes=2000)).move
        assert board.is_legal(move)
        board.push(move)


def best_defence(board: chess.Board, tables: chess.syzygy.Tablebase) -> chess.Move:
    """The defender's move the tables rank best: the best result for the defender, then the
    longest way to the winner's next zeroing move."""
    def rank(move):
        board.push(move)
        try:
            return -tables.probe_wdl(board), tables.probe_dtz(board), move.uci()
        finally:
            board.pop()
    return max(board.legal_moves, key=rank)


class Searched(NamedTuple):
    bestmove: str
    score: str  # as the last info line has it: "cp 0", "mate 3"
    nodes: int
    tbhits: int | None  # None where no tables are open


def searched(pipe: UciPipe, options: list[str], fen: str, depth: int) -> Searched:
    """The bestmove of a `go depth` and what the last info line said of the search."""
    pipe.answers(*options)
    pipe.send(f"position fen {fen}", f"go depth {depth}")
    lines = pipe.until("bestmove")
    words = [line.split() for line in lines if line.startswith("info depth")][-1]
    at = words.index
    return Searched(lines[-1].split()[1], " ".join(words[at("score") + 1:at("score") + 3]),
                    int(words[at("nodes") + 1]),
                    int(words[at("tbhits") + 1]) if "tbhits" in words else None)


# A shallow search alone, by the classical evaluation, plays a losing rook move; only the
# tables' ranking of the root finds the one that holds.
@pytest.mark.parametrize("fen, held", [("8/7R/8/5K2/8/8/3q4/4k3 w - - 0 1", "h7h1"),
                                       ("8/k7/1q6/8/8/8/5R2/K7 w - - 0 1", "f2a2")])
def test_a_probe_limit_of_0_leaves_a_root_in_the_tables_unranked(pipe, fen, held):
    tables = f"setoption name SyzygyPath value {TABLES}"
    without = searched(pipe, ["setoption name Use NNUE value false", "ucinewgame"], fen, 3)
    unranked = searched(pipe, ["ucinewgame", tables, "setoption name SyzygyProbeLimit value 0"],
                        fen, 3)
    ranked = searched(pipe, ["ucinewgame", "setoption name SyzygyProbeLimit value 7"], fen, 3)
    assert without.tbhits is None and unranked == without._replace(tbhits=0)
    assert unranked.bestmove != held
    assert (ranked.bestmove, ranked.score) == (held, "cp 0")


# Black to move, a knight down: taking it leaves a five-piece win that takes White 102 plies to
# its next capture or pawn move, a draw by the fifty-move rule. The capture is probed a ply below
# the root, which is not in the tables.
BLESSED_BY_THE_RULE = "8/4RK1k/7B/1r6/8/8/1N6/8 b - - 0 1"


@pytest.mark.parametrize("counted", [True, False])
def test_the_fifty_move_rule_below_the_root_follows_its_option(pipe, counted):
    full_set, five_pieces = shared_tables("syzygy", "syzygy5")
    with chess.syzygy.open_tablebase(str(full_set)) as oracle:
        oracle.add_directory(str(five_pieces))
        board = chess.Board(BLESSED_BY_THE_RULE)
        board.push_uci("b5b2")
        assert (oracle.probe_wdl(board), oracle.probe_dtz(board)) == (1, 102)
    found = searched(pipe, [f"setoption name SyzygyPath value {full_set}:{five_pieces}",
                            f"setoption name Syzygy50MoveRule value {str(counted).lower()}"],
                     BLESSED_BY_THE_RULE, 4)
    assert found.tbhits
    if counted:
        assert (found.bestmove, found.score) == ("b5b2", "cp 0")
    else:
        # The capture loses without the rule: the knight down is the better of two losses.
        kind, value = found.score.split()
        assert found.bestmove != "b5b2" and kind == "cp" and -1000 < int(value) < -100


# Long conversions of each ending, found by sampling: the DTZ at the root is given.
WON = [
    ("8/8/3k4/8/8/8/6Q1/7K w - - 0 1", 19),        # KQ v K
    ("8/8/8/8/8/3k4/2R5/K7 w - - 0 1", 31),        # KR v K
    ("3N4/8/8/5kB1/8/8/8/K7 w - - 0 1", 62),       # KBN v K
    ("8/8/8/8/8/3P1k2/8/K7 w - - 0 1", 15),        # KP v K, then KQ v K
    ("8/8/8/8/5k2/4r3/8/4Q2K w - - 0 1", 57),      # KQ v KR
]


@pytest.mark.parametrize("fen, dtz", WON, ids=["KQvK", "KRvK", "KBNvK", "KPvK", "KQvKR"])
def test_won_endings_are_mated_within_the_fifty_move_rule(engine, oracle, fen, dtz):
    engine.configure({"SyzygyPath": TABLES})
    board = chess.Board(fen)
    assert oracle.probe_dtz(board) == dtz
    while not board.is_game_over(claim_draw=True):
        if board.turn == chess.WHITE:
            board.push(engine.play(board, chess.engine.Limit(nodes=1500), game=fen).move)
            # Every move keeps the win, the fifty-move counter included.
            if not board.is_checkmate():
                assert oracle.probe_wdl(board) == -2, board.fen()
                assert board.halfmove_clock - oracle.probe_dtz(board) <= 100, board.fen()
        else:
            board.push(best_defence(board, oracle))
    assert board.is_checkmate(), (board.fen(), board.outcome(claim_draw=True))
    assert board.outcome().winner == chess.WHITE


# lichess-bot's default engine options, as its config.yml sets them.
LICHESS_BOT_OPTIONS = {"Move Overhead": 100, "Threads": 4, "Hash": 512,
                       "SyzygyPath": TABLES, "UCI_ShowWDL": True}


def test_a_lichess_bot_game_with_pondering_shows_wdl_and_ends_by_mate(engine, oracle, caplog):
    engine.configure(LICHESS_BOT_OPTIONS)
    board = chess.Board("8/8/8/8/5k2/4r3/8/4Q2K w - - 0 1")
    clock = {chess.WHITE: 3.0, chess.BLACK: 3.0}
    with caplog.at_level(logging.DEBUG, logger="chess.engine"):
        while not board.is_game_over(claim_draw=True):
            if board.turn == chess.WHITE:
                limit = chess.engine.Limit(white_clock=clock[chess.WHITE], black_clock=3.0,
                                           white_inc=0.05, black_inc=0.05)
                result = engine.play(board, limit, ponder=True, info=chess.engine.INFO_ALL,
                                     game="lichess")
                assert result.move is not None
                board.push(result.move)
            else:
                board.push(best_defence(board, oracle))
    assert board.is_checkmate() and board.outcome().winner == chess.WHITE
    # python-chess logs each line it reads from the engine as "<engine>: >> <line>".
    received = [record.getMessage().split(": >> ", 1)[1] for record in caplog.records
                if ": >> " in record.getMessage()]
    scored = [line for line in received if line.startswith("info ") and " score " in line]
    assert any(line.startswith("bestmove") and " ponder " in line for line in received)
    assert scored
    assert all(" wdl " in text for text in scored), [t for t in scored if " wdl " not in t][:3]
    assert any(" tbhits " in text for text in scored)
