#include "eval.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "psqt.hpp"
#include "tables.hpp"

namespace kestrovane {

namespace {

using KindTable = std::array<i32, PIECE_KIND_COUNT>;

// Indexed by PieceKind: Pawn, Knight, Bishop, Rook, Queen, King.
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

constexpr Bitboard FILE_A = 0x0101010101010101ULL;

constexpr Bitboard FILE_H = FILE_A << 7;

// The squares one file to the east and to the west of b, nothing wrapping round the board.
constexpr Bitboard east(Bitboard b) { return (b & ~FILE_H) << 1; }
constexpr Bitboard west(Bitboard b) { return (b & ~FILE_A) >> 1; }

// Every square of each file on which b has a square.
constexpr Bitboard file_fill(Bitboard b) {
    b |= b << 8;
    b |= b << 16;
    b |= b << 32;
    b |= b >> 8;
    b |= b >> 16;
    return b | (b >> 32);
}

// The squares strictly ahead of b's squares, on their own files, as colour c's pawns advance.
template <Color C>
constexpr Bitboard front_span(Bitboard b) {
    if constexpr (C == Color::White) {
        b <<= 8;
        b |= b << 8;
        b |= b << 16;
        return b | (b << 32);
    } else {
        b >>= 8;
        b |= b >> 8;
        b |= b >> 16;
        return b | (b >> 32);
    }
}

// One colour's share of the score beyond material and placement, counted in its own favour.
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

// Whole pawn sets at once: each pawn's isolated, doubled and passed terms depend only on which
// files and squares hold pawns, so sets give the same sums as a walk over the pawns.
template <Color Us>
void add_pawn_structure(const Position& pos, Tally& t) {
    const Bitboard ours = pos.of(Us, PieceKind::Pawn);
    const Bitboard theirs = pos.of(~Us, PieceKind::Pawn);

    // No friendly pawn on a neighbouring file.
    const int isolated = std::popcount(ours & ~file_fill(east(ours) | west(ours)));
    t.mg -= ISOLATED_PAWN * isolated;
    t.eg -= ISOLATED_PAWN * isolated;

    // Another friendly pawn ahead or behind on the same file.
    const int doubled =
        std::popcount(ours & (front_span<Color::White>(ours) | front_span<Color::Black>(ours)));
    t.mg -= DOUBLED_PAWN_MG * doubled;
    t.eg -= DOUBLED_PAWN_EG * doubled;

    // No enemy pawn ahead on its own or a neighbouring file: an enemy pawn stops every pawn on
    // its files and on the files beside it that stands behind it, as seen from Us.
    const Bitboard stopped = front_span<~Us>(theirs | east(theirs) | west(theirs));
    for (Bitboard b = ours & ~stopped; b;) {
        const int rr = relative_index<Us>(pop_lowest(b)) >> 3;
        t.mg += PASSED_PAWN_MG[rr];
        t.eg += PASSED_PAWN_EG[rr];
    }
}

template <Color Us>
void add_rook_files(const Position& pos, Tally& t) {
    const Bitboard all_pawns = pos.pieces[idx(PieceKind::Pawn)];
    const Bitboard ours = pos.of(Us, PieceKind::Pawn);
    for (Bitboard b = pos.of(Us, PieceKind::Rook); b;) {
        const Bitboard file = FILE_A << file_of(pop_lowest(b));
        if (!(all_pawns & file))
            t.mg += ROOK_OPEN_FILE;
        else if (!(ours & file))
            t.mg += ROOK_SEMI_OPEN_FILE;
    }
}

template <Color Us>
Tally tally(const Position& pos, Bitboard occ) {
    Tally t;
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
#ifdef KESTROVANE_CHECK_INVARIANTS
    if (pos.psq != compute_psq(pos)) [[unlikely]]
        fail("incremental piece-square sum differs from the board's");
#endif

    // White minus Black; each side's king danger comes from the other side's attack units.
    const i32 mg =
        pos.psq.mg + white.mg - black.mg - king_danger(black.units) + king_danger(white.units);
    const i32 eg = pos.psq.eg + white.eg - black.eg;

    // Blend the stages by the material left; the division truncates toward zero.
    const i32 phase = game_phase(pos);
    const i32 score = (mg * phase + eg * (PHASE_MAX - phase)) / PHASE_MAX;
    return (pos.side_to_move == Color::White ? score : -score) + TEMPO;
}

}  // namespace kestrovane
