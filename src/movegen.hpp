// Legal move generation, in a fixed and observable order, and matching of UCI text.
#pragma once

#include <string>
#include <string_view>

#include "position.hpp"

namespace kestrovane {

// Which legal moves a generation lists: all of them, or only the captures (en passant and
// promotion captures included) and promoting pushes, which the quiescence search tries.
enum class GenMode : u8 { All, Captures };

// Appends the legal moves of the position that `mode` asks for to `list`.
// Order: king steps; pawns by square (push or promotions, double push, captures, en passant);
// knights; bishops; rooks; queens; castling king side, then queen side. The attack tables exist
// already: every position comes from Position::from_fen, which builds them.
void generate_moves(const Position& pos, MoveList& list, GenMode mode);

// The same, for a caller that already knows the position's checkers (`checkers_of(pos)`).
void generate_moves(const Position& pos, MoveList& list, GenMode mode, Bitboard checkers);

// The number of moves generate_moves lists with GenMode::All, counted without listing them.
u32 count_moves(const Position& pos);

// The UCI text of a move of the game `pos` belongs to (any position of it: castling is written
// from the paths its set-up fixed): castling as the king's move in standard chess, as the king
// taking its own rook in Chess960. Writes up to 5 chars into out and returns their count.
int write_uci(const Position& pos, Move m, Variant variant, char* out);
std::string move_to_uci(const Position& pos, Move m, Variant variant);

// The first legal move whose UCI text in `variant`'s notation equals `text` byte for byte, or
// NO_MOVE.
Move move_from_uci(const Position& pos, std::string_view text,
                   Variant variant = Variant::Standard);

}  // namespace kestrovane
