// The vocabulary of the engine: squares, colours, piece kinds, square sets, moves and move lists.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "error.hpp"

namespace kestrovane {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// a1 = 0, b1 = 1, ..., h8 = 63: square = rank * 8 + file. One step towards rank 8 is +8.
// SQUARE_NONE (64) is what the lowest-bit walk yields for an empty set.
enum class Square : u8 {
    // clang-format off
    A1, B1, C1, D1, E1, F1, G1, H1,
    A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3,
    A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5,
    A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7,
    A8, B8, C8, D8, E8, F8, G8, H8,
    // clang-format on
    NONE,
};

enum class Color : u8 { White, Black };
enum class PieceKind : u8 { Pawn, Knight, Bishop, Rook, Queen, King };

inline constexpr int SQUARE_COUNT = 64;
inline constexpr int COLOR_COUNT = 2;
inline constexpr int PIECE_KIND_COUNT = 6;

using Bitboard = u64;

constexpr int idx(Square s) { return static_cast<int>(s); }
constexpr int idx(Color c) { return static_cast<int>(c); }
constexpr int idx(PieceKind k) { return static_cast<int>(k); }

constexpr Square make_square(int file, int rank) { return Square(rank * 8 + file); }
constexpr Square square_at(int index) { return Square(index); }
constexpr int file_of(Square s) { return idx(s) & 7; }
constexpr int rank_of(Square s) { return idx(s) >> 3; }
constexpr Square operator+(Square s, int delta) { return Square(idx(s) + delta); }
constexpr Square operator-(Square s, int delta) { return Square(idx(s) - delta); }

constexpr Color operator~(Color c) { return Color(idx(c) ^ 1); }

constexpr Bitboard bb(Square s) { return Bitboard{1} << idx(s); }
constexpr bool has(Bitboard b, Square s) { return (b >> idx(s)) & 1; }
constexpr bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }
constexpr Square lowest(Bitboard b) { return Square(std::countr_zero(b)); }

// Removes and returns the lowest member: every walk over a set runs in ascending square order.
constexpr Square pop_lowest(Bitboard& b) {
    const Square s = lowest(b);
    b &= b - 1;
    return s;
}

// A square's occupant: colour * 8 + kind, or NO_PIECE for an empty square.
enum class Piece : u8 { None = 0xFF };
inline constexpr Piece NO_PIECE = Piece::None;

constexpr Piece make_piece(Color c, PieceKind k) { return Piece(idx(c) * 8 + idx(k)); }
constexpr Color color_of(Piece p) { return Color(static_cast<u8>(p) >> 3); }
constexpr PieceKind kind_of(Piece p) { return PieceKind(static_cast<u8>(p) & 7); }

// Castling rights: bit 1 White king side, 2 White queen side, 4 Black king side, 8 Black queen
// side. The whole 4-bit value indexes the hashing keys.
using CastlingRights = u8;
inline constexpr CastlingRights WHITE_OO = 1, WHITE_OOO = 2, BLACK_OO = 4, BLACK_OOO = 8;
inline constexpr CastlingRights ALL_CASTLING = 15;
inline constexpr int CASTLING_RIGHT_COUNT = 4;

// Each right's place in per-right tables: 0 White king side, 1 White queen side, 2 and 3 Black's.
constexpr int right_index(CastlingRights right) { return std::countr_zero(right); }

// The rules a front end speaks. They differ in castling only: in standard chess the king starts
// on the e-file and the rooks in the corners, castling is written as the king's two-square step
// (e1g1) and FEN castling fields are KQkq; in Chess960 king and rooks start on any files allowed,
// castling is written as the king taking its own rook (e1h1, b1a1), and FEN castling fields also
// name rook files (Shredder-FEN HAha, or X-FEN's file letters for inner rooks).
enum class Variant : u8 { Standard, Chess960 };

// The flag's bits mean something on their own: bit 3 promotion (kind = (flag & 3) + 1),
// bit 2 capture, flags 2 and 3 castling.
enum class MoveFlag : u8 {
    Quiet = 0,
    DoublePush = 1,
    KingCastle = 2,
    QueenCastle = 3,
    Capture = 4,
    EnPassant = 5,
    PromoKnight = 8,
    PromoBishop = 9,
    PromoRook = 10,
    PromoQueen = 11,
    PromoCaptureKnight = 12,
    PromoCaptureBishop = 13,
    PromoCaptureRook = 14,
    PromoCaptureQueen = 15,
};

// A move in 16 bits:
//   bits  0-5   from square
//   bits  6-11  to square
//   bits 12-15  MoveFlag
// The value 0 (a1a1, quiet) is never legal and stands for no move.
struct Move {
    u16 raw;

    // Trivial, so that a MoveList is not cleared on construction; Move{} is NO_MOVE.
    constexpr Move() = default;
    constexpr explicit Move(u16 value) : raw(value) {}
    constexpr Move(Square from, Square to, MoveFlag flag)
        : raw(static_cast<u16>(idx(from) | idx(to) << 6 | static_cast<int>(flag) << 12)) {}

    constexpr Square from() const { return Square(raw & 63); }
    constexpr Square to() const { return Square((raw >> 6) & 63); }
    constexpr MoveFlag flag() const { return MoveFlag(raw >> 12); }
    constexpr bool is_promotion() const { return (raw & 0x8000) != 0; }
    constexpr bool is_capture() const { return (raw & 0x4000) != 0; }
    constexpr bool is_castle() const { return (raw >> 13) == 1; }
    constexpr PieceKind promotion_piece() const { return PieceKind(((raw >> 12) & 3) + 1); }

    friend constexpr bool operator==(Move, Move) = default;
};
static_assert(sizeof(Move) == 2);

inline constexpr Move NO_MOVE{};

// The standard castling moves. Every castling move, Chess960's too, is encoded as the king's move
// to its g- or c-file square, whatever notation writes it.
inline constexpr Move WHITE_KING_CASTLE{0x2184};
inline constexpr Move WHITE_QUEEN_CASTLE{0x3084};
inline constexpr Move BLACK_KING_CASTLE{0x2FBC};
inline constexpr Move BLACK_QUEEN_CASTLE{0x3EBC};

// UCI long algebraic text: from, to, and a lower-case promotion letter; castling as the king's
// move (for Chess960's text, see movegen.hpp).
std::string move_to_uci(Move m);

// Writes the UCI text of m into out (room for 5 chars) and returns its length; allocation-free.
int write_uci(Move m, char* out);

// A fixed-capacity list of moves, kept inline.
struct MoveList {
    static constexpr u32 CAPACITY = 256;

    u32 length = 0;
    std::array<Move, CAPACITY> moves;

    void push(Move m) {
        if (length >= CAPACITY) [[unlikely]]
            fail_capacity();
        moves[length++] = m;
    }
    u32 size() const { return length; }
    bool empty() const { return length == 0; }
    Move operator[](u32 i) const { return moves[i]; }
    Move& operator[](u32 i) { return moves[i]; }
    const Move* begin() const { return moves.data(); }
    const Move* end() const { return moves.data() + length; }
    Move* begin() { return moves.data(); }
    Move* end() { return moves.data() + length; }

private:
    [[noreturn]] static void fail_capacity();
};

}  // namespace kestrovane
