"""The HTML report's structure without a browser: contents only where there is more than one
game to list, failed games listed with their reason, and a game's texts escaped, since a PGN's
tags and the reasons quoting its moves are anyone's input."""

import io
import re

import chess.pgn
import pytest

from kestrovane_analysis.report import BETTER_COLOUR, PLAYED_COLOUR, ReportWriter
from kestrovane_analysis.review import review_game
from kestrovane_analysis.units import Analysis, Kind, Outcome, Unit

HOSTILE = '<script>alert("x")</script>'


def reviewed(number, white="A", after_score=300):
    game = chess.pgn.read_game(io.StringIO(f'[White "{white}"]\n\n1. e4 *'))
    opening = Analysis(line=1, ply=0, move="d2d4", san="d4", score=0, pv=["d2d4"])
    after = Analysis(line=1, ply=1, move="e7e5", san="e5", score=after_score, pv=["e7e5"])
    review = review_game(game, opening, [after], number, number)
    return Outcome(Unit(number - 1, number, Kind.GAME, "", game=number), [opening, after],
                   review=review)


def failed(number, reason):
    error = Analysis(line=number, game=number, error=reason)
    return Outcome(Unit(number - 1, number, Kind.GAME, "", game=number), [error])


@pytest.mark.parametrize(
    "outcomes, contents, sections, empty",
    [
        ([], False, 0, True),
        ([reviewed(1)], False, 1, False),
        ([reviewed(1), reviewed(2)], True, 2, False),
        ([failed(1, "bad game: illegal san: 'Ke3'")], True, 0, False),
        ([reviewed(1), failed(2, "no game")], True, 1, False),
    ],
    ids=["nothing", "one-game", "two-games", "one-failure", "game-and-failure"],
)
def test_contents_list_games_only_when_there_is_more_than_one_to_list(
        tmp_path, outcomes, contents, sections, empty):
    path = tmp_path / "report.html"
    with ReportWriter(str(path), "searched to depth 1") as report:
        for outcome in outcomes:
            report.add(outcome)
    page = path.read_text()
    assert page.startswith("<!DOCTYPE html>") and page.endswith("</html>\n")
    assert ("<h2>Contents</h2>" in page) is contents
    assert page.count('<section class="game"') == sections
    assert ("No game was reviewed." in page) is empty
    for outcome in outcomes:
        for error in outcome.errors:
            assert f"line {error.line}: {error.error}".replace("'", "&#x27;") in page


def test_a_games_texts_are_escaped(tmp_path):
    path = tmp_path / "report.html"
    with ReportWriter(str(path)) as report:
        report.add(reviewed(1, white=HOSTILE.replace('"', "'")))
        report.add(failed(2, HOSTILE))
    page = path.read_text()
    assert "<script" not in page
    assert "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;" in page


def test_each_judged_move_has_a_board_drawn_with_the_reports_one_copy_of_the_pieces(tmp_path):
    path = tmp_path / "report.html"
    with ReportWriter(str(path)) as report:
        report.add(reviewed(1))
        report.add(reviewed(2))
    page = path.read_text()
    boards = re.findall(r'<figure class="board" id="([^"]+)">(.*?)</figure>', page, re.DOTALL)
    assert [anchor for anchor, _ in boards] == ["game-1-ply-1", "game-2-ply-1"]
    for _, board in boards:
        # 1. e4 as played and 1. d4 as the better move, each in its colour, with the legend.
        # python-chess writes an arrow's alpha into its colour, or (from 2.1) as an opacity.
        arrows = re.findall(r'<line [^>]*stroke="(#[0-9a-f]+)"(?: opacity="([0-9.]+)")?'
                            r'[^>]*class="arrow"', board)
        assert [colour + (f"{round(float(opacity) * 255):02x}" if opacity else "")
                for colour, opacity in arrows] == [PLAYED_COLOUR + "cc", BETTER_COLOUR + "cc"]
        assert re.sub(r"<[^>]+>", "", board.split("<figcaption>")[1]) == "played e4 better d4"
        assert "<defs>" not in board and " id=" not in board
    assert page.count('id="white-pawn"') == 1
    # Every reference in the page, the boards' pieces and coordinates included, finds its target.
    assert set(re.findall(r'href="#([^"]+)"', page)) <= set(re.findall(r' id="([^"]+)"', page))


def test_a_report_without_boards_keeps_everything_else(tmp_path):
    pages = {}
    for boards in (True, False):
        path = tmp_path / f"report-{boards}.html"
        with ReportWriter(str(path), boards=boards) as report:
            report.add(reviewed(1))
        pages[boards] = path.read_text()
    assert 'class="drawings"' not in pages[False] and "<figure" not in pages[False]
    # The same page but for the boards and the one copy of the pieces they share.
    without = re.sub(r'<svg class="drawings".*?</svg>\n|<figure class="board".*?</figure>', "",
                     pages[True], flags=re.DOTALL)
    assert without == pages[False]
    assert "Blunder. d4 was best:" in pages[False]


def test_a_report_without_judged_moves_carries_no_drawings(tmp_path):
    path = tmp_path / "report.html"
    with ReportWriter(str(path)) as report:
        report.add(reviewed(1, after_score=-10))
    page = path.read_text()
    assert "<h3>Mistakes</h3>\n<p>None.</p>" in page
    assert 'class="drawings"' not in page and "<figure" not in page
