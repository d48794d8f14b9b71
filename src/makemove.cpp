#include "makemove.hpp"

#include "psqt.hpp"
#include "zobrist.hpp"

namespace kestrovane {

namespace {

inline int board_index(Square s) {
    if (idx(s) >= SQUARE_COUNT) [[unlikely]]
        fail_index(SQUARE_COUNT, idx(s));
    return idx(s);
}

// Unmaking restores the saved hash and piece-square sum wholesale, so its piece steps leave
// both alone.
enum class Tracking : bool { Skip, Update };

template <Tracking H = Tracking::Update>
inline void put(Position& pos, Color c, PieceKind k, Square s) {
    const int i = board_index(s);
    pos.board[i] = make_piece(c, k);
    pos.pieces[idx(k)] |= bb(s);
    pos.colors[idx(c)] |= bb(s);
    if constexpr (H == Tracking::Update) {
        pos.hash ^= piece_key(c, k, s);
        pos.psq += psq_value(make_piece(c, k), s);
    }
}

template <Tracking H = Tracking::Update>
inline void remove(Position& pos, Color c, PieceKind k, Square s) {
    const int i = board_index(s);
    pos.board[i] = NO_PIECE;
    pos.pieces[idx(k)] &= ~bb(s);
    pos.colors[idx(c)] &= ~bb(s);
    if constexpr (H == Tracking::Update) {
        pos.hash ^= piece_key(c, k, s);
        pos.psq -= psq_value(make_piece(c, k), s);
    }
}

template <Tracking H = Tracking::Update>
inline void shift(Position& pos, Color c, PieceKind k, Square from, Square to) {
    remove<H>(pos, c, k, from);
    put<H>(pos, c, k, to);
}

// The rook's squares of a castling move: from where the position's set-up found it, to beside the
// king's destination.
struct RookPath {
    Square from;
    Square to;
};

inline RookPath castling_rook(const Position& pos, Move m, Color mover) {
    const Square to = m.to();
    return {pos.castling_path(m, mover).rook, m.flag() == MoveFlag::KingCastle ? to - 1 : to + 1};
}

// Castling is rare: out of line, it leaves make_move and unmake_move small enough to be inlined
// where they are hot. Both pieces leave before either lands, since in Chess960 one may land where
// the other stood.
template <Tracking H>
[[gnu::noinline]] void move_castling_pieces(Position& pos, Color mover, Square king_from,
                                            Square king_to, Square rook_from, Square rook_to) {
    remove<H>(pos, mover, PieceKind::King, king_from);
    remove<H>(pos, mover, PieceKind::Rook, rook_from);
    put<H>(pos, mover, PieceKind::King, king_to);
    put<H>(pos, mover, PieceKind::Rook, rook_to);
}

inline Square en_passant_victim(Square to, Color mover) {
    return mover == Color::White ? to - 8 : to + 8;
}

inline void clear_ep(Position& pos) {
    if (pos.ep_square != Square::NONE) {
        pos.hash ^= ep_file_key(file_of(pos.ep_square));
        pos.ep_square = Square::NONE;
    }
}

}  // namespace

void make_move(Position& pos, Move m) {
    const Square from = m.from(), to = m.to();
    const MoveFlag flag = m.flag();
    const Color mover = pos.side_to_move, them = ~mover;

    // 1. The piece that moves.
    const Piece moving_piece = pos.board[board_index(from)];
    if (moving_piece == NO_PIECE) [[unlikely]]
        fail("move from empty square");
    const PieceKind moving = kind_of(moving_piece);

    // 2. Save what the move destroys.
    pos.undo_stack.push_back(UndoRecord{pos.hash, pos.psq, m, pos.halfmove_clock, pos.castling,
                                         NO_CAPTURE, pos.ep_square});
    u8 captured = NO_CAPTURE;

    // 3. The en-passant square lasts one ply.
    clear_ep(pos);

    // 4. The clock counts every ply; a capture or pawn move below sets it back to zero.
    ++pos.halfmove_clock;

    // 5. Move the pieces.
    if (m.is_castle()) {
        const RookPath rook = castling_rook(pos, m, mover);
        move_castling_pieces<Tracking::Update>(pos, mover, from, to, rook.from, rook.to);
    } else if (flag == MoveFlag::EnPassant) {
        remove(pos, them, PieceKind::Pawn, en_passant_victim(to, mover));
        shift(pos, mover, PieceKind::Pawn, from, to);
        pos.halfmove_clock = 0;
        captured = static_cast<u8>(PieceKind::Pawn);
    } else {
        const Piece target = pos.board[board_index(to)];
        if (target != NO_PIECE) {
            captured = static_cast<u8>(kind_of(target));
            remove(pos, them, kind_of(target), to);
            pos.halfmove_clock = 0;
        }
        if (m.is_promotion()) {
            remove(pos, mover, PieceKind::Pawn, from);
            put(pos, mover, m.promotion_piece(), to);
            pos.halfmove_clock = 0;
        } else {
            shift(pos, mover, moving, from, to);
        }
        if (moving == PieceKind::Pawn) {
            pos.halfmove_clock = 0;
            if (flag == MoveFlag::DoublePush) {
                pos.ep_square = mover == Color::White ? from + 8 : from - 8;
                pos.hash ^= ep_file_key(file_of(from));
            }
        }
    }

    // 6. Rights fall when a king or castling rook leaves home, or anything lands on that rook.
    const CastlingRights rights =
        pos.castling & pos.castling_mask[idx(from)] & pos.castling_mask[idx(to)];
    if (rights != pos.castling) {
        pos.hash ^= castling_key(pos.castling) ^ castling_key(rights);
        pos.castling = rights;
    }

    // 7. The move number counts Black's moves.
    if (mover == Color::Black)
        ++pos.fullmove_number;

    // 8. The turn passes.
    pos.side_to_move = them;
    pos.hash ^= side_key();

    // 9. What the move captured, for unmake_move to put back.
    pos.undo_stack.back().captured = captured;
}

u64 hash_after(const Position& pos, Move m) {
    const Square from = m.from(), to = m.to();
    const Color mover = pos.side_to_move;
    const Piece moving = pos.board[board_index(from)];
    const Piece target = pos.board[board_index(to)];
    u64 hash = pos.hash ^ side_key();
    if (moving != NO_PIECE)
        hash ^= piece_key(mover, kind_of(moving), from) ^ piece_key(mover, kind_of(moving), to);
    if (target != NO_PIECE)
        hash ^= piece_key(~mover, kind_of(target), to);
    if (pos.ep_square != Square::NONE)
        hash ^= ep_file_key(file_of(pos.ep_square));
    if (m.flag() == MoveFlag::DoublePush)
        hash ^= ep_file_key(file_of(from));
    const CastlingRights rights =
        pos.castling & pos.castling_mask[idx(from)] & pos.castling_mask[idx(to)];
    if (rights != pos.castling)
        hash ^= castling_key(pos.castling) ^ castling_key(rights);
    return hash;
}

void unmake_move(Position& pos) {
    // 1. The record of the move to take back.
    if (pos.undo_stack.empty()) [[unlikely]]
        fail("unmake with empty history");
    const UndoRecord record = pos.undo_stack.back();
    pos.undo_stack.pop_back();
    const Move m = record.move;
    const Square from = m.from(), to = m.to();
    const MoveFlag flag = m.flag();

    // 2. Back to the mover's turn.
    if (pos.side_to_move == Color::White)
        --pos.fullmove_number;
    pos.side_to_move = ~pos.side_to_move;
    const Color mover = pos.side_to_move, them = ~mover;

    // 3. Put the pieces back.
    if (m.is_castle()) {
        const RookPath rook = castling_rook(pos, m, mover);
        move_castling_pieces<Tracking::Skip>(pos, mover, to, from, rook.to, rook.from);
    } else if (flag == MoveFlag::EnPassant) {
        shift<Tracking::Skip>(pos, mover, PieceKind::Pawn, to, from);
        put<Tracking::Skip>(pos, them, PieceKind::Pawn, en_passant_victim(to, mover));
    } else {
        if (m.is_promotion()) {
            remove<Tracking::Skip>(pos, mover, m.promotion_piece(), to);
            put<Tracking::Skip>(pos, mover, PieceKind::Pawn, from);
        } else {
            const Piece moved = pos.board[board_index(to)];
            if (moved == NO_PIECE) [[unlikely]]
                fail("unmake to empty");
            shift<Tracking::Skip>(pos, mover, kind_of(moved), to, from);
        }
        if (record.captured != NO_CAPTURE)
            put<Tracking::Skip>(pos, them, PieceKind(record.captured), to);
    }

    // 4. The saved fields replace whatever the piece moves did to them.
    pos.castling = record.castling;
    pos.ep_square = record.ep_square;
    pos.halfmove_clock = record.halfmove_clock;
    pos.hash = record.hash;
    pos.psq = record.psq;
}

void make_null_move(Position& pos) {
    pos.undo_stack.push_back(UndoRecord{pos.hash, pos.psq, NO_MOVE, pos.halfmove_clock,
                                         pos.castling, NO_CAPTURE, pos.ep_square});
    clear_ep(pos);
    pos.side_to_move = ~pos.side_to_move;
    pos.hash ^= side_key();
    ++pos.halfmove_clock;
}

void unmake_null_move(Position& pos) {
    if (pos.undo_stack.empty()) [[unlikely]]
        fail_missing();
    const UndoRecord record = pos.undo_stack.back();
    pos.undo_stack.pop_back();
    pos.side_to_move = ~pos.side_to_move;
    pos.ep_square = record.ep_square;
    pos.halfmove_clock = record.halfmove_clock;
    pos.hash = record.hash;
}

}  // namespace kestrovane
