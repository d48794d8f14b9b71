#include "position.hpp"

#include "tables.hpp"
#include "zobrist.hpp"

namespace kestrovane {

u64 compute_hash(const Position& pos) {
    u64 hash = castling_key(pos.castling);
    for (int i = 0; i < SQUARE_COUNT; ++i)
        if (pos.board[i] != NO_PIECE)
            hash ^= piece_key(color_of(pos.board[i]), kind_of(pos.board[i]), square_at(i));
    if (pos.ep_square != Square::NONE)
        hash ^= ep_file_key(file_of(pos.ep_square));
    if (pos.side_to_move == Color::Black)
        hash ^= side_key();
    return hash;
}

bool attacked_by(const Position& pos, Square s, Color by, Bitboard occupied) {
    const Bitboard enemy = pos.colors[idx(by)];
    const auto& p = pos.pieces;
    return (p[idx(PieceKind::Pawn)] & pawn_attacks(~by, s) & enemy) ||
           (p[idx(PieceKind::Knight)] & knight_attacks(s) & enemy) ||
           (p[idx(PieceKind::King)] & king_attacks(s) & enemy) ||
           ((p[idx(PieceKind::Bishop)] | p[idx(PieceKind::Queen)]) & bishop_attacks(s, occupied) &
            enemy) ||
           ((p[idx(PieceKind::Rook)] | p[idx(PieceKind::Queen)]) & rook_attacks(s, occupied) &
            enemy);
}

Bitboard checkers_of(const Position& pos) {
    const Color us = pos.side_to_move;
    const Square king = pos.king_square(us);
    const Bitboard occupied = pos.occupied();
    const auto& p = pos.pieces;
    return pos.colors[idx(~us)] &
           ((pawn_attacks(us, king) & p[idx(PieceKind::Pawn)]) |
            (knight_attacks(king) & p[idx(PieceKind::Knight)]) |
            (king_attacks(king) & p[idx(PieceKind::King)]) |
            (bishop_attacks(king, occupied) &
             (p[idx(PieceKind::Bishop)] | p[idx(PieceKind::Queen)])) |
            (rook_attacks(king, occupied) & (p[idx(PieceKind::Rook)] | p[idx(PieceKind::Queen)])));
}

bool in_check(const Position& pos) {
    return attacked_by(pos, pos.king_square(pos.side_to_move), ~pos.side_to_move,
                       pos.occupied());
}

}  // namespace kestrovane
