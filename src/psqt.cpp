/*
 * Builds, at compile time, one table that gives each piece on each square its middle-game and
 * end-game worth, and sums that table over a board. The raw numbers are kept from White's side
 * only; build_psq adds material to placement and derives Black's half by mirroring the rank and
 * negating. The finished PSQ is what psq_value reads, both here in compute_psq and wherever a sum
 * is adjusted piece by piece. A changed number therefore reaches both colours and both ways of
 * forming the sum.
 */
#include "psqt.hpp"

namespace kestrovane {

namespace {

using SquareTable = std::array<i32, SQUARE_COUNT>;
using KindTable = std::array<i32, PIECE_KIND_COUNT>;

// Indexed by PieceKind: Pawn, Knight, Bishop, Rook, Queen, King.
constexpr KindTable MG_MATERIAL{82, 337, 365, 477, 1025, 0};
// Pawns and rooks gain towards the end game (82 to 94, 477 to 512) while knights, bishops and
// queens lose. The king is 0 in both stages, so only its placement counts.
constexpr KindTable EG_MATERIAL{94, 281, 297, 512, 936, 0};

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

// Must keep the layout of MG_PST, since build_psq reads both with the same k and s. The king shows
// why two stages are needed: on g1 (entry 6) it has 24 in the middle game and -24 here, on e4
// (entry 28) -46 there and 27 here.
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

// Material folded into the placement values, each colour's sign and mirror applied, so that a
// piece costs one lookup for both stages.
constexpr PsqTable build_psq() {
    // The braces zero the whole table, and the loops fill only rows that make_piece yields, so the
    // rows that name no piece stay at zero.
    PsqTable table{};
    // k is both the row of the four source tables and, once cast, the PieceKind, so those tables
    // have to follow the enum's order.
    for (int k = 0; k < PIECE_KIND_COUNT; ++k) {
        for (int s = 0; s < SQUARE_COUNT; ++s) {
            // A knight on d4 (s = 27) gets 337 + 13 = 350 for the middle game and 281 + 25 = 306
            // for the end game.
            const PhaseScore white{MG_MATERIAL[k] + MG_PST[k][s], EG_MATERIAL[k] + EG_PST[k][s]};
            // Uses the same cast to u8 as psq_value, so a value is written to the row from which
            // it is later read.
            const auto row = [k](Color c) { return static_cast<u8>(make_piece(c, PieceKind(k))); };
            // The knight's {350, 306} on d4 also becomes {-350, -306} for a Black knight on d5, as
            // 27 ^ 56 = 35. The XOR maps the 64 squares one to one, so no Black entry is missed or
            // written twice.
            table[row(Color::White)][s] = white;
            // A Black piece on s reads White's entry for s ^ 56, the same file with the rank
            // mirrored.
            table[row(Color::Black)][s ^ 56] = {-white.mg, -white.eg};
        }
    }
    return table;
}

}  // namespace

// constinit makes the build fail if the table cannot be computed at compile time, so static
// initialisers in other source files can read it whatever order they run in. The extern
// declaration in the header gives this const object external linkage.
constinit const PsqTable PSQ = build_psq();

// Reads only pos.board, neither the bitboards nor pos.psq, which makes it an independent check on
// the incremental sum. Integer addition is exact, so the two can be compared with ==. From the
// usual starting position, whose sum is zero by symmetry, moving the e2 pawn to e4 gives {99 - 67,
// 87 - 107} = {32, -20}.
PhaseScore compute_psq(const Position& pos) {
    // Starts at zero through PhaseScore's member initialisers, which is also the result for an
    // empty board.
    PhaseScore sum;
    for (int s = 0; s < SQUARE_COUNT; ++s)
        if (pos.board[s] != NO_PIECE)
            sum += psq_value(pos.board[s], square_at(s));
    // Positive favours White whoever is to move, so a score from the mover's point of view needs
    // its sign changed when Black moves.
    return sum;
}

}  // namespace kestrovane
