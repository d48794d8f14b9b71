"""kestrovane-analyse as a user runs it: the outputs read back with python-chess, errors as
records and lines, and runs stopped by a real signal (to the program or to one of its
workers) that end, once resumed, with the output of an uninterrupted run."""

import io
import json
import os
import random
import signal
import subprocess
import sys

import chess
import chess.engine
import chess.pgn
import pytest

from analysis_support import (DEPTH, GAMES, POSITIONS, comparable, direct_game, direct_line,
                              direct_position, random_positions, units_of, units_written,
                              start_stoppable, wait_for_units, worker_pids)
from kestrovane_analysis import Kind

# Worker processes of plain Python over the module: the sanitizer run checks the module itself
# through the direct tests, and would only slow these down.
pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

CLI = [sys.executable, "-m", "kestrovane_analysis"]


def analyse(*args):
    return subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=300)


def test_epd_output_keeps_each_line_and_adds_the_analysis(tmp_path):
    out = tmp_path / "out.epd"
    done = analyse(POSITIONS, "--depth", DEPTH, "-o", out)
    assert done.returncode == 1  # the fixture has bad lines
    units = units_of(POSITIONS, Kind.POSITION)
    lines = out.read_text().splitlines()
    assert len(lines) == len(units)
    errors = []
    for unit, line in zip(units, lines):
        expected = direct_position(unit.text)
        if isinstance(expected, str):
            assert line == unit.text
            errors.append(f"line {unit.line}: {expected}")
            continue
        move, score, depth, nodes = expected
        board, ops = chess.Board.from_epd(line)
        source, source_ops = read_source(unit.text)
        assert board == source
        assert {k: ops[k] for k in source_ops} == source_ops
        assert (ops["acd"], ops["acn"]) == (depth, nodes)
        if move == "a1a1":
            assert "bm" not in ops
            continue
        # A line with its own answer gets the engine's move beside it.
        if "bm" in source_ops:
            assert ops["pm"] == chess.Move.from_uci(move)
        else:
            assert ops["bm"] == [chess.Move.from_uci(move)]
        assert ops["ce"] == score
    assert [line for line in done.stderr.splitlines() if line.startswith("line ")] == errors
    assert any("bad fen: " in error for error in errors)


def read_source(line):
    """A fixture line as python-chess reads it; a FEN's counters become hmvc and fmvn."""
    if line.split()[-1].isdigit():
        board = chess.Board(line)
        return board, {"hmvc": board.halfmove_clock, "fmvn": board.fullmove_number}
    return chess.Board.from_epd(line)


def test_pgn_output_has_an_eval_after_every_move(tmp_path):
    out = tmp_path / "out.pgn"
    done = analyse(GAMES, "--depth", DEPTH, "-o", out)
    assert done.returncode == 1  # one game has an illegal move
    units = units_of(GAMES, Kind.GAME)
    with open(out, encoding="utf-8") as written:
        games = list(iter(lambda: chess.pgn.read_game(written), None))
    assert len(games) == len(units)
    for unit, game in zip(units, games):
        expected = direct_game(unit.text)
        if expected is None:
            assert f"game {unit.game} (line {unit.line}): bad game: " in done.stderr
            assert all(node.eval() is None for node in game.mainline())
            continue
        source = chess.pgn.read_game(io.StringIO(unit.text))
        assert dict(source.headers) == {k: game.headers[k] for k in source.headers}
        assert list(game.mainline_moves()) == list(source.mainline_moves())
        for node, (move, score, _, _) in zip(game.mainline(), expected):
            board = node.board()
            if board.is_checkmate():
                assert node.eval() is None
                continue
            assert node.eval() == expected_eval(move, score, board.turn)


def expected_eval(move, score, turn):
    if move == "a1a1":
        return chess.engine.PovScore(chess.engine.Cp(0), turn)
    if abs(score) >= 29488:
        plies = 30000 - abs(score)
        mate = (plies + 1) // 2 if score > 0 else -(plies // 2)
        return chess.engine.PovScore(chess.engine.Mate(mate), turn)
    return chess.engine.PovScore(chess.engine.Cp(score), turn)


def test_jsonl_output_has_a_record_for_every_position_and_error(tmp_path):
    out = tmp_path / "out.jsonl"
    done = analyse(POSITIONS, "--depth", DEPTH, "-o", out, "--quiet")
    assert done.returncode == 1 and done.stderr == ""
    records = [json.loads(line) for line in out.read_text().splitlines()]
    units = units_of(POSITIONS, Kind.POSITION)
    assert [r["line"] for r in records] == [u.line for u in units]
    for unit, record in zip(units, records):
        expected = direct_position(unit.text)
        if isinstance(expected, str):
            assert record == {"line": unit.line, "error": expected}
        else:
            assert (record["move"] or "a1a1", record["depth"], record["nodes"]) == (
                expected[0], expected[2], expected[3])
            assert record["pv"] == direct_line(unit.text)


