// One chess position with the stack of moves made on it since set-up; FEN set-up and the
// in-check test. Moves are made and taken back by the operations of makemove.hpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "score.hpp"
#include "types.hpp"

namespace kestrovane {

inline constexpr u8 NO_CAPTURE = 255;

// What one move or null move destroyed, to take it back. All values are from before the move,
// except `captured`.
struct UndoRecord {
    u64 hash;
    PhaseScore psq;
    Move move;  // NO_MOVE for a null move
    u16 halfmove_clock;
    CastlingRights castling;
    u8 captured;  // PieceKind of the captured piece, NO_CAPTURE when none
    Square ep_square;
};

// Why a FEN text was refused: the text after "bad fen: ".
struct FenError {
    std::string reason;
};

struct Position {
    std::vector<UndoRecord> undo_stack;
    std::array<Piece, SQUARE_COUNT> board;
    std::array<Bitboard, PIECE_KIND_COUNT> pieces;
    std::array<Bitboard, COLOR_COUNT> colors;
    u64 hash;
    PhaseScore psq;  // material and placement, White minus Black (psqt.hpp)
    Square ep_square;  // Square::NONE when absent
    u16 halfmove_clock;
    u16 fullmove_number;
    Color side_to_move;
    CastlingRights castling;

    // Reads FEN text into a position the rules code can play, or says why it cannot.
    static std::variant<Position, FenError> from_fen(std::string_view text);

    Bitboard occupied() const { return colors[0] | colors[1]; }
    Bitboard of(Color c, PieceKind k) const { return colors[idx(c)] & pieces[idx(k)]; }
    Square king_square(Color c) const { return lowest(of(c, PieceKind::King)); }
};

// The hash of a position computed from scratch; the incremental hash must always equal it.
u64 compute_hash(const Position& pos);

// Whether the king of the side to move is attacked.
bool in_check(const Position& pos);

// The enemy pieces that attack the king of the side to move: what the search learns once per
// node and hands to move generation, which needs the same set.
Bitboard checkers_of(const Position& pos);

// Whether any piece of colour `by` attacks square s, with the given occupancy.
bool attacked_by(const Position& pos, Square s, Color by, Bitboard occupied);

}  // namespace kestrovane
