"""What Chess960 changes in the analyser: which games are Chess960, and the form of FEN their
output keeps. The engine reads them by its `chess960` keyword."""

from __future__ import annotations

import chess
import chess.pgn


class UnknownVariant(Exception):
    """A game of a variant the engine does not play; the message says which."""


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
