"""EPD test suites as a tester runs them: the suite's own opcodes come back as they were, the
engine's move sits beside the answer, and every test line is counted solved or not."""

import json
import os
import subprocess
import sys

import chess
import pytest

from analysis_support import DATA, direct_line, direct_position, units_of
from kestrovane_analysis import Kind

pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

SUITE = DATA / "suite.epd"
DEPTH = 6
# The verdicts at depth 6 that do not depend on how strong the engine is; the suites' own lines
# (WAC, BK) are judged against a direct search instead.
VERDICTS = {
    "mate in three": True,  # bm and dm both met
    "no mate in two": False,  # the mate found is longer than dm
    "mate avoided": False,  # the engine plays the move am forbids
    "wrong answer": False,
    "one of two": True,
    "blunder avoided": True,
    "contradiction": False,  # bm and am name the same move
    "labelled elsewhere": None,  # no test
}


def analyse(*args):
    return subprocess.run([sys.executable, "-m", "kestrovane_analysis", *map(str, args)],
                          capture_output=True, text=True, timeout=300)


@pytest.fixture(scope="module")
def lines():
    """Each fixture line with python-chess's reading of it and the module's own search: its
    move and line."""
    found = []
    for unit in units_of(SUITE, Kind.POSITION):
        board, ops = chess.Board.from_epd(unit.text)
        move, _, _, _ = direct_position(unit.text, DEPTH)
        line = [chess.Move.from_uci(step) for step in direct_line(unit.text, DEPTH)]
        found.append((board, ops, chess.Move.from_uci(move), line))
    return found


def expected_verdict(ops, move):
    name = ops["id"] if "id" in ops else ops["c0"]
    if name in VERDICTS:
        return VERDICTS[name]
    return move in ops["bm"]


def test_epd_output_keeps_every_opcode_and_puts_the_move_beside_the_answer(tmp_path, lines):
    out = tmp_path / "out.epd"
    done = analyse(SUITE, "--depth", DEPTH, "-o", out, "--workers", 1)
    assert done.returncode == 0, done.stderr
    written = [chess.Board.from_epd(line) for line in out.read_text().splitlines()]
    assert len(written) == len(lines)
    for (board, ops, move, line), (out_board, out_ops) in zip(lines, written):
        assert out_board == board
        assert {key: out_ops[key] for key in ops} == ops
        answered = "bm" in ops or "am" in ops
        added = {key for key in out_ops if key not in ops}
        assert added == ({"pm", "pv"} if answered else {"bm"}) | (
            {"acd", "acn", "acs", "ce"} - set(ops))
        if answered:
            assert (out_ops["pm"], out_ops["pv"]) == (move, line)
            assert line[0] == move
        else:
            assert out_ops["bm"] == [move]


def test_each_test_line_is_judged_and_counted(tmp_path, lines):
    out = tmp_path / "out.jsonl"
    done = analyse(SUITE, "--depth", DEPTH, "-o", out, "--workers", 2)
    assert done.returncode == 0, done.stderr
    records = [json.loads(line) for line in out.read_text().splitlines()]
    verdicts = [expected_verdict(ops, move) for _, ops, move, _ in lines]
    assert [record.get("solved") for record in records] == verdicts
    assert "solved" not in records[-1]
    unsolved = [record["name"] for record in records if record.get("solved") is False]
    tests = sum(verdict is not None for verdict in verdicts)
    summary = done.stderr.splitlines()[-1]
    assert summary == (f"solved {tests - len(unsolved)} of {tests}; unsolved: "
                       + ", ".join(unsolved))
