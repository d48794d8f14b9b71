"""kestrovane-analyse --annotate and --report as a player runs them on real games: the PGN read
back with python-chess keeps the annotator's work and gains the marks and figures of the JSON
Lines records of the same games, and the HTML report, opened in headless Chromium, renders its
graphs and a board for each judged move, and shows those same figures."""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib
from html.parser import HTMLParser

import chess
import chess.pgn
import pytest

import kestrovane_engine as k
from analysis_support import DATA, GAMES
from kestrovane_analysis.report import GRAPH_HEIGHT, GRAPH_MARGIN

pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

CLI = [sys.executable, "-m", "kestrovane_analysis"]
OPERA = DATA / "opera.pgn"
DEPTH = 6
NAGS = {"Inaccuracy": chess.pgn.NAG_DUBIOUS_MOVE, "Mistake": chess.pgn.NAG_MISTAKE,
        "Blunder": chess.pgn.NAG_BLUNDER}
ASSESSMENTS = set(range(1, 7))  # $1 to $6, the move-assessment NAGs
FIGURES = ("accuracy", "acpl", "inaccuracies", "mistakes", "blunders")
# The graph's line colour (report.py), as the screenshot shows it.
GRAPH_LINE = bytes((0x1F, 0x6F, 0xB2))
# The boards' squares (python-chess's colours) and arrows (report.py).
LIGHT_SQUARE = bytes((0xFF, 0xCE, 0x9E))
DARK_SQUARE = bytes((0xD1, 0x8B, 0x47))
PLAYED = bytes((0xD9, 0x48, 0x0F))
BETTER = bytes((0x19, 0x71, 0xC2))


def analyse(*args, cwd=None):
    return subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=300,
                          cwd=cwd)


@pytest.fixture(scope="module")
def reviewed(tmp_path_factory):
    """The fixture games and the Opera game reviewed once as PGN, and once as JSON Lines with
    the report."""
    folder = tmp_path_factory.mktemp("review")
    games = folder / "games.pgn"
    games.write_text(OPERA.read_text() + "\n" + GAMES.read_text())
    runs = {}
    for fmt in ("pgn", "jsonl"):
        out = folder / f"out.{fmt}"
        extra = ["--report", folder / "report.html"] if fmt == "jsonl" else ["--annotate"]
        done = analyse(games, "--depth", DEPTH, "-o", out, "--workers", 2, *extra)
        # One fixture game is illegal: an error, the others reviewed all the same.
        assert done.returncode == 1, done.stderr
        runs[fmt] = (out, done.stderr)
    records = [json.loads(line) for line in runs["jsonl"][0].read_text().splitlines()]
    reviews = {r["game"]: r["review"] for r in records if "review" in r}
    return {"folder": folder, "pgn": runs["pgn"][0].read_text(), "stderr": runs["pgn"][1],
            "records": records, "reviews": reviews, "report": folder / "report.html"}


def read_games(text):
    stream = io.StringIO(text)
    return list(iter(lambda: chess.pgn.read_game(stream), None))


def test_the_annotated_pgn_keeps_the_annotators_work_and_marks_judged_moves(reviewed):
    opera = read_games(reviewed["pgn"])[0]
    original = chess.pgn.read_game(io.StringIO(OPERA.read_text()))
    played = list(opera.mainline())
    assert [n.move for n in played] == list(original.mainline_moves())
    # The annotator's comment, NAGs and variation stay where they were.
    bishop, pawn = played[5], played[17]
    assert bishop.comments[0] == "The Philidor, with a pin that costs the bishop pair."
    assert chess.pgn.NAG_DUBIOUS_MOVE in bishop.nags and chess.pgn.NAG_MISTAKE in pawn.nags
    assert [v.san() for v in pawn.parent.variations] == ["b5", "Qc7"]

    judged = 0
    board = opera.board()
    for node, before in zip(played, original.mainline()):
        assert node.eval() is not None or node.board().is_checkmate()
        marks = [c for c in node.comments if " was best: " in c]
        if marks:
            judged += 1
            # "Mistake. Nf3 was best: 12. Nf3 Qd7 13. O-O": a legal line from before the move.
            word, rest = marks[0].split(". ", 1)
            better, line = rest.split(" was best: ")
            moves = [t for t in line.split() if not t[0].isdigit()]
            assert moves[0] == better != board.san(node.move)
            line_board = board.copy()
            for san in moves:
                line_board.push_san(san)
            # The judgement's NAG, unless the annotator had judged the move already.
            own = before.nags & ASSESSMENTS
            assert node.nags == (before.nags if own else before.nags | {NAGS[word]})
        else:
            assert node.nags == before.nags
        board.push(node.move)
    assert judged == sum(int(opera.headers[f"{side}{kind}"]) for side in ("White", "Black")
                         for kind in ("Inaccuracies", "Mistakes", "Blunders"))
    assert judged > 0


