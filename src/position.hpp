// One chess position with the stack of moves made on it since set-up from FEN (fen.cpp reads
// it); its hash and the check tests. Moves are made and taken back by the operations of
// makemove.hpp.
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

// What one castling right needs, fixed when the position is set up, so that generating and making
// castling moves costs the same for every placement of king and rook.
struct CastlingPath {
    Square rook;             // where the rook starts
    Bitboard must_be_empty;  // every square king and rook cross or land on, but their own two
    Bitboard must_be_safe;   // the squares the king crosses and lands on
    Move move;               // the king's move to its g- or c-file square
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
    // Per right (right_index): valid while the right is held, and the same all game long.
    std::array<CastlingPath, CASTLING_RIGHT_COUNT> castling_paths;
    // The rights a move from or onto each square keeps: a king or castling rook leaving home, or
    // anything landing on that rook's square, ends the rights that depend on it.
    std::array<CastlingRights, SQUARE_COUNT> castling_mask;

    // Reads FEN text into a position the rules code can play, or says why it cannot. Standard
    // castling fields hold KQkq only, and a right whose king or rook is not at home is dropped;
    // Chess960's hold KQkq for the outermost rook of a side or a rook's file letter (A-H White,
    // a-h Black), and a right that names no rook is refused.
    static std::variant<Position, FenError> from_fen(std::string_view text,
                                                     Variant variant = Variant::Standard);

    // The path of the castling move m of this game.
    const CastlingPath& castling_path(Move m, Color mover) const {
        return castling_paths[idx(mover) * 2 + (m.flag() == MoveFlag::QueenCastle)];
    }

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
