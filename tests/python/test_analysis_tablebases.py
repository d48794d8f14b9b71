"""kestrovane-analyse --syzygy: positions in the endgame tables carry their result there as
python-chess's prober finds it (JSON Lines, EPD opcodes, PGN comments), the review judges a
move in the tables by the tables, workers on a cluster open the tables themselves, and a path
without tables is a clear error."""

import io
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import chess
import chess.pgn
import chess.syzygy
import pytest

from kestrovane_analysis import Job, Kind, Unit, run, tablebase
from kestrovane_analysis import analyse as analyse_positions
from kestrovane_analysis.review import review_game
from kestrovane_analysis.units import Analysis
from kestrovane_analysis.verdicts import Judgement

pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

TABLES = Path(__file__).resolve().parents[1] / "data" / "syzygy"
CLI = [sys.executable, "-m", "kestrovane_analysis"]
POSITIONS = [
    "8/8/8/8/8/2k5/8/KQ6 w - - 0 1",  # KQvK, White to move wins
    "8/8/8/8/8/2k5/8/KR6 b - - 0 1",  # KRvK, Black to move loses
    "8/8/6k1/8/8/8/P3K3/8 w - - 0 50",  # KPvK, won
    "8/8/4k3/8/2r5/8/4K3/R7 w - - 0 1",  # KRvKR
    "8/8/4k3/8/8/3N4/4K3/8 b - - 3 70",  # KNvK, a dead draw
]
OUTSIDE = [
    chess.STARTING_FEN,
    "8/8/4k3/8/2r5/8/4K3/RR6 w - - 0 1",  # five pieces: more than the tables hold
]
# White's king steps to f3 and lets the a-pawn be caught: a depth-4 search finds it about
# 20 cp worse than a4, the tables a win thrown away.
THROWN_AWAY = '[SetUp "1"]\n[FEN "8/8/6k1/8/8/8/P3K3/8 w - - 0 50"]\n\n50. Kf3 Kf5 51. a4 *\n'
NOTE = re.compile(r"tablebase: (?:draw|(White|Black) wins, DTZ (\d+))")


def analyse(*args, stdin=None):
    return subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=120,
                          input=stdin)


@pytest.fixture(scope="module")
def oracle():
    with chess.syzygy.open_tablebase(str(TABLES)) as tables:
        yield tables


def expected_result(oracle, board):
    return {"wdl": oracle.probe_wdl(board), "dtz": oracle.probe_dtz(board)}


def test_jsonl_and_epd_carry_the_tables_result_where_they_have_one(tmp_path, oracle):
    source = tmp_path / "positions.epd"
    source.write_text("\n".join(POSITIONS + OUTSIDE) + "\n")
    for fmt in ("jsonl", "epd"):
        done = analyse(source, "--depth", 4, "--workers", 2, "--syzygy", TABLES, "--format",
                       fmt, "-o", tmp_path / f"out.{fmt}")
        assert done.returncode == 0, done.stderr
    records = [json.loads(line) for line in (tmp_path / "out.jsonl").read_text().splitlines()]
    lines = (tmp_path / "out.epd").read_text().splitlines()
    for fen, record, line in zip(POSITIONS + OUTSIDE, records, lines):
        board = chess.Board(fen)
        operations = chess.Board(None).set_epd(line)
        if fen in OUTSIDE:
            assert "tablebase" not in record and "wdl" not in operations
            continue
        result = expected_result(oracle, board)
        assert record["tablebase"] == result
        assert {key: operations[key] for key in ("wdl", "dtz")} == result
        # The chances are the result's, certain: a cursed win or blessed loss is a draw.
        assert record["wdl"] == {2: [1000, 0, 0], -2: [0, 0, 1000]}.get(result["wdl"],
                                                                         [0, 1000, 0])


def test_an_annotated_game_says_the_tables_result_after_each_move(oracle):
    done = analyse("-", "--input-format", "pgn", "--depth", 4, "--workers", 1,
                   "--syzygy", TABLES, stdin=THROWN_AWAY)
    assert done.returncode == 0, done.stderr
    game = chess.pgn.read_game(io.StringIO(done.stdout))
    for node in game.mainline():
        board = node.board()
        [note] = [NOTE.fullmatch(c) for c in node.comments if c.startswith("tablebase:")]
        assert note is not None, node.comments
        wdl, dtz = oracle.probe_wdl(board), oracle.probe_dtz(board)
        assert wdl in (-2, 0, 2)  # the fixture has no cursed results
        winner = None if wdl == 0 else ("White" if (wdl > 0) == board.turn else "Black")
        assert note.group(1) == winner
        assert note.group(2) == (None if wdl == 0 else str(abs(dtz)))
        assert node.eval() is not None  # the search's evaluation stays beside it


def reviewed(tables):
    extra = ["--syzygy", TABLES] if tables else []
    # The classical evaluation, whose search alone is known to miss the throw-away.
    done = analyse("-", "--input-format", "pgn", "--depth", 4, "--workers", 1, "--annotate",
                   "--eval", "classical", "--format", "jsonl", *extra, stdin=THROWN_AWAY)
    assert done.returncode == 0, done.stderr
    records = [json.loads(line) for line in done.stdout.splitlines()]
    return {record["ply"]: record for record in records if "ply" in record}