def test_pgn_headers_jsonl_records_and_summary_agree(reviewed):
    games = read_games(reviewed["pgn"])
    reviews = reviewed["reviews"]
    # Every game is reviewed but the illegal fourth, an error record in JSON Lines.
    assert sorted(reviews) == [1, 2, 3, 5, 6]
    for number, game in zip([1, 2, 3, 4, 5, 6], games):
        if number == 4:
            assert "WhiteAccuracy" not in game.headers
            continue
        for side in ("white", "black"):
            figures = reviews[number][side]
            title = side.capitalize()
            if figures["accuracy"] is None:
                assert f"{title}Accuracy" not in game.headers
                continue
            assert float(game.headers[f"{title}Accuracy"]) == figures["accuracy"]
            assert int(game.headers[f"{title}ACPL"]) == figures["acpl"]
            assert int(game.headers[f"{title}Blunders"]) == figures["blunders"]
        summary = [line for line in reviewed["stderr"].splitlines()
                   if line.startswith(f"game {number} ")]
        assert len(summary) == 1
        assert f"accuracy {reviews[number]['white']['accuracy']:.1f}" in summary[0]

    # Each position record judges the move that reached it; the counts add up.
    opera = [r for r in reviewed["records"] if r.get("game") == 1 and "ply" in r]
    assert opera[0]["ply"] == 0 and "loss" not in opera[0]
    white = [r for r in opera[1:] if r["ply"] % 2 == 1]
    assert sum(r.get("judgement") == "inaccuracy" for r in white) == reviews[1]["white"][
        "inaccuracies"]
    assert all(r["pv"][0] == r["move"] for r in opera if r["move"])


def expected(record):
    """The side to move's expected score by the record's chances."""
    win, draw, _ = record["wdl"]
    return (win + draw / 2) / 1000


def white_expected(record):
    white = chess.Board(record["fen"]).turn == chess.WHITE
    return expected(record) if white else 1 - expected(record)


def test_losses_come_from_the_chances_the_engines_model_gives_the_scores(reviewed):
    for number in reviewed["reviews"]:
        records = [r for r in reviewed["records"] if r.get("game") == number and "ply" in r]
        for record in records:
            if record["mate"] is None and record["move"] is not None:
                assert record["wdl"] == list(k.wdl(record["fen"], record["score"]))
            elif record["mate"] is not None:
                assert record["wdl"] == ([1000, 0, 0] if record["mate"] > 0 else [0, 0, 1000])
        # A move that loses something loses the difference of the two positions' expected
        # scores (the engine's own moves lose nothing whatever they are).
        losing = [(before, after) for before, after in zip(records, records[1:])
                  if after.get("loss")]
        assert losing or number != 1
        for before, after in losing:
            assert after["loss"] == pytest.approx(expected(before) - (1 - expected(after)),
                                                  abs=1e-4)


def test_review_needs_pgn_input_and_a_whole_run(tmp_path):
    for args, message in [
        ([DATA / "positions.epd", "--annotate"], "--annotate and --report need PGN input"),
        ([OPERA, "--report", "r.html", "--resume", "-o", "out.pgn"],
         "--report covers a whole run; it cannot be combined with --resume"),
        ([OPERA, "--annotate", "--no-boards"], "--no-boards is for --report"),
    ]:
        done = analyse(*args, cwd=tmp_path)
        assert (done.returncode, done.stderr) == (2, f"kestrovane-analyse: {message}\n")


class ReportReader(HTMLParser):
    """What the rendered page shows: each game section's figures, graph line points and
    contents links."""

    def __init__(self):
        super().__init__()
        self.sections = {}
        self.section = None
        self.figure = None
        self.links = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "section":
            self.section = self.sections.setdefault(attributes["id"],
                                                    {"figures": {}, "boards": []})
        elif tag == "figure" and attributes.get("class") == "board":
            self.section["boards"].append(attributes["id"])
        elif tag == "td" and "data-figure" in attributes and self.section is not None:
            self.figure = attributes["data-figure"]
        elif tag == "polyline" and self.section is not None:
            self.section["points"] = attributes["points"].split()
        elif tag == "a" and self.section is None:
            self.links.append(attributes["href"])
        elif tag in ("script", "link", "img", "iframe"):
            raise AssertionError(f"the report must be self-contained, not use <{tag}>")

    def handle_data(self, data):
        if self.figure is not None:
            self.section["figures"][self.figure] = data
            self.figure = None


