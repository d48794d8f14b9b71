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

std::string castling_text(const Position& pos, CastlingField form) {
    std::string text;
    for (int i = 0; i < CASTLING_RIGHT_COUNT; ++i) {
        if (!(pos.castling >> i & 1))
            continue;
        const Color c = i < 2 ? Color::White : Color::Black;
        const bool king_side = i % 2 == 0;
        const Square rook = pos.castling_paths[i].rook;
        // The outermost rook of its side is the one no other rook of its colour and rank passes.
        const Bitboard rooks = pos.of(c, PieceKind::Rook) & (Bitboard{0xFF} << (8 * rank_of(rook)));
        const Bitboard beyond = king_side ? rooks & ~((bb(rook) << 1) - 1) : rooks & (bb(rook) - 1);
        const char letter = form == CastlingField::XFen && !beyond
                                ? (king_side ? 'K' : 'Q')
                                : static_cast<char>('A' + file_of(rook));
        text += c == Color::White ? letter : static_cast<char>(letter - 'A' + 'a');
    }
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

std::string to_fen(const Position& pos, CastlingField form) {
    return placement(pos) + (pos.side_to_move == Color::White ? " w " : " b ") +
           castling_text(pos, form) + " " + ep_text(pos.ep_square) + " " +
           std::to_string(pos.halfmove_clock) + " " + std::to_string(pos.fullmove_number);
}

}  // namespace kestrovane
