// Attack tables against references built from board coordinates, and the magic tables against a
// plain ray walk for every relevant occupancy.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <random>
#include <vector>

#include "tables.hpp"

namespace kestrovane {
namespace {

class TablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_attack_tables(); }
};

Square sq(int file, int rank) { return make_square(file, rank); }

// Squares reached from s by single steps of the given (file, rank) offsets.
template <std::size_t N>
Bitboard steps(Square s, const int (&offsets)[N][2]) {
    Bitboard result = 0;
    for (const auto& o : offsets) {
        const int f = file_of(s) + o[0], r = rank_of(s) + o[1];
        if (f >= 0 && f < 8 && r >= 0 && r < 8)
            result |= bb(sq(f, r));
    }
    return result;
}

// The rays of s in the given directions, each ending at the first occupied square.
template <std::size_t N>
Bitboard ray_walk(Square s, Bitboard occupied, const int (&directions)[N][2]) {
    Bitboard result = 0;
    for (const auto& d : directions) {
        for (int f = file_of(s) + d[0], r = rank_of(s) + d[1]; f >= 0 && f < 8 && r >= 0 && r < 8;
             f += d[0], r += d[1]) {
            result |= bb(sq(f, r));
            if (has(occupied, sq(f, r)))
                break;
        }
    }
    return result;
}

constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2},
                                    {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1},
                                  {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int WHITE_PAWN_STEPS[2][2] = {{-1, 1}, {1, 1}};
constexpr int BLACK_PAWN_STEPS[2][2] = {{-1, -1}, {1, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

Bitboard squares(std::initializer_list<Square> list) {
    Bitboard result = 0;
    for (const Square s : list)
        result |= bb(s);
    return result;
}

TEST_F(TablesTest, LeapersMatchCoordinateSteps) {
    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const Square s = square_at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(knight_attacks(s), steps(s, KNIGHT_STEPS));
        EXPECT_EQ(king_attacks(s), steps(s, KING_STEPS));
        EXPECT_EQ(pawn_attacks(Color::White, s), steps(s, WHITE_PAWN_STEPS));
        EXPECT_EQ(pawn_attacks(Color::Black, s), steps(s, BLACK_PAWN_STEPS));
    }
}

TEST_F(TablesTest, LeaperEdgeCases) {
    EXPECT_EQ(pawn_attacks(Color::White, Square::A2), bb(Square::B3));
    EXPECT_EQ(pawn_attacks(Color::Black, Square::H7), bb(Square::G6));
    EXPECT_EQ(pawn_attacks(Color::White, Square::H8), 0u);
    EXPECT_EQ(pawn_attacks(Color::Black, Square::A1), 0u);
    EXPECT_EQ(pawn_attacks(Color::White, Square::H4), bb(Square::G5));
    EXPECT_EQ(knight_attacks(Square::A1), squares({Square::B3, Square::C2}));
    EXPECT_EQ(knight_attacks(Square::H8), squares({Square::G6, Square::F7}));
    EXPECT_EQ(std::popcount(knight_attacks(Square::D4)), 8);
    EXPECT_EQ(king_attacks(Square::H1), squares({Square::G1, Square::G2, Square::H2}));
    EXPECT_EQ(std::popcount(king_attacks(Square::E4)), 8);
}

TEST_F(TablesTest, EmptyBoardSliders) {
    EXPECT_EQ(std::popcount(rook_attacks(Square::A1, 0)), 14);
    EXPECT_EQ(std::popcount(bishop_attacks(Square::D4, 0)), 13);
    EXPECT_EQ(std::popcount(bishop_attacks(Square::A1, 0)), 7);
    EXPECT_EQ(std::popcount(queen_attacks(Square::D4, 0)), 27);
    for (int i = 0; i < SQUARE_COUNT; ++i)
        EXPECT_EQ(std::popcount(rook_attacks(square_at(i), 0)), 14) << i;
}

TEST_F(TablesTest, BlockersEndTheRayAndAreIncluded) {
    const Bitboard blockers = squares({Square::A3, Square::C1});
    EXPECT_EQ(rook_attacks(Square::A1, blockers),
              squares({Square::A2, Square::A3, Square::B1, Square::C1}));
    // Pieces beyond the first blocker, and pieces off the rays, change nothing.
    EXPECT_EQ(rook_attacks(Square::A1, blockers | squares({Square::A5, Square::H1, Square::D4})),
              squares({Square::A2, Square::A3, Square::B1, Square::C1}));
    EXPECT_EQ(bishop_attacks(Square::D4, squares({Square::F6, Square::B2, Square::E3})),
              squares({Square::E5, Square::F6, Square::C3, Square::B2, Square::E3, Square::C5,
                       Square::B6, Square::A7}));
}

TEST_F(TablesTest, MaskSizes) {
    const auto bits = [](Bitboard mask) { return std::popcount(mask); };
    EXPECT_EQ(bits(ATTACKS.rook.mask[idx(Square::A1)]), 12);
    EXPECT_EQ(bits(ATTACKS.rook.mask[idx(Square::D4)]), 10);
    EXPECT_EQ(bits(ATTACKS.bishop.mask[idx(Square::A1)]), 6);
    EXPECT_EQ(bits(ATTACKS.bishop.mask[idx(Square::D4)]), 9);
    EXPECT_EQ(ATTACKS.rook.mask[idx(Square::A1)],
              squares({Square::B1, Square::C1, Square::D1, Square::E1, Square::F1, Square::G1,
                       Square::A2, Square::A3, Square::A4, Square::A5, Square::A6, Square::A7}));
    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const int b = bits(ATTACKS.bishop.mask[i]), r = bits(ATTACKS.rook.mask[i]);
        EXPECT_TRUE(b == 5 || b == 6 || b == 7 || b == 9) << i << ": " << b;
        EXPECT_TRUE(r == 10 || r == 11 || r == 12) << i << ": " << r;
    }
}

// Each square owns 2^bits consecutive entries, squares in ascending order, filling the array.
template <std::size_t Entries>
void expect_packed(const SliderTable<Entries>& t, std::size_t total) {
    u64 next = 0;
    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const int bits = std::popcount(t.mask[i]);
        EXPECT_EQ(t.offset[i], next) << i;
        EXPECT_EQ(t.shift[i], static_cast<u32>(64 - bits)) << i;
        next += u64{1} << bits;
    }
    EXPECT_EQ(next, total);
    EXPECT_EQ(t.attacks.size(), total);
}