def chromium(*args):
    browser = shutil.which("chromium")
    if browser is None:
        pytest.skip("needs Debian's chromium (make test-python installs it)")
    done = subprocess.run(
        [browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-extensions", "--hide-scrollbars", *args],
        capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout


def shown_figure(text):
    return None if text == "–" else float(text)


def test_the_report_renders_in_a_browser_with_the_jsonl_figures(reviewed, tmp_path):
    url = reviewed["report"].as_uri()
    dom = chromium(f"--user-data-dir={tmp_path / 'profile'}", "--dump-dom", url).decode()
    page = ReportReader()
    page.feed(dom)
    reviews = reviewed["reviews"]
    assert page.links == [f"#game-{n}" for n in sorted(reviews) for _ in range(2)]
    assert sorted(page.sections) == sorted(f"game-{n}" for n in reviews)
    for number, review in reviews.items():
        section = page.sections[f"game-{number}"]
        # One point for the start and one per move, at White's expected score by the records'
        # chances.
        records = [r for r in reviewed["records"] if r.get("game") == number and "ply" in r]
        assert len(section["points"]) == len(records)
        plot = GRAPH_HEIGHT - 2 * GRAPH_MARGIN
        for point, record in zip(section["points"], records):
            height = float(point.split(",")[1])
            assert height == pytest.approx(GRAPH_MARGIN + plot * (1 - white_expected(record)),
                                           abs=0.051)
        for side in ("white", "black"):
            for name in FIGURES:
                assert shown_figure(section["figures"][f"{side}-{name}"]) == review[side][name]
        # A board for each judged move, in the order of the moves.
        judged = [r["ply"] for r in reviewed["records"]
                  if r.get("game") == number and r.get("judgement")]
        assert section["boards"] == [f"game-{number}-ply-{ply}" for ply in judged]

    shot = tmp_path / "report.png"
    chromium(f"--user-data-dir={tmp_path / 'profile'}", "--window-size=1000,1800",
             f"--screenshot={shot}", url)
    width, height, channels, rows = read_png(shot.read_bytes())
    assert (width, height) == (1000, 1800)
    # The graph's line is drawn: enough pixels of its colour for a line across the graph.
    drawn = sum(1 for row in rows for x in range(0, len(row), channels)
                if row[x:x + 3] == GRAPH_LINE)
    assert drawn > 300


def blend(colour, over, alpha=0xCC):
    """The pixel a colour drawn at `alpha` (of 255) over another gives."""
    return tuple(round((alpha * c + (255 - alpha) * o) / 255) for c, o in zip(colour, over))


def near(pixel, colour, slack=3):
    return all(abs(p - c) <= slack for p, c in zip(pixel, colour))


def test_the_boards_of_judged_moves_render_at_desktop_and_phone_width(tmp_path):
    report = tmp_path / "opera.html"
    done = analyse(OPERA, "--depth", DEPTH, "--report", report, "-o", tmp_path / "opera.jsonl",
                   "--workers", 1)
    assert done.returncode == 0, done.stderr
    # Each width shows the section down to its first board; Morphy's opponent errs early.
    for width, height in ((1000, 1500), (390, 1800)):
        shot = tmp_path / f"{width}.png"
        chromium(f"--user-data-dir={tmp_path / 'profile'}", f"--window-size={width},{height}",
                 f"--screenshot={shot}", report.as_uri())
        _, _, channels, rows = read_png(shot.read_bytes())
        pixels = [(x, y, bytes(row[x * channels:x * channels + 3]))
                  for y, row in enumerate(rows) for x in range(width)]
        board = [(x, y) for x, y, pixel in pixels if pixel == LIGHT_SQUARE]
        left, right = min(x for x, _ in board), max(x for x, _ in board)
        top, bottom = min(y for _, y in board), max(y for _, y in board)
        # The board shrinks to the column on a phone, frame and all, yet takes most of it; on
        # a wide page it keeps its own size.
        assert right < width - 10 and right - left >= (0.7 * width if width < 500 else 250)
        assert right - left <= 360
        inside = [pixel for x, y, pixel in pixels if left <= x <= right and top <= y <= bottom]
        # Both arrows, in their colours over the squares, and pieces of both sides, drawn
        # from the one copy of the pieces the report holds.
        for arrow in (PLAYED, BETTER):
            drawn = [blend(arrow, square) for square in (LIGHT_SQUARE, DARK_SQUARE)]
            assert sum(1 for pixel in inside if any(near(pixel, c) for c in drawn)) > 50
        assert sum(1 for pixel in inside if pixel == b"\x00\x00\x00") > 500
        assert sum(1 for pixel in inside if pixel == b"\xff\xff\xff") > 500


def read_png(data):
    """(width, height, bytes per pixel, rows) of an 8-bit RGB or RGBA PNG, as Chromium writes
    them."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, chunks = 8, {}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunks.setdefault(kind, []).append(data[position + 8:position + 8 + length])
        position += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][0][:10])
    assert depth == 8 and colour in (2, 6)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        rows.append(unfilter(raw[start], bytearray(raw[start + 1:start + 1 + stride]),
                             previous, channels))
        previous = rows[-1]
    return width, height, channels, rows


def unfilter(kind, row, previous, channels):
    """One scanline with its PNG filter undone (None, Sub, Up, Average, Paeth)."""
    if kind == 2:
        return bytearray((a + b) & 255 for a, b in zip(row, previous))
    for i in range(len(row)) if kind else ():
        left = row[i - channels] if i >= channels else 0
        if kind == 1:
            row[i] = (row[i] + left) & 255
        elif kind == 3:
            row[i] = (row[i] + (left + previous[i]) // 2) & 255
        else:
            corner = previous[i - channels] if i >= channels else 0
            estimate = left + previous[i] - corner
            nearest = min((abs(estimate - left), 0, left),
                          (abs(estimate - previous[i]), 1, previous[i]),
                          (abs(estimate - corner), 2, corner))
            row[i] = (row[i] + nearest[2]) & 255
    return row
