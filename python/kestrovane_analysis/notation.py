"""The engine's move in SAN, straight from a plain FEN line: building a python-chess board costs
several times a depth-1 search, and a SAN needs only the placement, the engine's legal moves
for disambiguation and one look at the enemy king after the move for the check suffix."""

from __future__ import annotations

import re
from dataclasses import dataclass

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

_FILES = "abcdefgh"
_KNIGHT_STEPS = ((1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2))
_KING_STEPS = ((1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1))
_ROOK_RAYS = ((1, 0), (0, 1), (-1, 0), (0, -1))
_BISHOP_RAYS = ((1, 1), (-1, 1), (-1, -1), (1, -1))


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


def _name(square: int) -> str:
    return _FILES[square % 8] + str(square // 8 + 1)


def _own(piece: str, white: bool) -> bool:
    return piece != EMPTY and piece.isupper() == white


def attacked(board: list[str], square: int, by_white: bool) -> bool:
    """Whether a piece of the side `by_white` attacks `square`."""
    file, rank = square % 8, square // 8

    def piece_at(df: int, dr: int) -> str:
        f, r = file + df, rank + dr
        return board[r * 8 + f] if 0 <= f < 8 and 0 <= r < 8 else EMPTY

    def mine(letter: str) -> str:
        return letter.upper() if by_white else letter

    pawn_rank = -1 if by_white else 1
    if mine("p") in (piece_at(-1, pawn_rank), piece_at(1, pawn_rank)):
        return True
    if any(piece_at(df, dr) == mine("n") for df, dr in _KNIGHT_STEPS):
        return True
    if any(piece_at(df, dr) == mine("k") for df, dr in _KING_STEPS):
        return True
    for rays, sliders in ((_ROOK_RAYS, (mine("r"), mine("q"))),
                          (_BISHOP_RAYS, (mine("b"), mine("q")))):
        for df, dr in rays:
            f, r = file + df, rank + dr
            while 0 <= f < 8 and 0 <= r < 8:
                piece = board[r * 8 + f]
                if piece != EMPTY:
                    if piece in sliders:
                        return True
                    break
                f, r = f + df, r + dr
    return False


def in_check(board: list[str], white: bool) -> bool:
    """Whether the king of the side `white` is attacked."""
    king = board.index("K" if white else "k")
    return attacked(board, king, not white)


def _after(board: list[str], move: str) -> list[str]:
    """The placement after a legal move: castling moves the rook too, a pawn's diagonal step to
    an empty square takes en passant."""
    after = list(board)
    start, target = _square(move[0:2]), _square(move[2:4])
    piece = after[start]
    after[start] = EMPTY
    if piece in "Pp" and start % 8 != target % 8 and after[target] == EMPTY:
        after[(start // 8) * 8 + target % 8] = EMPTY
    if piece in "Kk" and abs(start - target) == 2:
        rook_from, rook_to = (start + 3, start + 1) if target > start else (start - 4, start - 1)
        after[rook_to], after[rook_from] = after[rook_from], EMPTY
    if len(move) == 5:
        piece = move[4].upper() if piece.isupper() else move[4]
    after[target] = piece
    return after


def _fen(board: list[str], white: bool, en_passant: str) -> str:
    """A FEN of the placement for move generation: no castling rights (only asked of a side in
    check, which cannot castle), no counters that matter."""
    rows = []
    for rank in range(7, -1, -1):
        row = ""
        empty = 0
        for piece in board[rank * 8:rank * 8 + 8]:
            if piece == EMPTY:
                empty += 1
                continue
            row += (str(empty) if empty else "") + piece
            empty = 0
        rows.append(row + (str(empty) if empty else ""))
    return f"{'/'.join(rows)} {'w' if white else 'b'} - {en_passant} 0 1"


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
    after = _after(board, move)
    if not in_check(after, not white):
        return text
    double_step = piece == "P" and abs(start - target) == 16
    en_passant = _name((start + target) // 2) if double_step else "-"
    return text + ("+" if engine.legal_moves(_fen(after, not white, en_passant)) else "#")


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
