"""The engine's move in SAN, straight from a plain FEN line: building a python-chess board costs
several times a depth-1 search, and a SAN needs only the placement, the engine's legal moves
for disambiguation, and for the check suffix the engine's position after the move and one look
at the enemy king in python-chess's placement of it."""

from __future__ import annotations

import re
from dataclasses import dataclass

import chess

import kestrovane_engine as engine

_RANK = r"[pnbrqkPNBRQK1-8]{1,8}"
# The well-formed FENs: standard castling letters, no promoted-piece marks, single spaces.
# Everything else goes through python-chess, which reports what is wrong with it.
_PLAIN_FEN = re.compile(
    rf"({_RANK}(?:/{_RANK}){{7}}) ([wb]) (-|(?=[KQkq])K?Q?k?q?) (-|[a-h][36]) ([0-9]+) ([0-9]+)")
_TWO_DIGITS = re.compile(r"[1-8]{2}")
# What an empty square is in the placement; FEN digits expand to as many.
EMPTY = "."
_EXPAND = str.maketrans({str(n): EMPTY * n for n in range(1, 9)})


@dataclass(frozen=True)
class PlainFen:
    """A FEN whose syntax python-chess accepts as it is: the placement by square (a1 = 0,
    EMPTY where there is no piece) and whether White is to move."""

    fen: str
    board: list[str]
    white: bool


def read_plain_fen(text: str) -> PlainFen | None:
    """The FEN of a line that holds a plain six-field FEN, or None for anything else."""
    match = _PLAIN_FEN.fullmatch(text)
    if match is None or _TWO_DIGITS.search(match.group(1)):
        return None  # "44": python-chess refuses two digits in a row
    rows = match.group(1).translate(_EXPAND).split("/")
    if any(len(row) != 8 for row in rows):
        return None
    return PlainFen(text, list("".join(reversed(rows))), match.group(2) == "w")


def _square(name: str) -> int:
    return (ord(name[1]) - ord("1")) * 8 + ord(name[0]) - ord("a")


def in_check(position: PlainFen) -> bool:
    """Whether the side to move is in check."""
    return _king_attacked(position.fen, position.white)


def _king_attacked(fen: str, white: bool) -> bool:
    """Whether the king of the side `white` stands attacked in the placement of `fen`."""
    placement = chess.BaseBoard(fen.split(" ", 1)[0])
    king = placement.king(white)
    return king is not None and placement.is_attacked_by(not white, king)


def san(position: PlainFen, move: str) -> str:
    """The SAN of `move`, a legal move of `position` in UCI, with its check or mate suffix."""
    board, white = position.board, position.white
    start, target = _square(move[0:2]), _square(move[2:4])
    piece = board[start].upper()
    if piece == "K" and abs(start - target) == 2:
        text = "O-O" if target > start else "O-O-O"
    elif piece == "P":
        text = move[0] + "x" if start % 8 != target % 8 else ""
        text += move[2:4] + ("=" + move[4].upper() if len(move) == 5 else "")
    else:
        text = piece + _disambiguation(position, move, piece)
        text += ("x" if board[target] != EMPTY else "") + move[2:4]
    after = engine.fen_after(position.fen, [move])
    if not _king_attacked(after, not white):
        return text
    return text + ("+" if engine.legal_moves(after) else "#")


def _disambiguation(position: PlainFen, move: str, piece: str) -> str:
    """The origin's file, rank or both where another piece of the kind can go to the target:
    the file when it tells them apart, else the rank, else both."""
    board = position.board
    rivals = [other[0:2] for other in engine.legal_moves(position.fen)
              if other[2:4] == move[2:4] and other[0:2] != move[0:2]
              and board[_square(other[0:2])].upper() == piece]
    if not rivals:
        return ""
    same_rank = any(rival[1] == move[1] for rival in rivals)
    same_file = any(rival[0] == move[0] for rival in rivals)
    if same_file:
        return move[0:2] if same_rank else move[1]
    return move[0]
