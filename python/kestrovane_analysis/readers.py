"""Input as a stream of units: EPD/FEN lines one by one, PGN games one by one. Nothing is read
ahead beyond the unit being cut, so inputs of any size are read in constant memory."""

from __future__ import annotations

import itertools
import re
from collections.abc import Iterable, Iterator

from .units import Kind, Unit

# A game's result token ends its movetext; a game without tag pairs may follow on the next line.
_RESULT = re.compile(r"(?:^|\s)(?:1-0|0-1|1/2-1/2|\*)\s*$")


def kind_for_path(path: str) -> Kind | None:
    """The kind a file name announces: PGN for .pgn, positions for .epd and .fen."""
    lowered = path.lower()
    if lowered.endswith(".pgn"):
        return Kind.GAME
    if lowered.endswith((".epd", ".fen")):
        return Kind.POSITION
    return None


def sniff_kind(lines: Iterator[str]) -> tuple[Kind, Iterator[str]]:
    """The kind of an unnamed stream from its first non-blank line (a tag pair opens a PGN game),
    and the stream with that line put back."""
    seen: list[str] = []
    kind = Kind.POSITION
    for line in lines:
        seen.append(line)
        stripped = line.strip()
        if stripped:
            if stripped.startswith("[") or re.match(r"1\.\s*\S", stripped):
                kind = Kind.GAME
            break
    return kind, itertools.chain(seen, lines)


def read_units(lines: Iterable[str], kind: Kind) -> Iterator[Unit]:
    """The units of a stream of lines (with or without their line ends), in order."""
    if kind is Kind.POSITION:
        return _position_units(lines)
    return _game_units(lines)


def _position_units(lines: Iterable[str]) -> Iterator[Unit]:
    # Blank lines and '#' comments are not positions.
    index = 0
    for number, line in enumerate(lines, start=1):
        text = line.strip()
        if text and not text.startswith("#"):
            yield Unit(index, number, Kind.POSITION, text)
            index += 1


class _GameCutter:
    """Cuts PGN text into games without parsing moves: a game ends at its result token or where
    a tag pair follows movetext. Braced comments may span lines and hold anything."""

    def __init__(self) -> None:
        self.lines: list[str] = []
        self.first_line = 0
        self.in_movetext = False
        self.in_comment = False

    def _reset(self) -> None:
        self.lines = []
        self.in_movetext = False
        self.in_comment = False

    def opens_new_game(self, text: str) -> bool:
        return not self.in_comment and self.in_movetext and text.startswith("[")

    def add(self, number: int, line: str) -> bool:
        """Takes one line of the current game; true when the line ends the game."""
        if not self.lines:
            self.first_line = number
        self.lines.append(line)
        text = line.strip()
        if self.in_comment or not text.startswith(("[", "%")):
            if text:
                self.in_movetext = True
            self._scan_comments(text)
            return not self.in_comment and bool(_RESULT.search(_strip_comments(text)))
        return False

    def _scan_comments(self, text: str) -> None:
        for char in text:
            if self.in_comment:
                self.in_comment = char != "}"
            elif char == "{":
                self.in_comment = True
            elif char == ";":
                return

    def take(self) -> tuple[int, str]:
        taken = (self.first_line, "\n".join(self.lines).strip("\n") + "\n")
        self._reset()
        return taken


def _strip_comments(text: str) -> str:
    return re.sub(r"\{[^}]*\}|;.*$|^[^{]*\}", " ", text)


def cut_games(numbered_lines: Iterable[tuple[int, str]]) -> Iterator[tuple[int, str]]:
    """The games of numbered PGN lines: each game's text with the number of its first line."""
    cutter = _GameCutter()
    for number, raw in numbered_lines:
        line = raw.rstrip("\r\n")
        if not cutter.lines and not line.strip():
            continue
        if cutter.opens_new_game(line.strip()):
            yield cutter.take()
        if cutter.add(number, line):
            yield cutter.take()
    if cutter.lines:
        yield cutter.take()


def _game_units(lines: Iterable[str]) -> Iterator[Unit]:
    games = cut_games(enumerate(lines, start=1))
    for index, (line, text) in enumerate(games):
        yield Unit(index, line, Kind.GAME, text, game=index + 1)
