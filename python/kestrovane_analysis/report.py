"""The review's HTML report: one self-contained file (inline style and SVG graphs, no script,
nothing fetched) that any browser shows without a network: a table of contents, then one
section per game with its tag pairs, each side's figures, the evaluation graph, the moves with
their marks and the list of mistakes with the better moves, each on a diagram of the position.

The contents and the sections are written to temporary files as the games complete and the
report is put together at the end, so the report of a large input costs no memory."""

from __future__ import annotations

import html
import re
import shutil
import tempfile
from collections.abc import Iterable
from types import TracebackType
from typing import TextIO

import chess
import chess.pgn
import chess.svg

from .formats import FIGURE_TAGS, move_label, verdict, was_best
from .units import Outcome
from .verdicts import GameReview, Judgement, MoveReview, SideFigures

# The graph's drawing box and margins, in SVG user units; the page scales it to its width.
GRAPH_WIDTH = 720
GRAPH_HEIGHT = 180
GRAPH_MARGIN = 6
# A judged move's diagram: the move played and the better move as arrows in colours that stay
# apart for colour-blind readers too, drawn at 80% so that the pieces show through; the board
# is this wide in pixels, less on a narrower column.
PLAYED_COLOUR = "#d9480f"
PLAYED_COLOUR_NAME = "orange"
BETTER_COLOUR = "#1971c2"
BETTER_COLOUR_NAME = "blue"
ARROW_OPACITY = "cc"
BOARD_SIZE = 360
# Tag pairs worth a column of the table of contents, besides the players.
_CONTENTS_TAGS = ("Result", "Event", "Date")

_STYLE = """
body { font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; max-width: 960px; padding: 1em;
       color: #222; background: #fff; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.3em; border-top: 2px solid #ccc; padding-top: 0.8em; margin-top: 1.6em; }
h3 { font-size: 1.05em; margin: 1em 0 0.3em; }
table { border-collapse: collapse; margin: 0.4em 0; }
th, td { padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
table.contents td, table.contents th, table.figures td, table.figures th {
    border-bottom: 1px solid #ddd; }
table.figures td, table.contents td.number { text-align: right; font-variant-numeric: tabular-nums; }
table.tags th { font-weight: normal; color: #666; }
svg.graph { display: block; width: 100%; max-width: 720px; height: auto; margin: 0.6em 0; }
p.moves { line-height: 1.7; }
.inaccuracy { color: #8a6d00; font-weight: 600; }
.mistake { color: #c25e00; font-weight: 600; }
.blunder { color: #b71c1c; font-weight: 700; }
.line { color: #555; }
p.caption { color: #666; font-size: 0.9em; margin-top: 0; }
ol.mistakes li { margin-bottom: 0.6em; }
figure.board { margin: 0.5em 0 1em; }
figure.board svg { display: block; max-width: 100%; height: auto; }
figure.board figcaption { color: #666; font-size: 0.9em; margin-top: 0.3em; }
span.key { display: inline-block; width: 1.5em; height: 0.5em; margin: 0 0.3em 0 0.1em;
           vertical-align: middle; border-radius: 2px; }
svg.drawings { position: absolute; width: 0; height: 0; overflow: hidden; }
.failed { color: #b71c1c; }
@media print { section.game { break-before: page; }
               svg.graph, table, figure.board { break-inside: avoid; } }
"""


def _text(value: object) -> str:
    return html.escape(str(value), quote=True)


def _number(value: float | int | None, decimals: int = 0) -> str:
    """A figure as the JSON Lines record gives it, or a dash where a side made no move."""
    if value is None:
        return "–"
    return f"{value:.{decimals}f}"


