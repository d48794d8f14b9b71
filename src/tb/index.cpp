#include "tb/index.hpp"

#include <algorithm>
#include <utility>

#include "error.hpp"

namespace kestrovane::tb {

namespace {

constexpr int sq_file(int s) { return s & 7; }
constexpr int sq_rank(int s) { return s >> 3; }
// Above the a1-h8 diagonal: positive; on it: zero.
constexpr int off_diagonal(int s) { return sq_rank(s) - sq_file(s); }
constexpr u8 flip_diagonal(int s) { return static_cast<u8>(((s >> 3) | (s << 3)) & 63); }
constexpr int folded_file(int s) { return std::min(sq_file(s), 7 - sq_file(s)); }

// The placements of the leading group of a pawnless table: three unique pieces, or two kings.
constexpr u64 THREE_PIECE_PLACEMENTS = 31332;
constexpr u64 KING_PAIR_PLACEMENTS = 462;

// A square folded into the a1-d1-d4 triangle: b1 c1 d1 c2 d2 d3 are 0 to 5, then the diagonal
// a1 b2 c3 d4 6 to 9, so that placements off the diagonal, which need no further fold, come first.
constexpr std::array<u8, 64> TRIANGLE = [] {
    std::array<u8, 64> t{};
    for (int s = 0; s < 64; ++s) {
        int f = folded_file(s), r = std::min(sq_rank(s), 7 - sq_rank(s));
        if (r > f) std::swap(f, r);
        t[s] = static_cast<u8>(r == f ? 6 + r : r == 0 ? f - 1 : r == 1 ? f + 1 : 5);
    }
    return t;
}();

// The squares below the a1-h8 diagonal numbered 0 to 27 in board order, each square above it
// numbered as its mirror image, the diagonal 28 to 35.
constexpr std::array<u8, 64> LOWER = [] {
    std::array<u8, 64> t{};
    u8 code = 0;
    for (int s = 0; s < 64; ++s)
        if (off_diagonal(s) < 0) t[s] = code++;
    for (int s = 0; s < 64; ++s) {
        if (off_diagonal(s) > 0) t[s] = t[flip_diagonal(s)];
        if (off_diagonal(s) == 0) t[s] = static_cast<u8>(28 + sq_rank(s));
    }
    return t;
}();

// Squares of the a1-h8 diagonal 0 to 7, of the h1-a8 diagonal 8 to 15.
constexpr std::array<u8, 64> DIAGONAL = [] {
    std::array<u8, 64> t{};
    for (int s = 0; s < 64; ++s) {
        if (off_diagonal(s) == 0) t[s] = static_cast<u8>(sq_rank(s));
        if (sq_file(s) + sq_rank(s) == 7) t[s] = static_cast<u8>(8 + sq_rank(s));
    }
    return t;
}();

// A pawn square (ranks 2 to 7, files folded to a-d) numbered file by file: a2 a3 ... a7 b2 ...
constexpr std::array<u8, 64> FLAP = [] {
    std::array<u8, 64> t{};
    for (int s = 8; s < 56; ++s) t[s] = static_cast<u8>(sq_rank(s) - 1 + 6 * folded_file(s));
    return t;
}();

// Pawn squares numbered from the centre files and the seventh rank outwards, the d file before
// the e file: the order in which the leading pawns are numbered.
constexpr std::array<u8, 64> PAWN_TWIST = [] {
    std::array<u8, 64> t{};
    for (int s = 8; s < 56; ++s)
        t[s] = static_cast<u8>(12 * (3 - folded_file(s)) + 2 * (6 - sq_rank(s)) +
                               (sq_file(s) <= 3 ? 1 : 0));
    return t;
}();

constexpr std::array<std::array<u64, 65>, MAX_TABLE_PIECES + 1> BINOMIAL = [] {
    std::array<std::array<u64, 65>, MAX_TABLE_PIECES + 1> t{};
    for (int n = 0; n <= 64; ++n) {
        t[0][n] = 1;
        for (int k = 1; k <= MAX_TABLE_PIECES; ++k)
            t[k][n] = n == 0 ? 0 : t[k - 1][n - 1] + t[k][n - 1];
    }
    return t;
}();
static_assert(BINOMIAL[3][64] == 41664 && BINOMIAL[2][5] == 10);

u64 binomial(int n, int k) { return n < 0 ? 0 : BINOMIAL[k][n]; }

// The squares of the a1-d1-d4 triangle in the order of their TRIANGLE number.
constexpr std::array<u8, 10> TRIANGLE_SQUARES = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};

// The 462 legal placements of two kings, the first in the triangle: when it is on the
// diagonal, the second is not above it, and placements with both on the diagonal come last.
// -1 for a placement that cannot occur.
constexpr std::array<std::array<i16, 64>, 10> KING_PAIRS = [] {
    std::array<std::array<i16, 64>, 10> t{};
    for (auto& row : t) row.fill(-1);
    i16 code = 0;
    for (int both_on_diagonal = 0; both_on_diagonal < 2; ++both_on_diagonal)
        for (int i = 0; i < 10; ++i) {
            const int first = TRIANGLE_SQUARES[i];
            for (int second = 0; second < 64; ++second) {
                const int files = sq_file(first) - sq_file(second);
                const int ranks = sq_rank(first) - sq_rank(second);
                const bool touching = files >= -1 && files <= 1 && ranks >= -1 && ranks <= 1;
                if (touching || (off_diagonal(first) == 0 && off_diagonal(second) > 0)) continue;
                const bool both = off_diagonal(first) == 0 && off_diagonal(second) == 0;
                if (both == (both_on_diagonal == 1)) t[i][second] = code++;
            }
        }
    return t;
}();
static_assert(KING_PAIRS[0][3] == 0 && KING_PAIRS[6][2] == 339 && KING_PAIRS[6][18] == 441 &&
              KING_PAIRS[9][63] == 461);

// Numbers of the leading pawns' placements: PAWN_INDEX[k - 1][j] is where the placements of k
// leading pawns whose first stands on FLAP square j start, within that file's sub-table of
// PAWN_PLACEMENTS[k - 1][file] placements.
struct PawnNumbering {
    std::array<std::array<u64, 24>, 5> index{};
    std::array<std::array<u64, 4>, 5> placements{};
};
constexpr PawnNumbering PAWN_NUMBERING = [] {
    PawnNumbering t;
    for (int k = 0; k < 5; ++k)
        for (int file = 0; file < 4; ++file) {
            u64 count = 0;
            for (int j = 6 * file; j < 6 * file + 6; ++j) {
                t.index[k][j] = count;
                const int square = 8 * (j % 6 + 1) + j / 6;
                count += k == 0 ? 1 : BINOMIAL[k][PAWN_TWIST[square]];
            }
            t.placements[k][file] = count;
        }
    return t;
}();

// Splits the pieces after the first `start` into groups of equal neighbours.
void set_groups(Encoding& e, int start) {
    for (int i = start; i < e.count;) {
        int j = i;
        while (j < e.count && e.pieces[j] == e.pieces[i]) ++j;
        e.group[i] = static_cast<u8>(j - i);
        i = j;
    }
}

// Sorts sq[begin, end) ascending, by `before`; a table has at most seven pieces.
template <class Before>
void sort_squares(Squares& sq, int begin, int end, Before before) {
    end = std::min(end, MAX_TABLE_PIECES);
    for (int i = begin + 1; i < end; ++i)
        for (int j = i; j > begin && before(sq[j], sq[j - 1]); --j) std::swap(sq[j], sq[j - 1]);
}

// Numbers each later group of equal pieces as a subset of the squares the earlier pieces leave.
u64 encode_groups(const Encoding& e, Squares& sq, int i, int lowest_square) {
    u64 index = 0;
    while (i < e.count) {
        const int size = e.group[i];
        sort_squares(sq, i, i + size, [](u8 a, u8 b) { return a < b; });
        u64 subset = 0;
        for (int m = i; m < i + size; ++m) {
            int below = 0;
            for (int l = 0; l < i; ++l) below += sq[l] < sq[m];
            subset += binomial(sq[m] - below - lowest_square, m - i + 1);
        }
        index += subset * e.factor[i];
        i += size;
        lowest_square = 0;
    }
    return index;
}

void flip_all(Squares& sq, int count, u8 mask) {
    for (int i = 0; i < count; ++i) sq[i] ^= mask;
}

}  // namespace

