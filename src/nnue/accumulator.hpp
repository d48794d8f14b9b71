// The network's accumulators along one search line, and its evaluation from them.
//
// The accumulator of a side is the feature bias plus the columns of the inputs that side sees
// (features.hpp). A move changes at most four inputs per side: the moving piece leaves and lands
// (a pawn lands as its promotion piece), a captured piece leaves, and castling moves two pieces.
// Each push records those changes; the accumulator itself is computed only when the position is
// evaluated, side by side, from the nearest ancestor computed for that side, or from scratch
// where that is cheaper. In a mirrored build a king that crosses between files d and e changes
// every input of its side, which is then computed from scratch.
#pragma once

#include <array>
#include <memory>

#include "nnue/kernels.hpp"
#include "nnue/network.hpp"
#include "position.hpp"
#include "score.hpp"

namespace kestrovane::nnue {

// Both sides' accumulators of one position, by colour: White's, then Black's.
struct alignas(64) Accumulator {
    std::array<std::array<i16, HIDDEN>, COLOR_COUNT> values;
};

// The side to move's score, in centipawns, of the two accumulators of a position with `pieces`
// on the board: any i32 a network gives, the caller bounds it below the mate scores.
i32 evaluate_accumulator(const Accumulator& acc, Color side_to_move, int pieces,
                         const Network& net, const KernelTable& kernels);

// Both accumulators from scratch.
void refresh_accumulator(Accumulator& acc, const Position& pos, const Network& net,
                         const KernelTable& kernels);

// One side's accumulator from scratch.
void refresh_perspective(Accumulator& acc, Color perspective, const Position& pos,
                         const Network& net, const KernelTable& kernels);

// The side to move's score from scratch, with no stack.
i32 evaluate_full(const Position& pos, const Network& net);

// One search thread's accumulators, one entry per ply on the current line: an entry is
// computed lazily (at evaluate) from the nearest computed ancestor by the feature changes each
// move recorded, or refreshed from scratch where that is cheaper. Its storage is allocated
// once, with the stack; pushes, pops and evaluations allocate nothing.
class AccumulatorStack {
public:
    // Room for the root and a move at each ply the search reaches.
    static constexpr int CAPACITY = MAX_PLY + 8;

    AccumulatorStack();

    void reset(const Position& pos, const Network& net);  // the root: full refresh, depth 0
    void push_move(const Position& before, Move m);       // before make_move(before, m)
    void push_null();                                     // before make_null_move
    void pop();                                           // after the matching unmake
    i32 evaluate(const Position& pos);                    // side to move's score, centipawns

    // The current entry's accumulators, computed; for the tests.
    const Accumulator& current(const Position& pos);

    int depth() const { return depth_; }

private:
    // A piece on a square, entering or leaving the board.
    struct PieceSquare {
        Piece piece;
        Square square;
    };

    struct alignas(64) Entry {
        Accumulator acc;
        std::array<PieceSquare, 2> removed;  // what the move into this entry took away
        std::array<PieceSquare, 2> added;    // and what it put down
        u8 removed_count;
        u8 added_count;
        std::array<bool, COLOR_COUNT> computed;  // by colour: its accumulator is up to date
        std::array<bool, COLOR_COUNT> mirror;    // by colour: it sees the board mirrored
    };

    // A new entry on top, seeing the board as the one below it does.
    Entry& push();
    // Computes side `perspective` of entry `at` from entry `from` below it, computed for that
    // side and seeing the board alike, entry by entry.
    void update_from(Color perspective, int from, int at);

    std::unique_ptr<Entry[]> entries_;
    int depth_ = 0;
    const Network* net_ = nullptr;
    const KernelTable* kernels_ = nullptr;
};

}  // namespace kestrovane::nnue
