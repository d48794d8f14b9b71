"""The pieces of batch analysis that need no worker: cutting PGN into games, where a stopped
run's output ends, and how many workers fit in memory."""

import json

import pytest

from kestrovane_analysis import Format, Kind
from kestrovane_analysis.readers import cut_games, read_units, sniff_kind
from kestrovane_analysis.resources import WORKER_BYTES, NotEnoughMemory, plan_workers, usable_cores
from kestrovane_analysis.resume import resume_point

TAGGED = '[Event "a"]\n\n1. e4 e5 *\n\n[Event "b"]\n\n1. d4 1-0\n'


@pytest.mark.parametrize(
    "text, games",
    [
        (TAGGED, [(1, '[Event "a"]\n\n1. e4 e5 *\n'), (5, '[Event "b"]\n\n1. d4 1-0\n')]),
        # Games without tag pairs end at their result.
        ("1. e4 e5 1/2-1/2\n1. d4 0-1\n", [(1, "1. e4 e5 1/2-1/2\n"), (2, "1. d4 0-1\n")]),
        # A braced comment may span lines, start one with a bracket and hold a result.
        ('[Event "a"]\n1. e4 { see\n[this] 1-0 } e5 *\n',
         [(1, '[Event "a"]\n1. e4 { see\n[this] 1-0 } e5 *\n')]),
        # A rest-of-line comment opens no braced comment; the next tag pair starts a game.
        ('1. e4 ; a { brace\n[Event "b"]\n1. d4 *\n',
         [(1, "1. e4 ; a { brace\n"), (2, '[Event "b"]\n1. d4 *\n')]),
        # A last game without its result is still a game; blank lines between games are not.
        ("\n\n1. e4 *\n\n\n1. d4 d5\n", [(3, "1. e4 *\n"), (6, "1. d4 d5\n")]),
    ],
    ids=["tagged", "untagged", "comment-across-lines", "line-comment", "unfinished"],
)
def test_pgn_is_cut_into_games(text, games):
    assert list(cut_games(enumerate(text.splitlines(keepends=True), start=1))) == games


def test_position_lines_skip_blanks_and_comments():
    lines = ["# comment\n", "\n", "8/8/8/8/8/8/8/K1k5 w - - 0 1\n", "  \n", "x y\n"]
    units = list(read_units(lines, Kind.POSITION))
    assert [(u.index, u.line, u.text) for u in units] == [
        (0, 3, "8/8/8/8/8/8/8/K1k5 w - - 0 1"), (1, 5, "x y")]


@pytest.mark.parametrize(
    "first, kind",
    [('[Event "x"]', Kind.GAME), ("1. e4 e5", Kind.GAME), ("1.e4", Kind.GAME),
     ("8/8/8/8/8/8/8/K1k5 w - - 0 1", Kind.POSITION)],
)
def test_an_unnamed_stream_is_sniffed_and_kept_whole(first, kind):
    lines = ["\n", first + "\n", "rest\n"]
    sniffed, stream = sniff_kind(iter(lines))
    assert sniffed is kind
    assert list(stream) == lines


def records(*lines):
    return "".join(json.dumps({"line": line}) + "\n" for line in lines)


@pytest.mark.parametrize(
    "fmt, text, keep, units, line",
    [
        # Whole lines stay; a line cut short goes.
        (Format.EPD, "a\nb\nc", 4, 2, None),
        (Format.EPD, "", 0, 0, None),
        # The last unit's records go, even when whole: it may have had more.
        (Format.JSONL, records(1, 3, 3, 8, 8) + '{"li', len(records(1, 3, 3)), 0, 8),
        (Format.JSONL, records(2), 0, 0, 2),
        # The last game goes.
        (Format.PGN, TAGGED, TAGGED.index('[Event "b"]'), 1, None),
    ],
    ids=["epd-cut-line", "epd-empty", "jsonl", "jsonl-one-unit", "pgn"],
)
def test_resume_point(tmp_path, fmt, text, keep, units, line):
    path = tmp_path / "out"
    path.write_text(text)
    point = resume_point(str(path), fmt)
    assert (point.keep, point.units, point.line) == (keep, units, line)


def test_resume_point_of_a_missing_output_is_the_start(tmp_path):
    point = resume_point(str(tmp_path / "none.jsonl"), Format.JSONL)
    assert (point.keep, point.units, point.line) == (0, 0, None)


@pytest.mark.parametrize(
    "requested, available, workers, warned",
    [
        (None, None, usable_cores(), False),
        (None, 1000 * WORKER_BYTES, usable_cores(), False),
        (None, WORKER_BYTES // 2, 1, True),
        (3, 3 * WORKER_BYTES, 3, False),
        (3, None, 3, False),
    ],
)
def test_worker_count_fits_the_free_memory(requested, available, workers, warned):
    count, warning = plan_workers(requested, available)
    assert count == workers
    assert (warning is not None) == warned


def test_an_explicit_worker_count_that_does_not_fit_is_refused():
    with pytest.raises(NotEnoughMemory) as refused:
        plan_workers(4, 3 * WORKER_BYTES + 5)
    assert str(refused.value) == (f"4 workers need about {4 * WORKER_BYTES >> 20} MiB and only "
                                  f"{(3 * WORKER_BYTES + 5) >> 20} MiB are free; at most 3 fit")
