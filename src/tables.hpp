// Attack tables: leaper attacks per square, magic-bitboard slider attacks, and the square-pair
// tables between/line. Built once per process (init_attack_tables), read-only afterwards.
#pragma once

#include <array>
#include <cstddef>

#include "types.hpp"

namespace kestrovane {

inline constexpr std::size_t BISHOP_ATTACK_ENTRIES = 5248;
inline constexpr std::size_t ROOK_ATTACK_ENTRIES = 102400;

template <std::size_t Entries>
struct SliderTable {
    std::array<Bitboard, Entries> attacks;
    std::array<u64, SQUARE_COUNT> magic;
    std::array<Bitboard, SQUARE_COUNT> mask;
    std::array<u32, SQUARE_COUNT> shift;
    std::array<u64, SQUARE_COUNT> offset;
};

struct AttackTables {
    SliderTable<BISHOP_ATTACK_ENTRIES> bishop;
    SliderTable<ROOK_ATTACK_ENTRIES> rook;
    std::array<Bitboard, SQUARE_COUNT> knight;
    std::array<Bitboard, SQUARE_COUNT> king;
    std::array<std::array<Bitboard, SQUARE_COUNT>, COLOR_COUNT> pawn;
    std::array<std::array<Bitboard, SQUARE_COUNT>, SQUARE_COUNT> between;
    std::array<std::array<Bitboard, SQUARE_COUNT>, SQUARE_COUNT> line;
};

// The one process-wide instance; valid once init_attack_tables has returned.
extern AttackTables ATTACKS;

// Builds the tables on first call (thread-safe); later calls return at once.
void init_attack_tables();

namespace detail {
// A square past the board (64 is the lowest bit of an empty set, e.g. a missing king).
inline int checked(Square s) {
    if (idx(s) >= SQUARE_COUNT) [[unlikely]]
        fail_index(SQUARE_COUNT, idx(s));
    return idx(s);
}

template <std::size_t Entries>
inline Bitboard slider_lookup(const SliderTable<Entries>& t, Square s, Bitboard occupied) {
    const int i = checked(s);
    const u64 slot = t.offset[i] + (((occupied & t.mask[i]) * t.magic[i]) >> (t.shift[i] & 63));
    if (slot >= Entries) [[unlikely]]
        fail_index(Entries, slot);
    return t.attacks[slot];
}
}  // namespace detail

inline Bitboard pawn_attacks(Color c, Square s) { return ATTACKS.pawn[idx(c)][detail::checked(s)]; }
inline Bitboard knight_attacks(Square s) { return ATTACKS.knight[detail::checked(s)]; }
inline Bitboard king_attacks(Square s) { return ATTACKS.king[detail::checked(s)]; }
inline Bitboard bishop_attacks(Square s, Bitboard occupied) {
    return detail::slider_lookup(ATTACKS.bishop, s, occupied);
}
inline Bitboard rook_attacks(Square s, Bitboard occupied) {
    return detail::slider_lookup(ATTACKS.rook, s, occupied);
}
inline Bitboard queen_attacks(Square s, Bitboard occupied) {
    return bishop_attacks(s, occupied) | rook_attacks(s, occupied);
}
inline Bitboard between(Square a, Square b) {
    return ATTACKS.between[detail::checked(a)][detail::checked(b)];
}
inline Bitboard line(Square a, Square b) {
    return ATTACKS.line[detail::checked(a)][detail::checked(b)];
}

}  // namespace kestrovane