def test_a_move_that_throws_away_a_tablebase_win_is_judged_by_the_tables(oracle):
    searched = reviewed(tables=False)
    judged = reviewed(tables=True)
    assert searched[1].get("judgement") != "blunder"  # the search alone misses it
    assert judged[1]["judgement"] == "blunder" and judged[1]["loss"] == 0.5
    # The moves that keep the result lose nothing, whatever the search preferred.
    assert [judged[ply].get("loss") for ply in (2, 3)] == [0.0, 0.0]

    done = analyse("-", "--input-format", "pgn", "--depth", 4, "--workers", 1, "--annotate",
                   "--syzygy", TABLES, stdin=THROWN_AWAY)
    first = chess.pgn.read_game(io.StringIO(done.stdout)).next()
    [verdict] = [c for c in first.comments if c.startswith("Blunder.")]
    better = re.fullmatch(r"Blunder\. (\S+) was best: 50\. .*", verdict).group(1)
    board = first.parent.board()
    board.push_san(better)
    assert oracle.probe_wdl(board) == -2  # the better move keeps the win


@pytest.mark.parametrize("make_path, message", [
    (lambda tmp: tmp / "missing", "cannot read directory {path}: No such file or directory"),
    (lambda tmp: tmp, "no endgame tables (.rtbw files) in {path}"),
], ids=["missing-directory", "no-tables"])
def test_a_path_without_tables_stops_the_run_before_it_starts(tmp_path, make_path, message):
    path = make_path(tmp_path)
    done = analyse("-", "--syzygy", path, stdin=POSITIONS[0] + "\n")
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == f"kestrovane-analyse: --syzygy: {message.format(path=path)}\n"


def test_dask_workers_open_the_tables_themselves_and_say_when_they_cannot(tmp_path, oracle):
    distributed = pytest.importorskip("distributed")
    units = [Unit(i, i + 1, Kind.POSITION, fen) for i, fen in enumerate(POSITIONS + OUTSIDE)]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        probed = list(analyse_positions(POSITIONS + OUTSIDE, depth=3, client=client,
                                        syzygy=str(TABLES)))
        missing = list(run(units, Job(depth=3, syzygy=str(tmp_path / "missing")),
                           client=client))
        # The same workers again, asked for no tables: they keep none open.
        plain = list(run(units, Job(depth=3), client=client))
    for fen, analysis in zip(POSITIONS, probed):
        assert analysis.tablebase is not None
        assert vars(analysis.tablebase) == expected_result(oracle, chess.Board(fen))
    assert all(analysis.tablebase is None for analysis in probed[len(POSITIONS):])
    assert {outcome.analyses[0].error for outcome in missing} == {
        f"syzygy: cannot read directory {tmp_path / 'missing'}: No such file or directory"}
    assert all(outcome.analyses[0].tablebase is None for outcome in plain)


@pytest.fixture
def open_tables():
    """The tables open in this process, as a worker holds them, for one test."""
    tablebase.use_tables(str(TABLES))
    yield
    tablebase.use_tables(None)


def in_tables(fen, **fields):
    result = tablebase.probe(fen)
    return Analysis(line=1, fen=fen, tablebase=result, wdl=tablebase.chances(result), **fields)


def test_in_the_tables_even_the_engines_own_move_is_judged_and_a_keeping_move_is_better(
        open_tables, oracle):
    game = chess.pgn.read_game(io.StringIO(THROWN_AWAY))
    board = game.board()
    # A search that chose the losing king move itself, with its line.
    opening = in_tables(board.fen(), ply=0, move="e2f3", san="Kf3", score=150,
                        pv=["e2f3", "g6f5"])
    board.push_san("Kf3")
    after = in_tables(board.fen(), ply=1, move="g6f5", san="Kf5", score=-150, pv=["g6f5"])
    move = review_game(game, opening, [after], 1, 1).moves[0]
    assert (move.loss, move.judgement) == (0.5, Judgement.BLUNDER)
    assert move.line == f"50. {move.better}"
    kept = chess.Board(move.fen)
    kept.push_san(move.better)
    assert oracle.probe_wdl(kept) == -2


KQK = "8/8/8/8/8/2k5/8/KQ6 w - - {clock} 1"
# The queen's quickest win, and back to the start: that win now repeats a position of the game.
BACK_TO_THE_START = ["b1e4", "c3b3", "e4b1", "b3c3"]


@pytest.mark.parametrize(
    "fen, moves, preferred, kept",
    [
        (KQK.format(clock=0), [], "b1e4", {"b1e4"}),
        # It keeps the win too, but a slower one than the tables' best.
        (KQK.format(clock=0), [], "b1h1", {"b1e4"}),
        (KQK.format(clock=0), BACK_TO_THE_START, "b1e4", {"b1d1", "b1b2", "b1f5"}),
        # Too late for the fifty-move rule: no move wins, the quickest still ranks best.
        (KQK.format(clock=90), [], "b1h1", {"b1e4"}),
    ],
)
def test_the_keeping_move_is_the_engines_best_ranked_with_the_game_behind_it(
        open_tables, fen, moves, preferred, kept):
    board = chess.Board(fen)
    for move in moves:
        board.push_uci(move)
    assert tablebase.keeping_move(board, preferred).uci() in kept
    assert len(board.move_stack) == len(moves)


def test_no_keeping_move_where_the_tables_cannot_rank(open_tables):
    assert tablebase.keeping_move(chess.Board("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"), None) is None
    assert tablebase.keeping_move(chess.Board("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"), None) is None
