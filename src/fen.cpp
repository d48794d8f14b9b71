#include "fen.hpp"

namespace kestrovane {

namespace {

std::string placement(const Position& pos) {
    std::string text;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const Piece p = pos.board[idx(make_square(file, rank))];
            if (p == NO_PIECE) {
                ++empty;
                continue;
            }
            if (empty > 0) text += static_cast<char>('0' + empty);
            empty = 0;
            text += piece_letter(p);
        }
        if (empty > 0) text += static_cast<char>('0' + empty);
        if (rank > 0) text += '/';
    }
    return text;
}

std::string castling_text(CastlingRights rights) {
    std::string text;
    if (rights & WHITE_OO) text += 'K';
    if (rights & WHITE_OOO) text += 'Q';
    if (rights & BLACK_OO) text += 'k';
    if (rights & BLACK_OOO) text += 'q';
    return text.empty() ? "-" : text;
}

std::string ep_text(Square s) {
    if (s == Square::NONE) return "-";
    return {static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

}  // namespace

char piece_letter(Piece p) {
    constexpr char LETTERS[] = "pnbrqk";
    const char letter = LETTERS[idx(kind_of(p))];
    return color_of(p) == Color::White ? static_cast<char>(letter - 'a' + 'A') : letter;
}

std::string to_fen(const Position& pos) {
    return placement(pos) + (pos.side_to_move == Color::White ? " w " : " b ") +
           castling_text(pos.castling) + " " + ep_text(pos.ep_square) + " " +
           std::to_string(pos.halfmove_clock) + " " + std::to_string(pos.fullmove_number);
}

}  // namespace kestrovane
