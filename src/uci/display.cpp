/*
 * Draws the diagram row by row from the top rank down, then appends the FEN and the hash as the
 * key.
 */
#include "display.hpp"

#include <cstdio>

#include "fen.hpp"

namespace kestrovane::uci {

std::string board_text(const Position& pos) {
    const std::string border = " +---+---+---+---+---+---+---+---+\n";
    std::string text = border;
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file) {
            const Piece p = pos.board[idx(make_square(file, rank))];
            text += " | ";
            text += p == NO_PIECE ? ' ' : piece_letter(p);
        }
        text += " | " + std::to_string(rank + 1) + "\n" + border;
    }
    // Sixteen hexadecimal digits, zero-padded, and the terminating null.
    char key[17];
    std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(pos.hash));
    return text + "   a   b   c   d   e   f   g   h\n\nFen: " + to_fen(pos) + "\nKey: " + key;
}

}  // namespace kestrovane::uci