TEST_F(TablesTest, ArrayTotals) {
    expect_packed(ATTACKS.bishop, 5248);
    expect_packed(ATTACKS.rook, 102400);
}

// The magics of the fixed-seed search, redone here in its plainest form: subsets tried in
// enumeration order, a cleared table per candidate. The engine's faster search must find the same.
template <std::size_t Entries>
void expect_reference_magics(const SliderTable<Entries>& t, const int (&directions)[4][2]) {
    u64 x = 0x2545F4914F6CDD1D;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const Square s = square_at(i);
        const Bitboard mask = t.mask[i];
        const int shift = 64 - std::popcount(mask);
        std::vector<Bitboard> subsets, attacks;
        Bitboard occ = 0;
        do {
            subsets.push_back(occ);
            attacks.push_back(ray_walk(s, occ, directions));
            occ = (occ - mask) & mask;
        } while (occ != 0);
        for (;;) {
            const u64 candidate = next() & next() & next();
            if (std::popcount((mask * candidate) >> 56) < 6)
                continue;
            std::vector<Bitboard> slots(subsets.size(), ~Bitboard{0});
            bool fits = true;
            for (std::size_t k = 0; k < subsets.size() && fits; ++k) {
                Bitboard& slot = slots[(subsets[k] * candidate) >> shift];
                fits = slot == ~Bitboard{0} || slot == attacks[k];
                slot = attacks[k];
            }
            if (fits) {
                EXPECT_EQ(t.magic[i], candidate) << i;
                break;
            }
        }
    }
}

TEST_F(TablesTest, MagicsAreThoseOfTheFixedSeedSearch) {
    expect_reference_magics(ATTACKS.bishop, BISHOP_DIRS);
    expect_reference_magics(ATTACKS.rook, ROOK_DIRS);
}

