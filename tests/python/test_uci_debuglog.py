"""kestrovane-uci's Debug Log File as python-chess and a raw pipe set it: every line both ways,
timestamped and in order, as the client sent and received it; files that cannot be opened."""

import logging
import re
from datetime import datetime
from pathlib import Path

import chess
import chess.engine
import pytest

from uci_pipe import RELEASE_PROGRAM_ONLY, UciPipe

pytestmark = RELEASE_PROGRAM_ONLY

LOG_LINE = re.compile(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})Z (in |out) (.*)")


def read_log(path: Path) -> list[tuple[datetime, str, str]]:
    """(time, "in" or "out", line) for every line of the log; any other line fails the test."""
    entries = []
    for line in path.read_text().splitlines():
        match = LOG_LINE.fullmatch(line)
        assert match, f"not a log line: {line!r}"
        entries.append((datetime.fromisoformat(match[1]), match[2].strip(), match[3]))
    return entries


def client_lines(caplog: pytest.LogCaptureFixture, arrow: str) -> list[str]:
    """What python-chess logged as sent ("<<") or received (">>"), in order."""
    marker = f": {arrow} "
    return [message.split(marker, 1)[1] for message in map(logging.LogRecord.getMessage,
                                                            caplog.records) if marker in message]


def test_the_log_holds_both_directions_as_the_client_saw_them(engine, tmp_path, caplog):
    assert engine.options["Debug Log File"].type == "string"
    path = tmp_path / "engine.log"
    caplog.set_level(logging.DEBUG, logger="chess.engine")
    engine.configure({"Threads": 2})
    engine.configure({"Debug Log File": str(path)})
    caplog.clear()  # the line that starts the log comes before it
    board = chess.Board()
    for _ in range(4):
        board.push(engine.play(board, chess.engine.Limit(depth=6), game=board).move)
    engine.quit()  # the log is whole once the program has ended

    log = read_log(path)
    assert [text for _, direction, text in log if direction == "in"] == client_lines(caplog, "<<")
    assert [text for _, direction, text in log if direction == "out"] == client_lines(caplog, ">>")
    times = [time for time, _, _ in log]
    assert times == sorted(times)
    # Each go before its search's lines and its bestmove, which come before the next position.
    texts = [(direction, text.split()[0]) for _, direction, text in log]
    gos = [i for i, entry in enumerate(texts) if entry == ("in", "go")]
    bestmoves = [i for i, entry in enumerate(texts) if entry == ("out", "bestmove")]
    assert len(gos) == len(bestmoves) == 4
    assert all(go < best for go, best in zip(gos, bestmoves))
    assert all(("out", "info") in texts[go:best] for go, best in zip(gos, bestmoves))


@pytest.fixture
def pipe_in(tmp_path):
    """kestrovane-uci on a raw pipe, run in the test's directory, where a relative file name
    lands."""
    uci = UciPipe(cwd=tmp_path)
    yield uci
    uci.send("quit")
    assert uci.close() == 0


@pytest.mark.parametrize("off", ["", "<empty>"])
def test_an_empty_name_stops_the_log(pipe_in, tmp_path, off):
    path = tmp_path / "engine.log"
    assert pipe_in.answers(f"setoption name Debug Log File value {path}") == []
    stop = f"setoption name Debug Log File value {off}".rstrip()
    assert pipe_in.answers(stop) == []
    pipe_in.send("go depth 3")
    pipe_in.until("bestmove")
    log = read_log(path)
    assert [(direction, text) for _, direction, text in log[-2:]] == [
        ("out", "readyok"), ("in", stop)]
    # A value taken as a file name would have been opened beside the log.
    assert [entry.name for entry in tmp_path.iterdir()] == ["engine.log"]


@pytest.mark.parametrize("path, reason", [("/", "Is a directory"),
                                          ("/no-such-directory/engine.log",
                                           "No such file or directory")])
def test_a_file_that_cannot_be_opened_is_said_and_play_goes_on(pipe, path, reason):
    assert pipe.answers(f"setoption name Debug Log File value {path}") == [
        f"info string Debug Log File: cannot open '{path}' ({reason}), not logging"]
    pipe.send("position startpos moves e2e4", "go depth 4")
    bestmove = pipe.until("bestmove")[-1].split()[1]
    assert chess.Move.from_uci(bestmove) in chess.Board(
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").legal_moves
