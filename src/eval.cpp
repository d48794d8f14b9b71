#include "eval.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "tables.hpp"

namespace kestrovane {

namespace {

using SquareTable = std::array<i32, SQUARE_COUNT>;
using KindTable = std::array<i32, PIECE_KIND_COUNT>;

// Indexed by PieceKind: Pawn, Knight, Bishop, Rook, Queen, King.
constexpr KindTable MG_MATERIAL{82, 337, 365, 477, 1025, 0};
constexpr KindTable EG_MATERIAL{94, 281, 297, 512, 936, 0};
constexpr KindTable KING_ATTACK_WEIGHT{0, 2, 2, 3, 5, 0};

// Indexed by the pawn's rank counted from its own side; no pawn stands on the first or last.
constexpr std::array<i32, 8> PASSED_PAWN_MG{0, 5, 10, 15, 30, 55, 90, 0};
constexpr std::array<i32, 8> PASSED_PAWN_EG{0, 10, 18, 30, 55, 95, 160, 0};

constexpr i32 MOBILITY_WEIGHT = 2;
constexpr i32 BISHOP_PAIR = 25;
constexpr i32 ISOLATED_PAWN = 12;
constexpr i32 DOUBLED_PAWN_MG = 5;
constexpr i32 DOUBLED_PAWN_EG = 10;
constexpr i32 ROOK_OPEN_FILE = 22;
constexpr i32 ROOK_SEMI_OPEN_FILE = 10;
constexpr i32 KING_DANGER_CAP = 40;
constexpr i32 PHASE_MAX = 24;
constexpr i32 TEMPO = 14;

// Piece-square values seen from White: entry 0 is a1, entry 63 is h8, one row per rank from
// rank 1 up. A Black piece on s reads entry s ^ 56, the same file with the rank mirrored.
// clang-format off
constexpr std::array<SquareTable, PIECE_KIND_COUNT> MG_PST{
    // Pawn
    SquareTable{
           0,    0,    0,    0,    0,    0,    0,    0,
         -35,   -1,  -20,  -23,  -15,   24,   38,  -22,
         -26,   -4,   -4,  -10,    3,    3,   33,  -12,
         -27,   -2,   -5,   12,   17,    6,   10,  -25,
         -14,   13,    6,   21,   23,   12,   17,  -23,
          -6,    7,   26,   31,   65,   56,   25,  -20,
          98,  134,   61,   95,   68,  126,   34,  -11,
           0,    0,    0,    0,    0,    0,    0,    0
    },
    // Knight
    SquareTable{
        -105,  -21,  -58,  -33,  -17,  -28,  -19,  -23,
         -29,  -53,  -12,   -3,   -1,   18,  -14,  -19,
         -23,   -9,   12,   10,   19,   17,   25,  -16,
         -13,    4,   16,   13,   28,   19,   21,   -8,
          -9,   17,   19,   53,   37,   69,   18,   22,
         -47,   60,   37,   65,   84,  129,   73,   44,
         -73,  -41,   72,   36,   23,   62,    7,  -17,
        -167,  -89,  -34,  -49,   61,  -97,  -15, -107
    },
    // Bishop
    SquareTable{
         -33,   -3,  -14,  -21,  -13,  -12,  -39,  -21,
           4,   15,   16,    0,    7,   21,   33,    1,
           0,   15,   15,   15,   14,   27,   18,   10,
          -6,   13,   13,   26,   34,   12,   10,    4,
          -4,    5,   19,   50,   37,   37,    7,   -2,
         -16,   37,   43,   40,   35,   50,   37,   -2,
         -26,   16,  -18,  -13,   30,   59,   18,  -47,
         -29,    4,  -82,  -37,  -25,  -42,    7,   -8
    },
    // Rook
    SquareTable{
         -19,  -13,    1,   17,   16,    7,  -37,  -26,
         -44,  -16,  -20,   -9,   -1,   11,   -6,  -71,
         -45,  -25,  -16,  -17,    3,    0,   -5,  -33,
         -36,  -26,  -12,   -1,    9,   -7,    6,  -23,
         -24,  -11,    7,   26,   24,   35,   -8,  -20,
          -5,   19,   26,   36,   17,   45,   61,   16,
          27,   32,   58,   62,   80,   67,   26,   44,
          32,   42,   32,   51,   63,    9,   31,   43
    },
    // Queen
    SquareTable{
          -1,  -18,   -9,   10,  -15,  -25,  -31,  -50,
         -35,   -8,   11,    2,    8,   15,   -3,    1,
         -14,    2,  -11,   -2,   -5,    2,   14,    5,
          -9,  -26,   -9,  -10,   -2,   -4,    3,   -3,
         -27,  -27,  -16,  -16,   -1,   17,   -2,    1,
         -13,  -17,    7,    8,   29,   56,   47,   57,
         -24,  -39,   -5,    1,  -16,   57,   28,   54,
         -28,    0,   29,   12,   59,   44,   43,   45
    },
    // King
    SquareTable{
         -15,   36,   12,  -54,    8,  -28,   24,   14,
           1,    7,   -8,  -64,  -43,  -16,    9,    8,
         -14,  -14,  -22,  -46,  -44,  -30,  -15,  -27,
         -49,   -1,  -27,  -39,  -46,  -44,  -33,  -51,
         -17,  -20,  -12,  -27,  -30,  -25,  -14,  -36,
          -9,   24,    2,  -16,  -20,    6,   22,  -22,
          29,   -1,  -20,   -7,   -8,   -4,  -38,  -29,
         -65,   23,   16,  -15,  -56,  -34,    2,   13
    }
};

constexpr std::array<SquareTable, PIECE_KIND_COUNT> EG_PST{
    // Pawn
    SquareTable{
           0,    0,    0,    0,    0,    0,    0,    0,
          13,    8,    8,   10,   13,    0,    2,   -7,
           4,    7,   -6,    1,    0,   -5,   -1,   -8,
          13,    9,   -3,   -7,   -7,   -8,    3,   -1,
          32,   24,   13,    5,   -2,    4,   17,   17,
          94,  100,   85,   67,   56,   53,   82,   84,
         178,  173,  158,  134,  147,  132,  165,  187,
           0,    0,    0,    0,    0,    0,    0,    0
    },
    // Knight
    SquareTable{
         -29,  -51,  -23,  -15,  -22,  -18,  -50,  -64,
         -42,  -20,  -10,   -5,   -2,  -20,  -23,  -44,
         -23,   -3,   -1,   15,   10,   -3,  -20,  -22,
         -18,   -6,   16,   25,   16,   17,    4,  -18,
         -17,    3,   22,   22,   22,   11,    8,  -18,
         -24,  -20,   10,    9,   -1,   -9,  -19,  -41,
         -25,   -8,  -25,   -2,   -9,  -25,  -24,  -52,
         -58,  -38,  -13,  -28,  -31,  -27,  -63,  -99
    },
    // Bishop
    SquareTable{
         -23,   -9,  -23,   -5,   -9,  -16,   -5,  -17,
         -14,  -18,   -7,   -1,    4,   -9,  -15,  -27,
         -12,   -3,    8,   10,   13,    3,   -7,  -15,
          -6,    3,   13,   19,    7,   10,   -3,   -9,
          -3,    9,   12,    9,   14,   10,    3,    2,
           2,   -8,    0,   -1,   -2,    6,    0,    4,
          -8,   -4,    7,  -12,   -3,  -13,   -4,  -14,
         -14,  -21,  -11,   -8,   -7,   -9,  -17,  -24
    },
    // Rook
    SquareTable{
          -9,    2,    3,   -1,   -5,  -13,    4,  -20,
          -6,   -6,    0,    2,   -9,   -9,  -11,   -3,
          -4,    0,   -5,   -1,   -7,  -12,   -8,  -16,
           3,    5,    8,    4,   -5,   -6,   -8,  -11,
           4,    3,   13,    1,    2,    1,   -1,    2,
           7,    7,    7,    5,    4,   -3,   -5,   -3,
          11,   13,   13,   11,   -3,    3,    8,    3,
          13,   10,   18,   15,   12,   12,    8,    5
    },
    // Queen
    SquareTable{
         -33,  -28,  -22,  -43,   -5,  -32,  -20,  -41,
         -22,  -23,  -30,  -16,  -16,  -23,  -36,  -32,
         -16,  -27,   15,    6,    9,   17,   10,    5,
         -18,   28,   19,   47,   31,   34,   39,   23,
           3,   22,   24,   45,   57,   40,   57,   36,
         -20,    6,    9,   49,   47,   35,   19,    9,
         -17,   20,   32,   41,   58,   25,   30,    0,
          -9,   22,   22,   27,   27,   19,   10,   20
    },
    // King
    SquareTable{
         -53,  -34,  -21,  -11,  -28,  -14,  -24,  -43,
         -27,  -11,    4,   13,   14,    4,   -5,  -17,
         -19,   -3,   11,   21,   23,   16,    7,   -9,
         -18,   -4,   21,   24,   27,   23,    9,  -11,
          -8,   22,   24,   27,   26,   33,   26,    3,
          10,   17,   23,   15,   20,   45,   44,   13,
         -12,   17,   14,   17,   17,   38,   23,   11,
         -74,  -35,  -18,  -18,  -11,   15,    4,  -17
    }
};
// clang-format on

// Material folded into the piece-square values, so that each piece costs one lookup per stage.
constexpr std::array<SquareTable, PIECE_KIND_COUNT> with_material(
    const std::array<SquareTable, PIECE_KIND_COUNT>& pst, const KindTable& material) {
    std::array<SquareTable, PIECE_KIND_COUNT> out{};
    for (int k = 0; k < PIECE_KIND_COUNT; ++k)
        for (int s = 0; s < SQUARE_COUNT; ++s)
            out[k][s] = material[k] + pst[k][s];
    return out;
}
constexpr auto MG_VALUE = with_material(MG_PST, MG_MATERIAL);
constexpr auto EG_VALUE = with_material(EG_PST, EG_MATERIAL);

constexpr Bitboard FILE_A = 0x0101010101010101ULL;

constexpr std::array<Bitboard, 8> FILES = [] {
    std::array<Bitboard, 8> files{};
    for (int f = 0; f < 8; ++f)
        files[f] = FILE_A << f;
    return files;
}();

// The files beside file f; a file off the board is empty.
constexpr std::array<Bitboard, 8> ADJACENT_FILES = [] {
    std::array<Bitboard, 8> adjacent{};
    for (int f = 0; f < 8; ++f)
        adjacent[f] = (f > 0 ? FILES[f - 1] : 0) | (f < 7 ? FILES[f + 1] : 0);
    return adjacent;
}();

// The squares that must hold no enemy pawn for a pawn of colour c on s to be passed: its own and
// the neighbouring files, on every rank ahead of it.
constexpr std::array<std::array<Bitboard, SQUARE_COUNT>, COLOR_COUNT> PASSED_SPAN = [] {
    std::array<std::array<Bitboard, SQUARE_COUNT>, COLOR_COUNT> span{};
    for (int s = 0; s < SQUARE_COUNT; ++s) {
        const int file = s & 7;
        const int rank = s >> 3;
        const Bitboard files = FILES[file] | ADJACENT_FILES[file];
        for (int r = 0; r < 8; ++r) {
            const Bitboard rank_squares = Bitboard{0xFF} << (8 * r);
            if (r > rank)
                span[idx(Color::White)][s] |= files & rank_squares;
            if (r < rank)
                span[idx(Color::Black)][s] |= files & rank_squares;
        }
    }
    return span;
}();

// One colour's share of the score, counted in its own favour.
struct Tally {
    i32 mg = 0;
    i32 eg = 0;
    // Attack units this colour's pieces aim at the enemy king zone.
    i32 units = 0;
};

template <Color Us>
constexpr int relative_index(Square s) {
    return Us == Color::White ? idx(s) : idx(s) ^ 56;
}

template <Color Us>
void add_material_and_placement(const Position& pos, Tally& t) {
    for (int k = 0; k < PIECE_KIND_COUNT; ++k) {
        for (Bitboard b = pos.of(Us, PieceKind(k)); b;) {
            const int i = relative_index<Us>(pop_lowest(b));
            t.mg += MG_VALUE[k][i];
            t.eg += EG_VALUE[k][i];
        }
    }
}

template <PieceKind Kind>
Bitboard attacks_from(Square s, Bitboard occ) {
    if constexpr (Kind == PieceKind::Knight)
        return knight_attacks(s);
    else if constexpr (Kind == PieceKind::Bishop)
        return bishop_attacks(s, occ);
    else if constexpr (Kind == PieceKind::Rook)
        return rook_attacks(s, occ);
    else
        return queen_attacks(s, occ);
}

// Mobility and the pressure on the enemy king zone of one piece kind.
template <Color Us, PieceKind Kind>
void add_kind_activity(const Position& pos, Bitboard occ, Bitboard zone, Tally& t) {
    const Bitboard own = pos.colors[idx(Us)];
    for (Bitboard b = pos.of(Us, Kind); b;) {
        const Bitboard att = attacks_from<Kind>(pop_lowest(b), occ) & ~own;
        t.mg += MOBILITY_WEIGHT * std::popcount(att);
        t.units += KING_ATTACK_WEIGHT[idx(Kind)] * std::popcount(att & zone);
    }
}

template <Color Us>
void add_piece_activity(const Position& pos, Bitboard occ, Tally& t) {
    const Square their_king = pos.king_square(~Us);
    const Bitboard zone = king_attacks(their_king) | bb(their_king);
    add_kind_activity<Us, PieceKind::Knight>(pos, occ, zone, t);
    add_kind_activity<Us, PieceKind::Bishop>(pos, occ, zone, t);
    add_kind_activity<Us, PieceKind::Rook>(pos, occ, zone, t);
    add_kind_activity<Us, PieceKind::Queen>(pos, occ, zone, t);
}

template <Color Us>
void add_bishop_pair(const Position& pos, Tally& t) {
    if (more_than_one(pos.of(Us, PieceKind::Bishop))) {
        t.mg += BISHOP_PAIR;
        t.eg += BISHOP_PAIR;
    }
}

template <Color Us>
void add_pawn_structure(const Position& pos, Tally& t) {
    const Bitboard ours = pos.of(Us, PieceKind::Pawn);
    const Bitboard theirs = pos.of(~Us, PieceKind::Pawn);
    for (Bitboard b = ours; b;) {
        const Square s = pop_lowest(b);
        const int file = file_of(s);
        if (!(ours & ADJACENT_FILES[file])) {
            t.mg -= ISOLATED_PAWN;
            t.eg -= ISOLATED_PAWN;
        }
        if (more_than_one(ours & FILES[file])) {
            t.mg -= DOUBLED_PAWN_MG;
            t.eg -= DOUBLED_PAWN_EG;
        }
        if (!(theirs & PASSED_SPAN[idx(Us)][idx(s)])) {
            const int rr = relative_index<Us>(s) >> 3;
            t.mg += PASSED_PAWN_MG[rr];
            t.eg += PASSED_PAWN_EG[rr];
        }
    }
}

template <Color Us>
void add_rook_files(const Position& pos, Tally& t) {
    const Bitboard all_pawns = pos.pieces[idx(PieceKind::Pawn)];
    const Bitboard ours = pos.of(Us, PieceKind::Pawn);
    for (Bitboard b = pos.of(Us, PieceKind::Rook); b;) {
        const Bitboard file = FILES[file_of(pop_lowest(b))];
        if (!(all_pawns & file))
            t.mg += ROOK_OPEN_FILE;
        else if (!(ours & file))
            t.mg += ROOK_SEMI_OPEN_FILE;
    }
}

template <Color Us>
Tally tally(const Position& pos, Bitboard occ) {
    Tally t;
    add_material_and_placement<Us>(pos, t);
    add_piece_activity<Us>(pos, occ, t);
    add_bishop_pair<Us>(pos, t);
    add_pawn_structure<Us>(pos, t);
    add_rook_files<Us>(pos, t);
    return t;
}

// 24 with all minor and major pieces of the opening on the board, 0 with none; promotions do
// not lift it past 24.
i32 game_phase(const Position& pos) {
    const auto count = [&](PieceKind k) { return std::popcount(pos.pieces[idx(k)]); };
    const i32 phase = count(PieceKind::Knight) + count(PieceKind::Bishop) +
                      2 * count(PieceKind::Rook) + 4 * count(PieceKind::Queen);
    return std::min(phase, PHASE_MAX);
}

// Grows with the square of the attack units, up to the cap.
constexpr i32 king_danger(i32 units) {
    const i32 m = std::min(units, KING_DANGER_CAP);
    return m * m * 3 / 8;
}

}  // namespace

i32 evaluate(const Position& pos) {
    const Bitboard occ = pos.occupied();
    const Tally white = tally<Color::White>(pos, occ);
    const Tally black = tally<Color::Black>(pos, occ);

    // White minus Black; each side's king danger comes from the other side's attack units.
    const i32 mg = white.mg - black.mg - king_danger(black.units) + king_danger(white.units);
    const i32 eg = white.eg - black.eg;

    // Blend the stages by the material left; the division truncates toward zero.
    const i32 phase = game_phase(pos);
    const i32 score = (mg * phase + eg * (PHASE_MAX - phase)) / PHASE_MAX;
    return (pos.side_to_move == Color::White ? score : -score) + TEMPO;
}

}  // namespace kestrovane