u64 setup_piece_encoding(Encoding& e, int order) {
    e.group.fill(0);
    e.group[0] = e.kings_lead ? 2 : 3;
    set_groups(e, e.group[0]);
    const u64 lead = e.kings_lead ? KING_PAIR_PLACEMENTS : THREE_PIECE_PLACEMENTS;
    u64 size = 1;
    int free_squares = 64 - e.group[0];
    bool placed = false;
    for (int i = e.group[0], k = 0; i < e.count || k == order; ++k) {
        if (k == order) {
            e.factor[0] = size;
            size *= lead;
            placed = true;
        } else {
            e.factor[i] = size;
            size *= binomial(free_squares, e.group[i]);
            free_squares -= e.group[i];
            i += e.group[i];
        }
    }
    return placed ? size : 0;
}

u64 setup_pawn_encoding(Encoding& e, int order, int other_order, int file) {
    e.group.fill(0);
    e.group[0] = static_cast<u8>(e.leading_pawns);
    if (e.other_pawns > 0) e.group[e.leading_pawns] = static_cast<u8>(e.other_pawns);
    set_groups(e, e.leading_pawns + e.other_pawns);
    u64 size = 1;
    int i = e.leading_pawns + e.other_pawns;
    int free_squares = 64 - i;
    int placed = 0;
    for (int k = 0; i < e.count || k == order || k == other_order; ++k) {
        if (k == order) {
            e.factor[0] = size;
            size *= PAWN_NUMBERING.placements[e.leading_pawns - 1][file];
            ++placed;
        } else if (k == other_order) {
            e.factor[e.leading_pawns] = size;
            size *= binomial(48 - e.leading_pawns, e.other_pawns);
            ++placed;
        } else {
            e.factor[i] = size;
            size *= binomial(free_squares, e.group[i]);
            free_squares -= e.group[i];
            i += e.group[i];
        }
    }
    return placed == (e.other_pawns > 0 ? 2 : 1) ? size : 0;
}

