// The network's inputs: which of its 768 inputs a piece on a square is, to each side's half of
// the network. Training and inference both read their inputs from here, so they can never
// disagree about one.
#pragma once

#include "types.hpp"

namespace kestrovane::nnue {

inline constexpr int INPUTS = 2 * PIECE_KIND_COUNT * SQUARE_COUNT;  // 768

// A mirrored build (KESTROVANE_NNUE_MIRROR in CMakeLists.txt) shows each side the board flipped
// left to right while its own king stands on files e to h: a position and its mirror image then
// give both sides the same inputs, so that each position teaches the network about both, and
// the layer learns a king's side once instead of twice. The price is a refresh of a side's
// accumulator when its king crosses between files d and e.
#ifndef KESTROVANE_NNUE_MIRROR
#error "KESTROVANE_NNUE_MIRROR is set by the build: configure with CMake"
#endif
inline constexpr bool MIRRORED = KESTROVANE_NNUE_MIRROR != 0;

// Whether a side whose king stands on `king` sees the board mirrored.
constexpr bool mirrored(Square king) { return MIRRORED && file_of(king) >= 4; }

// The input a piece on a square is to one side's half of the network: pieces of the side
// itself first (0..383), then the other side's; kind pawn..king in 64-square blocks; squares
// as White sees them for White and flipped vertically (sq ^ 56) for Black, and then left to
// right (^ 7) where `mirror` (the side's mirrored()) says. A position and its colour-flipped
// image therefore give each side the same inputs.
constexpr int feature(Color perspective, Color piece_color, PieceKind kind, Square sq,
                      bool mirror) {
    const int side = piece_color == perspective ? 0 : 1;
    const int square = (perspective == Color::White ? idx(sq) : idx(sq) ^ 56) ^ (mirror ? 7 : 0);
    return (side * PIECE_KIND_COUNT + idx(kind)) * SQUARE_COUNT + square;
}

static_assert(feature(Color::White, Color::White, PieceKind::Pawn, Square::A1, false) == 0);
static_assert(feature(Color::White, Color::Black, PieceKind::King, Square::H8, false) ==
              INPUTS - 1);
static_assert(feature(Color::Black, Color::Black, PieceKind::Pawn, Square::A8, false) == 0);
static_assert(feature(Color::Black, Color::White, PieceKind::Queen, Square::D1, false) ==
              feature(Color::White, Color::Black, PieceKind::Queen, Square::D8, false));
static_assert(feature(Color::White, Color::White, PieceKind::Pawn, Square::H1, true) == 0);

}  // namespace kestrovane::nnue
