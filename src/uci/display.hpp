// A position shown to a developer: as FEN text and as a board diagram.
#pragma once

#include <string>

#include "position.hpp"

namespace kestrovane::uci {

// The FEN text of the position; reading it back gives the same position.
std::string fen_of(const Position& pos);

// The board from White's side, rank 8 on top, then "Fen: ..." and "Key: ..." lines.
std::string board_text(const Position& pos);

}  // namespace kestrovane::uci
