// Zobrist keys: one 64-bit key per position feature, XORed together into the position hash.
//   0..767    piece: colour * 384 + kind * 64 + square
//   768..783  the whole castling-rights value 0..15
//   784..791  en-passant file
//   792       Black to move
#pragma once

#include <array>

#include "types.hpp"

namespace kestrovane {

inline constexpr int ZOBRIST_KEY_COUNT = 793;
inline constexpr int CASTLING_KEY_BASE = 768;
inline constexpr int EP_KEY_BASE = 784;
inline constexpr int SIDE_KEY_INDEX = 792;

using ZobristKeys = std::array<u64, ZOBRIST_KEY_COUNT>;

// The one process-wide table; valid once init_zobrist_keys has returned.
extern ZobristKeys ZOBRIST;

// Builds the keys on first call (thread-safe); later calls return at once.
void init_zobrist_keys();

inline u64 piece_key(Color c, PieceKind k, Square s) {
    return ZOBRIST[idx(c) * 384 + idx(k) * 64 + idx(s)];
}
inline u64 castling_key(CastlingRights rights) {
    if (rights > ALL_CASTLING) [[unlikely]]
        fail_index(16, rights);
    return ZOBRIST[CASTLING_KEY_BASE + rights];
}
inline u64 ep_file_key(int file) { return ZOBRIST[EP_KEY_BASE + (file & 7)]; }
inline u64 side_key() { return ZOBRIST[SIDE_KEY_INDEX]; }

}  // namespace kestrovane
