// The network's inputs: which of its 768 inputs a piece on a square is, to each side's half of
// the network. Training and inference both read their inputs from here, so they can never
// disagree about one.
#pragma once

#include "types.hpp"

namespace kestrovane::nnue {

inline constexpr int INPUTS = 2 * PIECE_KIND_COUNT * SQUARE_COUNT;  // 768

// The input a piece on a square is to one side's half of the network: pieces of the side
// itself first (0..383), then the other side's; kind pawn..king in 64-square blocks; squares
// as White sees them for White and flipped vertically (sq ^ 56) for Black. A position and its
// colour-flipped image therefore give each side the same inputs.
constexpr int feature(Color perspective, Color piece_color, PieceKind kind, Square sq) {
    const int side = piece_color == perspective ? 0 : 1;
    const int square = perspective == Color::White ? idx(sq) : idx(sq) ^ 56;
    return (side * PIECE_KIND_COUNT + idx(kind)) * SQUARE_COUNT + square;
}

static_assert(feature(Color::White, Color::White, PieceKind::Pawn, Square::A1) == 0);
static_assert(feature(Color::White, Color::Black, PieceKind::King, Square::H8) == INPUTS - 1);
static_assert(feature(Color::Black, Color::Black, PieceKind::Pawn, Square::A8) == 0);
static_assert(feature(Color::Black, Color::White, PieceKind::Queen, Square::D1) ==
              feature(Color::White, Color::Black, PieceKind::Queen, Square::D8));

}  // namespace kestrovane::nnue
