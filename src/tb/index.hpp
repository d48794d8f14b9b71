// The index of a placement of pieces in a tablebase sub-table: the format's numbering of every
// placement, folded by the board's symmetries, so that equal placements share one value.
//
// Pieces of a table come in the order its header gives them, and form groups of equal pieces.
// Pawnless tables fold the board to the a1-d1-d4 triangle (files, ranks and the a1-h8 diagonal
// are mirrored) and then number the leading group: three unique pieces (a placement of
// 31332 = 10 x 63 x 62 less the doubles on the diagonal) or, when only the kings are unique,
// the two kings (462 placements). Tables with pawns fold files only, and number the leading
// pawns by the file of the first (a to d: four sub-tables), then the pawns of the other colour
// on the 48 pawn squares. Every later group of k equal pieces is numbered as a k-subset of the
// squares still free, and each group's number is scaled by the product of the group sizes
// before it in the header's `order`.
#pragma once

#include <array>

#include "types.hpp"

namespace kestrovane::tb {

inline constexpr int MAX_TABLE_PIECES = 7;

// Codes of the header: bits 0-2 the kind (1 pawn ... 6 king), bit 3 set for Black.
inline constexpr u8 PIECE_CODE_BLACK = 8;
constexpr PieceKind code_kind(u8 code) { return PieceKind((code & 7) - 1); }
constexpr Color code_color(u8 code) { return Color(code >> 3); }

using Squares = std::array<u8, MAX_TABLE_PIECES>;

// One sub-table's placement numbering, from its header: the pieces, where each group starts
// with its size (0 inside a group), and the factor each group's number is scaled by.
struct Encoding {
    int count = 0;
    int leading_pawns = 0;  // tables with pawns: the first group, whose first pawn picks the file
    int other_pawns = 0;    // tables with pawns: the second group, the other colour's pawns
    bool kings_lead = false;  // pawnless: the two kings are the only unique pieces
    Squares pieces{};
    Squares group{};
    std::array<u64, MAX_TABLE_PIECES> factor{};
};

// Fills the groups and factors of a pawnless table whose pieces are set, from the header's
// `order` (where the leading group falls in the scaling); returns the number of placements,
// or 0 when `order` is out of range.
u64 setup_piece_encoding(Encoding& e, int order);

// The same for a table with pawns, for the sub-table of the leading pawn's `file` (0 to 3);
// `other_order` is 15 when the other side has no pawns.
u64 setup_pawn_encoding(Encoding& e, int order, int other_order, int file);

// The file (0 to 3, a to d folded) whose sub-table holds the placement; moves the leading pawn
// that decides it to the front.
int leading_pawn_file(Squares& squares, int leading_pawns);

// The index of the placement `squares` (one per piece, in the encoding's order); the array is
// reordered and folded on the way.
u64 encode_pieces(const Encoding& e, Squares& squares);
u64 encode_pawns(const Encoding& e, Squares& squares);

}  // namespace kestrovane::tb
