// FEN text of a position: the writer beside the reader (Position::from_fen), for every front end
// and test that shows or compares positions.
#pragma once

#include <string>

#include "position.hpp"

namespace kestrovane {

// All six fields; Position::from_fen of the text gives the same position.
std::string to_fen(const Position& pos);

// The letter FEN gives a piece: upper case White, lower case Black.
char piece_letter(Piece p);

}  // namespace kestrovane