class ReportWriter:
    """Collects reviewed games into the HTML report at `path`, written whole by close()."""

    def __init__(self, path: str, subtitle: str = "", boards: bool = True) -> None:
        # Opened now, so that a path that cannot be written stops the run before it starts.
        self._output: TextIO = open(path, "w", encoding="utf-8", newline="\n")
        self._contents: TextIO = tempfile.TemporaryFile("w+", encoding="utf-8")
        self._sections: TextIO = tempfile.TemporaryFile("w+", encoding="utf-8")
        self._subtitle = subtitle
        self._reviewed = 0
        self._failed = 0
        # The boards make up most of a large report; without them it is a twentieth of the size.
        self._boards = boards
        self._has_diagrams = False

    def __enter__(self) -> ReportWriter:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 traceback: TracebackType | None) -> None:
        self.close()

    def add(self, outcome: Outcome) -> None:
        """A game's outcome: a reviewed game's row in the contents and its section, or the row
        of a game that could not be reviewed, with its error."""
        if outcome.review is not None:
            self._add_review(outcome.review)
        for error in outcome.errors:
            self._add_failure(error.game, error.line, error.error or "")

    def _add_review(self, review: GameReview) -> None:
        self._reviewed += 1
        anchor = f"game-{review.game or self._reviewed}"
        white, black = (review.headers.get(side, "?") for side in ("White", "Black"))
        title = f"{_text(white)} – {_text(black)}"
        cells = "".join(f"<td>{_text(review.headers.get(tag, ''))}</td>" for tag in _CONTENTS_TAGS)
        figures = "".join(
            f'<td class="number">{_number(side.accuracy, 1)}</td>'
            for side in (review.white, review.black))
        self._contents.write(
            f'<tr><td class="number"><a href="#{anchor}">{_text(review.game or "")}</a></td>'
            f'<td><a href="#{anchor}">{title}</a></td>{cells}{figures}</tr>\n')
        self._sections.write(_section(review, anchor, title, self._boards))
        self._has_diagrams |= self._boards and any(move.judgement and move.fen
                                                   for move in review.moves)

    def _add_failure(self, game: int | None, line: int, message: str) -> None:
        self._failed += 1
        self._contents.write(
            f'<tr><td class="number">{_text(game or "")}</td>'
            f'<td colspan="{2 + len(_CONTENTS_TAGS) + 1}" class="failed">line {line}: '
            f"{_text(message)}</td></tr>\n")

    def close(self) -> None:
        if self._output.closed:
            return
        with self._output as output, self._contents as contents, self._sections as sections:
            output.write(self._head())
            if self._has_diagrams:
                output.write(_DRAWINGS)
            # The contents, unless the report is one game that its section shows alone.
            if self._failed or self._reviewed > 1:
                output.write(_CONTENTS_HEAD)
                contents.seek(0)
                shutil.copyfileobj(contents, output)
                output.write("</tbody></table></nav>\n")
            elif not self._reviewed:
                output.write("<p>No game was reviewed.</p>\n")
            output.write("<main>\n")
            sections.seek(0)
            shutil.copyfileobj(sections, output)
            output.write("</main>\n</body>\n</html>\n")

    def _head(self) -> str:
        count = f"{self._reviewed} game{'s' if self._reviewed != 1 else ''} reviewed"
        subtitle = f"{count}; {_text(self._subtitle)}" if self._subtitle else count
        return ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
                '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
                "<title>Game review</title>\n"
                f"<style>{_STYLE}</style>\n</head>\n<body>\n<header><h1>Game review</h1>\n"
                f'<p class="subtitle">{subtitle}</p></header>\n')


_CONTENTS_HEAD = (
    '<nav><h2>Contents</h2>\n<table class="contents">\n<thead><tr><th>#</th><th>Game</th>'
    + "".join(f"<th>{tag}</th>" for tag in _CONTENTS_TAGS)
    + "<th>White accuracy</th><th>Black accuracy</th></tr></thead>\n<tbody>\n")


def _section(review: GameReview, anchor: str, title: str, boards: bool) -> str:
    result = review.headers.get("Result", "*")
    return (f'<section class="game" id="{anchor}">\n<h2>{_text(review.game or "")}. {title} '
            f'<span class="result">{_text(result)}</span></h2>\n'
            f"{_tags(review.headers)}{_figures(review)}{graph(review)}\n"
            '<p class="caption">White\'s expected score after each move: top, White wins; '
            "dashed, even; bottom, Black wins. Dots mark inaccuracies, mistakes and "
            "blunders.</p>\n"
            f"<h3>Moves</h3>\n{_moves(review.moves)}\n"
            f"<h3>Mistakes</h3>\n{_mistakes(review.moves, anchor, boards)}\n</section>\n")


def _tags(headers: dict[str, str]) -> str:
    """The game's own tag pairs; the review's figures show in their own table."""
    rows = "".join(f"<tr><th>{_text(name)}</th><td>{_text(value)}</td></tr>"
                   for name, value in headers.items() if name not in FIGURE_TAGS)
    return f'<table class="tags">{rows}</table>\n'