// Every subset of every mask, with random noise on squares outside the mask that the lookup must
// ignore, and then fully random occupancies of mixed density.
TEST_F(TablesTest, SliderLookupsEqualRayWalk) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const Square s = square_at(i);
        for (const bool rook : {false, true}) {
            const Bitboard mask = rook ? ATTACKS.rook.mask[i] : ATTACKS.bishop.mask[i];
            Bitboard occ = 0;
            do {
                const Bitboard full = occ | (rng() & ~mask);
                const Bitboard got = rook ? rook_attacks(s, full) : bishop_attacks(s, full);
                const Bitboard want =
                    rook ? ray_walk(s, full, ROOK_DIRS) : ray_walk(s, full, BISHOP_DIRS);
                ASSERT_EQ(got, want) << "square " << i << (rook ? " rook" : " bishop") << " occ "
                                     << std::hex << full;
                occ = (occ - mask) & mask;
            } while (occ != 0);
        }
        for (int n = 0; n < 2000; ++n) {
            Bitboard occ = rng();
            if (n % 3 == 1)
                occ &= rng();
            if (n % 3 == 2)
                occ &= rng() & rng();
            ASSERT_EQ(bishop_attacks(s, occ), ray_walk(s, occ, BISHOP_DIRS)) << i;
            ASSERT_EQ(rook_attacks(s, occ), ray_walk(s, occ, ROOK_DIRS)) << i;
            ASSERT_EQ(queen_attacks(s, occ),
                      ray_walk(s, occ, BISHOP_DIRS) | ray_walk(s, occ, ROOK_DIRS));
        }
    }
}

TEST_F(TablesTest, BetweenAndLineCases) {
    EXPECT_EQ(between(Square::A1, Square::H8),
              squares({Square::B2, Square::C3, Square::D4, Square::E5, Square::F6, Square::G7}));
    EXPECT_EQ(between(Square::E1, Square::E2), 0u);
    EXPECT_EQ(between(Square::A1, Square::B3), 0u);
    EXPECT_EQ(between(Square::H1, Square::A1),
              squares({Square::B1, Square::C1, Square::D1, Square::E1, Square::F1, Square::G1}));
    EXPECT_EQ(line(Square::A1, Square::C3), 0x8040201008040201u);
    EXPECT_EQ(line(Square::B1, Square::B7), 0x0202020202020202u);
    EXPECT_EQ(line(Square::A1, Square::B3), 0u);
    EXPECT_EQ(line(Square::G2, Square::H1),
              squares({Square::H1, Square::G2, Square::F3, Square::E4, Square::D5, Square::C6,
                       Square::B7, Square::A8}));
}

// between and line for all 4096 pairs, from the direction of b seen from a.
TEST_F(TablesTest, BetweenAndLineAllPairs) {
    for (int a = 0; a < SQUARE_COUNT; ++a) {
        for (int b = 0; b < SQUARE_COUNT; ++b) {
            const Square sa = square_at(a), sb = square_at(b);
            const int df = file_of(sb) - file_of(sa), dr = rank_of(sb) - rank_of(sa);
            Bitboard want_between = 0, want_line = 0;
            if (a != b && (df == 0 || dr == 0 || std::abs(df) == std::abs(dr))) {
                const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
                for (int f = file_of(sa) + sf, r = rank_of(sa) + sr; sq(f, r) != sb;
                     f += sf, r += sr)
                    want_between |= bb(sq(f, r));
                for (int k = -7; k <= 7; ++k) {
                    const int f = file_of(sa) + k * sf, r = rank_of(sa) + k * sr;
                    if (f >= 0 && f < 8 && r >= 0 && r < 8)
                        want_line |= bb(sq(f, r));
                }
            }
            ASSERT_EQ(between(sa, sb), want_between) << a << "-" << b;
            ASSERT_EQ(line(sa, sb), want_line) << a << "-" << b;
        }
    }
}

TEST_F(TablesTest, SquareOffTheBoardIsAnInternalError) {
    try {
        (void)rook_attacks(Square::NONE, 0);
        FAIL() << "no error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.text, "index out of bounds: the len is 64 but the index is 64");
    }
    EXPECT_THROW((void)knight_attacks(Square::NONE), InternalError);
    EXPECT_THROW((void)between(Square::A1, Square::NONE), InternalError);
}

}  // namespace
}  // namespace kestrovane