def random_games(count, plies, seed=11):
    rng = random.Random(seed)
    games = []
    for number in range(count):
        game = chess.pgn.Game(headers={"Event": f"random {number}"})
        node = game
        for _ in range(plies):
            moves = list(node.board().legal_moves)
            if not moves:
                break
            node = node.add_variation(rng.choice(moves))
        games.append(str(game))
    return games


# The runs that are stopped, resumed or lose workers search by the classical evaluation, whose
# search times their inputs' length and depth were chosen for.
CLASSICAL = ["--eval", "classical"]


@pytest.fixture(scope="module")
def long_inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("inputs")
    positions = folder / "positions.epd"
    # Long enough that a run stopped after its first units still has seconds of work left, however
    # fast the search: a run that finishes before the signal arrives proves nothing.
    positions.write_text("\n".join(random_positions(400)) + "\n")
    games = folder / "games.pgn"
    games.write_text("\n\n".join(random_games(30, 24)) + "\n")
    return {"epd": positions, "jsonl": positions, "pgn": games}


@pytest.mark.parametrize(
    "fmt, stop, depth",
    [("jsonl", signal.SIGKILL, 5), ("epd", signal.SIGINT, 5), ("pgn", signal.SIGTERM, 4)],
    ids=["jsonl-sigkill", "epd-sigint", "pgn-sigterm"],
)
def test_a_resumed_run_equals_an_uninterrupted_one(tmp_path, long_inputs, fmt, stop, depth):
    source = long_inputs[fmt]
    reference = tmp_path / f"reference.{fmt}"
    assert analyse(source, "--depth", depth, *CLASSICAL, "-o", reference, "--workers", 2,
                   "-q").returncode == 0

    out = tmp_path / f"out.{fmt}"
    args = [*CLI, str(source), "--depth", str(depth), *CLASSICAL, "-o", str(out), "--workers",
            "1", "-q"]
    process = start_stoppable(args)
    wait_for_units(out, 2, process)
    process.send_signal(stop)
    _, stderr = process.communicate(timeout=120)
    assert process.returncode == (-signal.SIGKILL if stop == signal.SIGKILL else 130), stderr
    assert 0 < units_written(out) < units_written(reference)

    resumed = analyse(source, "--depth", depth, *CLASSICAL, "-o", out, "--workers", 2,
                      "--resume", "-q")
    assert resumed.returncode == 0, resumed.stderr
    assert comparable(out) == comparable(reference)


def test_a_killed_worker_loses_nothing_and_duplicates_nothing(tmp_path, long_inputs):
    source = long_inputs["jsonl"]
    reference = tmp_path / "reference.jsonl"
    assert analyse(source, "--depth", 5, *CLASSICAL, "-o", reference, "--workers", 1,
                   "-q").returncode == 0

    out = tmp_path / "out.jsonl"
    process = subprocess.Popen([*CLI, str(source), "--depth", "5", *CLASSICAL, "-o", str(out),
                                "--workers", "2", "-q"], stderr=subprocess.PIPE, text=True)
    wait_for_units(out, 2, process)
    os.kill(worker_pids(process.pid)[0], signal.SIGKILL)
    _, stderr = process.communicate(timeout=120)
    assert process.returncode == 0, stderr
    assert comparable(out) == comparable(reference)


@pytest.mark.parametrize(
    "args, message",
    [
        ([GAMES, "--format", "epd"],
         "EPD output needs position input, not PGN games; use --format jsonl"),
        ([POSITIONS, "-o", "out.pgn"],
         "PGN output needs game input, not EPD/FEN lines; use --format jsonl"),
        ([POSITIONS, "--resume"], "--resume needs an output file (-o)"),
        ([POSITIONS, "--workers", 1, "--scheduler", "tcp://127.0.0.1:1"],
         "--workers is for this machine; a cluster has the workers it has"),
        ([GAMES, "--chess960"],
         '--chess960 is for EPD/FEN lines; a PGN game is Chess960 by its [Variant "Chess960"] '
         "tag"),
    ],
    ids=["epd-from-pgn", "pgn-from-epd", "resume-to-stdout", "workers-and-scheduler",
         "chess960-flag-for-games"],
)
def test_usage_errors_exit_with_2_and_a_message(tmp_path, args, message):
    done = subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=60,
                          cwd=tmp_path)
    assert (done.returncode, done.stderr, done.stdout) == (
        2, f"kestrovane-analyse: {message}\n", "")
