// A position shown to a developer as a board diagram.
#pragma once

#include <string>

#include "position.hpp"

namespace kestrovane::uci {

// The board from White's side, rank 8 on top, then "Fen: ..." and "Key: ..." lines.
std::string board_text(const Position& pos);

}  // namespace kestrovane::uci