int leading_pawn_file(Squares& sq, int leading_pawns) {
    for (int i = 1; i < leading_pawns; ++i)
        if (FLAP[sq[0]] > FLAP[sq[i]]) std::swap(sq[0], sq[i]);
    return folded_file(sq[0]);
}

u64 encode_pieces(const Encoding& e, Squares& sq) {
    // Step 1: fold the first piece to the a1-d1-d4 triangle; the first of the leading group
    // off the diagonal decides whether to mirror at the diagonal.
    if (sq[0] & 4) flip_all(sq, e.count, 0x07);
    if (sq[0] & 0x20) flip_all(sq, e.count, 0x38);
    int first_off = 0;
    while (first_off < e.count - 1 && off_diagonal(sq[first_off]) == 0) ++first_off;
    if (first_off < e.group[0] && off_diagonal(sq[first_off]) > 0)
        for (int i = 0; i < e.count; ++i) sq[i] = flip_diagonal(sq[i]);

    // Step 2: the leading group's number.
    u64 index = 0;
    if (e.kings_lead) {
        const i16 pair = KING_PAIRS[TRIANGLE[sq[0]]][sq[1]];
        if (pair < 0) fail("touching kings in a tablebase probe");
        index = static_cast<u64>(pair);
    } else {
        const int i = sq[1] > sq[0];
        const int j = (sq[2] > sq[0]) + (sq[2] > sq[1]);
        if (off_diagonal(sq[0]) != 0)
            index = TRIANGLE[sq[0]] * 63 * 62 + (sq[1] - i) * 62 + (sq[2] - j);
        else if (off_diagonal(sq[1]) != 0)
            index = 6 * 63 * 62 + DIAGONAL[sq[0]] * 28 * 62 + LOWER[sq[1]] * 62 + sq[2] - j;
        else if (off_diagonal(sq[2]) != 0)
            index = 6 * 63 * 62 + 4 * 28 * 62 + DIAGONAL[sq[0]] * 7 * 28 +
                    (DIAGONAL[sq[1]] - i) * 28 + LOWER[sq[2]];
        else
            index = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + DIAGONAL[sq[0]] * 7 * 6 +
                    (DIAGONAL[sq[1]] - i) * 6 + (DIAGONAL[sq[2]] - j);
    }
    return index * e.factor[0] + encode_groups(e, sq, e.group[0], 0);
}

u64 encode_pawns(const Encoding& e, Squares& sq) {
    // Step 1: the first leading pawn on files a-d; the others in descending twist order.
    if (sq[0] & 4) flip_all(sq, e.count, 0x07);
    sort_squares(sq, 1, e.leading_pawns, [](u8 a, u8 b) { return PAWN_TWIST[a] > PAWN_TWIST[b]; });

    // Step 2: the leading pawns' number.
    const int t = e.leading_pawns - 1;
    u64 index = PAWN_NUMBERING.index[t][FLAP[sq[0]]];
    for (int i = t; i > 0; --i) index += binomial(PAWN_TWIST[sq[i]], t - i + 1);
    index *= e.factor[0];

    // Step 3: the other colour's pawns on the pawn squares left, then the pieces.
    int i = e.leading_pawns;
    if (e.other_pawns > 0) {
        Encoding pawns_only = e;
        pawns_only.count = i + e.other_pawns;
        index += encode_groups(pawns_only, sq, i, 8);
        i += e.other_pawns;
    }
    return index + encode_groups(e, sq, i, 0);
}

}  // namespace kestrovane::tb
