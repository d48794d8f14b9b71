#include "tables.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrovane {

AttackTables ATTACKS;

namespace {

struct Direction {
    int file_step;
    int rank_step;
};

constexpr std::array<Direction, 4> BISHOP_DIRECTIONS{{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
constexpr std::array<Direction, 4> ROOK_DIRECTIONS{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

constexpr Bitboard NOT_A = 0xFEFEFEFEFEFEFEFE;
constexpr Bitboard NOT_H = 0x7F7F7F7F7F7F7F7F;
constexpr Bitboard NOT_AB = 0xFCFCFCFCFCFCFCFC;
constexpr Bitboard NOT_GH = 0x3F3F3F3F3F3F3F3F;
constexpr Bitboard RANK_1 = 0xFF;
constexpr Bitboard FILE_A = 0x0101010101010101;

// Marsaglia's xorshift64 with the triple (13, 7, 17).
struct XorShift64 {
    u64 state;
    u64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Fisher-Yates with its own generator, so the magic search's stream of candidates is untouched.
template <class T>
void shuffle(std::vector<T>& items, XorShift64& rng) {
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[rng.next() % i]);
}

// The four rays of s in the given directions, each stopping after the first blocker.
Bitboard walk_rays(Square s, const std::array<Direction, 4>& directions, Bitboard blockers) {
    Bitboard result = 0;
    for (const Direction d : directions) {
        int file = file_of(s) + d.file_step;
        int rank = rank_of(s) + d.rank_step;
        while (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
            const Square t = make_square(file, rank);
            result |= bb(t);
            if (has(blockers, t))
                break;
            file += d.file_step;
            rank += d.rank_step;
        }
    }
    return result;
}

void build_leapers(AttackTables& t) {
    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const Bitboard b = bb(square_at(i));
        const Bitboard white_pawn = ((b & NOT_A) << 7) | ((b & NOT_H) << 9);
        const Bitboard black_pawn = ((b & NOT_A) >> 9) | ((b & NOT_H) >> 7);
        t.pawn[0][i] = white_pawn;
        t.pawn[1][i] = black_pawn;
        t.knight[i] = ((b & NOT_H) << 17) | ((b & NOT_A) << 15) | ((b & NOT_GH) << 10) |
                      ((b & NOT_AB) << 6) | ((b & NOT_A) >> 17) | ((b & NOT_H) >> 15) |
                      ((b & NOT_AB) >> 10) | ((b & NOT_GH) >> 6);
        t.king[i] = white_pawn | (b << 8) | (b >> 8) | ((b & NOT_A) >> 1) | ((b & NOT_H) << 1) |
                    black_pawn;
    }
}

// Finds a magic for every square by a fixed-seed search and fills the slider's attack array.
template <std::size_t Entries>
void build_slider(SliderTable<Entries>& table, const std::array<Direction, 4>& directions) {
    XorShift64 rng{0x2545F4914F6CDD1D};
    struct Subset {
        Bitboard occupancy;
        Bitboard attacks;
    };
    // A trial slot holds the number of the try that last filled it (high bits) and the subset
    // that filled it (low bits). A slot counts as filled only when its try number is the current
    // one, so the table is not cleared between candidates; at four bytes a slot a rook's whole
    // table stays in the first-level cache.
    constexpr u32 SUBSET_BITS = 12;
    constexpr u32 LAST_TRY = (u32{1} << (32 - SUBSET_BITS)) - 1;
    std::vector<Subset> subsets;
    std::vector<u32> trial;
    XorShift64 shuffler{0x9E3779B97F4A7C15};
    std::size_t length = 0;

    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const Square s = square_at(i);
        const Bitboard edges = ((RANK_1 << (8 * rank_of(s))) | 0x00FFFFFFFFFFFF00) &
                               ((FILE_A << file_of(s)) | 0x7E7E7E7E7E7E7E7E);
        const Bitboard mask = walk_rays(s, directions, 0) & edges;
        const int bits = std::popcount(mask);
        const std::size_t n = std::size_t{1} << bits;
        const u32 shift = static_cast<u32>(64 - bits);

        // Carry-rippler enumeration of every subset of the mask.
        subsets.clear();
        Bitboard occ = 0;
        do {
            subsets.push_back({occ, walk_rays(s, directions, occ)});
            occ = (occ - mask) & mask;
        } while (occ != 0);
        // Whether a candidate fits does not depend on the order the subsets are tried in, but a
        // bad candidate's first clash comes sooner in a shuffled order than in enumeration order
        // (about a third of the slot writes), and the search is the bulk of start-up.
        shuffle(subsets, shuffler);

        trial.assign(n, 0);
        u32 try_number = 0;
        // A candidate fails when two subsets with different attack sets share a slot. The subset
        // that reveals a clash moves a quarter of the way forward: some subsets clash under many
        // candidates, and meeting them early ends a bad candidate sooner (about a third fewer
        // instructions for the whole search). Failing or not stays a property of the set.
        const auto fits = [&](u64 candidate) {
            const u32 stamp = try_number << SUBSET_BITS;
            for (u32 k = 0; k < subsets.size(); ++k) {
                u32& slot = trial[(subsets[k].occupancy * candidate) >> shift];
                if ((slot >> SUBSET_BITS) != try_number) {
                    slot = stamp | k;
                } else if (subsets[slot & ((1u << SUBSET_BITS) - 1)].attacks !=
                           subsets[k].attacks) {
                    std::swap(subsets[k], subsets[k * 3 / 4]);
                    return false;
                }
            }
            return true;
        };
        u64 magic;
        for (;;) {
            const u64 candidate = rng.next() & rng.next() & rng.next();
            if (std::popcount((mask * candidate) >> 56) < 6)
                continue;
            if (try_number == LAST_TRY) {
                std::fill(trial.begin(), trial.end(), 0);
                try_number = 0;
            }
            ++try_number;
            if (fits(candidate)) {
                magic = candidate;
                break;
            }
        }

        if (length + n > Entries) [[unlikely]]
            fail_index(Entries, length + n);
        table.magic[i] = magic;
        table.mask[i] = mask;
        table.shift[i] = shift;
        table.offset[i] = length;
        for (std::size_t k = 0; k < n; ++k)
            table.attacks[length + k] = 0;
        for (const Subset& subset : subsets)
            table.attacks[length + ((subset.occupancy * magic) >> shift)] = subset.attacks;
        length += n;
    }
    if (length != Entries) [[unlikely]]
        fail_index(Entries, length);
}

void build_square_pairs(AttackTables& t) {
    for (int a = 0; a < SQUARE_COUNT; ++a) {
        for (int b = 0; b < SQUARE_COUNT; ++b) {
            t.between[a][b] = 0;
            t.line[a][b] = 0;
            if (a == b)
                continue;
            const Square sa = square_at(a), sb = square_at(b);
            for (const auto* directions : {&BISHOP_DIRECTIONS, &ROOK_DIRECTIONS}) {
                const Bitboard rays_a = walk_rays(sa, *directions, 0);
                if (!has(rays_a, sb))
                    continue;
                t.between[a][b] =
                    walk_rays(sa, *directions, bb(sb)) & walk_rays(sb, *directions, bb(sa));
                t.line[a][b] = (rays_a & walk_rays(sb, *directions, 0)) | bb(sa) | bb(sb);
            }
        }
    }
}

}  // namespace

void init_attack_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        build_leapers(ATTACKS);
        build_slider(ATTACKS.bishop, BISHOP_DIRECTIONS);
        build_slider(ATTACKS.rook, ROOK_DIRECTIONS);
        build_square_pairs(ATTACKS);
    });
}

}  // namespace kestrovane
