"""What Chess960 changes in the analyser: which games are Chess960, the engine's functions that
read them (castling as the king taking its own rook), and the form of FEN their output keeps."""

from __future__ import annotations

from collections.abc import Callable

import chess
import chess.pgn

import kestrovane_engine as engine

# The engine's search and move list, by whether the position is Chess960.
SearchLine = Callable[[str, int, int, list[str], int], tuple[str, int, int, int, list[str]]]
_SEARCH_LINE: dict[bool, SearchLine] = {False: engine.search_line,
                                        True: engine.chess960_search_line}
_LEGAL_MOVES: dict[bool, Callable[[str], list[str]]] = {False: engine.legal_moves,
                                                        True: engine.chess960_legal_moves}


class UnknownVariant(Exception):
    """A game of a variant the engine does not play; the message says which."""


def search_line(chess960: bool) -> SearchLine:
    return _SEARCH_LINE[chess960]


def legal_moves(chess960: bool) -> Callable[[str], list[str]]:
    return _LEGAL_MOVES[chess960]


def game_board(game: chess.pgn.Game) -> chess.Board:
    """The game's starting board, a Chess960 one where python-chess reads the game so: its
    Variant tag says Chess960 (or Fischer random), or its FEN holds castling rights that only
    Chess960 has. Other variants have rules the engine does not play."""
    if game.headers.variant() is not chess.Board:
        raise UnknownVariant(f"variant '{game.headers['Variant']}' is not played by the engine")
    return game.board()


def is_shredder(fen: str) -> bool:
    """Whether a FEN names every castling rook by its file (Shredder-FEN, HAha), the form its
    positions are then written in; X-FEN, which writes KQkq for the outermost rooks, otherwise."""
    fields = fen.split()
    castling = fields[2] if len(fields) > 2 else "-"
    return castling != "-" and all(letter.upper() in "ABCDEFGH" for letter in castling)


def model_fen(fen: str, chess960: bool) -> str:
    """The position as the engine's model of chances reads it: as it is, or a Chess960 one as
    standard chess reads it, its castling rights dropped, since standard chess refuses Chess960's
    castling fields and the chances depend on no castling right."""
    if not chess960:
        return fen
    fields = fen.split()
    return " ".join([*fields[:2], "-", *fields[3:]])


def has_castling(fen: str) -> bool:
    """Whether a FEN holds castling rights: such a position is in no endgame table."""
    fields = fen.split()
    return len(fields) > 2 and fields[2] != "-"
