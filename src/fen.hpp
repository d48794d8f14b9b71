// FEN text of a position, both ways: fen.cpp reads it (Position::from_fen, declared with the
// position) field by field and writes it (to_fen), for every front end and test that sets up,
// shows or compares positions.
#pragma once

#include <string>
#include <string_view>

#include "position.hpp"

namespace kestrovane {

// The position every game of standard chess starts from.
inline constexpr std::string_view START_FEN =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// How the castling field names the rights. X-FEN writes KQkq for a side's outermost rook and the
// file letter for an inner one, so a standard position's field is standard FEN's; Shredder-FEN
// writes the file letter for every rook (HAha). Each side's king side comes first.
enum class CastlingField : u8 { XFen, Shredder };

// All six fields; Position::from_fen of the text gives the same position (in Chess960 mode when
// the field names a rook by its file, or king and rooks stand where standard chess has none).
std::string to_fen(const Position& pos, CastlingField form = CastlingField::XFen);

// The letter FEN gives a piece: upper case White, lower case Black.
char piece_letter(Piece p);

}  // namespace kestrovane