def _figures(review: GameReview) -> str:
    def row(label: str, field: str, values: Iterable[str]) -> str:
        cells = "".join(f'<td data-figure="{side}-{field}">{value}</td>'
                        for side, value in zip(("white", "black"), values))
        return f"<tr><th>{label}</th>{cells}</tr>"

    sides: tuple[SideFigures, SideFigures] = (review.white, review.black)
    names = (review.headers.get("White", "?"), review.headers.get("Black", "?"))
    return (
        '<table class="figures">\n<thead><tr><th></th>'
        f"<th>White: {_text(names[0])}</th><th>Black: {_text(names[1])}</th></tr></thead>\n"
        "<tbody>\n"
        + row("Accuracy", "accuracy", (_number(s.accuracy, 1) for s in sides))
        + row("Average centipawn loss", "acpl", (_number(s.acpl) for s in sides))
        + row("Inaccuracies ?!", "inaccuracies", (str(s.inaccuracies) for s in sides))
        + row("Mistakes ?", "mistakes", (str(s.mistakes) for s in sides))
        + row("Blunders ??", "blunders", (str(s.blunders) for s in sides))
        + "\n</tbody></table>\n")


def _moves(moves: list[MoveReview]) -> str:
    if not moves:
        return '<p class="moves">No moves.</p>'
    words = []
    for i, move in enumerate(moves):
        text = _text(move_label(move, numbered=i == 0))
        words.append(f'<span class="{move.judgement.value}">{text}</span>' if move.judgement
                     else text)
    return f'<p class="moves">{" ".join(words)}</p>'


def _mistakes(moves: list[MoveReview], anchor: str, boards: bool) -> str:
    judged = [move for move in moves if move.judgement is not None]
    if not judged:
        return "<p>None.</p>"
    items = "".join(
        f'<li><span class="{move.judgement.value}">{_text(move_label(move))}</span> '
        f"{_text(verdict(move, move.judgement))} "
        f'<span class="line">{_text(move.line)}</span>{board_diagram(move, anchor) if boards else ""}</li>\n'
        for move in judged if move.judgement is not None)
    return f'<ol class="mistakes">\n{items}</ol>'


# The drawings of the pieces and of the coordinates' letters and digits, written once at the
# top of a report with diagrams: every diagram uses them by reference instead of carrying its
# own copies, which would make up three quarters of its size (and repeat ids in one page).
# Should a later python-chess draw them otherwise, the diagrams keep their own copies.
_COORDINATE_OUTLINES = {name: re.sub(r'.*\bd="([^"]*)".*', r"\1", path, flags=re.DOTALL)
                        for name, path in chess.svg.COORDS.items()}
_DRAWINGS = ('<svg class="drawings" aria-hidden="true" xmlns="http://www.w3.org/2000/svg"><defs>'
             + "".join(chess.svg.PIECES.values())
             + "".join(f'<path id="coordinate-{name}" d="{outline}"/>'
                       for name, outline in _COORDINATE_OUTLINES.items())
             + "</defs></svg>\n")
# Each coordinate's own copy, as a diagram draws it, and its use of the shared one.
_COORDINATE_USES = [(f'<path d="{outline}" />', f'<use href="#coordinate-{name}" />')
                    for name, outline in _COORDINATE_OUTLINES.items()]


def _shared_drawings(svg: str) -> str:
    """A diagram that uses the report's one copy of the pieces and the coordinates, and leaves
    out its text picture of the board (its label says what it shows)."""
    for opening, closing in (("<desc>", "</desc>"), ("<defs>", "</defs>")):
        start, end = svg.find(opening), svg.find(closing)
        if 0 <= start < end:
            svg = svg[:start] + svg[end + len(closing):]
    for own, shared in _COORDINATE_USES:
        svg = svg.replace(own, shared)
    return svg


def board_diagram(move: MoveReview, anchor: str) -> str:
    """The position before a judged move, seen from the mover's side, with the move played and
    the better move as arrows, and a legend saying which is which; empty for a move judged
    without its position (a review made by hand)."""
    if move.fen is None or move.uci is None or move.better_uci is None:
        return ""
    played, better = chess.Move.from_uci(move.uci), chess.Move.from_uci(move.better_uci)
    svg = chess.svg.board(
        chess.Board(move.fen), orientation=chess.WHITE if move.white else chess.BLACK,
        arrows=[chess.pgn.Arrow(played.from_square, played.to_square,
                                color=PLAYED_COLOUR + ARROW_OPACITY),
                chess.pgn.Arrow(better.from_square, better.to_square,
                                color=BETTER_COLOUR + ARROW_OPACITY)],
        size=BOARD_SIZE)
    label = _text(f"The position before {move_label(move)}: {PLAYED_COLOUR_NAME} arrow, the "
                  f"move played; {BETTER_COLOUR_NAME} arrow, {move.better}, the better move")
    drawing = _shared_drawings(svg).replace(
        "<svg ", f'<svg class="board" role="img" aria-label="{label}" ', 1)
    return (f'<figure class="board" id="{anchor}-ply-{move.ply}">{drawing}<figcaption>'
            f'<span class="key" style="background: {PLAYED_COLOUR}"></span>played '
            f'{_text(move.san)} <span class="key" style="background: {BETTER_COLOUR}"></span>'
            f"better {_text(move.better)}</figcaption></figure>")


def graph(review: GameReview) -> str:
    """White's expected score from the start to the last move as an inline SVG: White's share
    light from the bottom, Black's dark above, the even line dashed, each judged move a dot
    coloured by its judgement with its move and evaluation as a tooltip."""
    plot_width = GRAPH_WIDTH - 2 * GRAPH_MARGIN
    plot_height = GRAPH_HEIGHT - 2 * GRAPH_MARGIN
    steps = max(len(review.moves), 1)

    def x(ply: int) -> float:
        return GRAPH_MARGIN + plot_width * ply / steps

    def y(expected: float) -> float:
        return GRAPH_MARGIN + plot_height * (1.0 - expected)

    points = [(x(0), y(review.start_expected))] + [
        (x(move.ply), y(move.expected)) for move in review.moves if move.expected is not None]
    path = " ".join(f"{px:.1f},{py:.1f}" for px, py in points)
    bottom = GRAPH_MARGIN + plot_height
    area = f"{points[0][0]:.1f},{bottom} {path} {points[-1][0]:.1f},{bottom}"
    dots = "".join(_dot(move, move.judgement, x(move.ply), y(move.expected))
                   for move in review.moves
                   if move.judgement is not None and move.expected is not None)
    label = _text(f"Evaluation graph of game {review.game or ''}: White's expected score "
                  "after each move")
    return (f'<svg class="graph" viewBox="0 0 {GRAPH_WIDTH} {GRAPH_HEIGHT}" '
            f'width="{GRAPH_WIDTH}" height="{GRAPH_HEIGHT}" role="img" aria-label="{label}" '
            'xmlns="http://www.w3.org/2000/svg">'
            f"<title>{label}</title>"
            f'<rect x="{GRAPH_MARGIN}" y="{GRAPH_MARGIN}" width="{plot_width}" '
            f'height="{plot_height}" fill="#4a4a4a"/>'
            f'<polygon class="white-share" points="{area}" fill="#eeeeee"/>'
            f'<line x1="{GRAPH_MARGIN}" y1="{y(0.5):.1f}" x2="{GRAPH_MARGIN + plot_width}" '
            f'y2="{y(0.5):.1f}" stroke="#999999" stroke-dasharray="4 4"/>'
            f'<polyline class="evaluation" points="{path}" fill="none" stroke="#1f6fb2" '
            f'stroke-width="2.5" stroke-linejoin="round"/>{dots}</svg>')


_DOT_COLOURS = {Judgement.INACCURACY: "#e2b714", Judgement.MISTAKE: "#e07b00",
                Judgement.BLUNDER: "#c62828"}


def _dot(move: MoveReview, judgement: Judgement, cx: float, cy: float) -> str:
    tip = _text(f"{move_label(move)} {judgement.value}, eval {move.eval}; {was_best(move)}")
    return (f'<circle cx="{cx:.1f}" cy="{cy:.1f}" r="4.5" fill="{_DOT_COLOURS[judgement]}" '
            f'stroke="#000000" stroke-width="0.8"><title>{tip}</title></circle>')
