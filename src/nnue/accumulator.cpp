/*
 * Evaluates positions with a network whose first layer is a sum of columns, one per piece on the
 * board, held separately for White's and Black's view. A full refresh builds a view from the bias
 * and the pieces. The stack avoids that work: a push merely records which pieces a move removes
 * and adds, and the sums are computed when a score is asked for, by replaying the records from an
 * earlier computed entry or by refreshing if that is no dearer. The stack must be reset before
 * use, and its pushes and pops must follow the moves made and taken back on the position.
 */
#include "nnue/accumulator.hpp"

#include <bit>

#include "error.hpp"

namespace kestrovane::nnue {

namespace {

// The score of the output sum: (sum / QA + output_bias) * SCALE / (QA * QB), in i64. With
// |sum| <= 2 * HIDDEN * QA^2 * 127 and any i32 bias, every step fits, and so does the result
// an i32.
inline constexpr i64 LARGEST_SUM = i64{2} * HIDDEN * QA * QA * OUTPUT_WEIGHT_LIMIT;
static_assert((LARGEST_SUM / QA + (i64{1} << 31)) * SCALE / (QA * QB) < (i64{1} << 31));

i32 score_of(i64 sum, i32 output_bias) {
    // The bias is added after the first division because it is already on the QA * QB scale. Both
    // divisions truncate towards zero.
    return static_cast<i32>((sum / QA + output_bias) * SCALE / (QA * QB));
}

}  // namespace

i32 evaluate_accumulator(const Accumulator& acc, Color side_to_move, int pieces,
                         const Network& net, const KernelTable& kernels) {
    const int bucket = output_bucket(pieces);
    // The mover's half goes first, so the same accumulator gives a different sum when the turn
    // changes.
    const i64 sum =
        kernels.output(acc.values[idx(side_to_move)].data(), acc.values[idx(~side_to_move)].data(),
                       net.output_weights_of(bucket));
    return score_of(sum, net.output_bias[bucket]);
}

// Rebuilds one view from the bias without using its earlier contents. The perspective's king must
// be on the board, since its square picks the mirroring for all columns.
void refresh_perspective(Accumulator& acc, Color perspective, const Position& pos,
                         const Network& net, const KernelTable& kernels) {
    const bool mirror = mirrored(pos.king_square(perspective));
    std::array<const i16*, SQUARE_COUNT> columns;
    int count = 0;
    for (Bitboard b = pos.occupied(); b != 0;) {
        const Square s = pop_lowest(b);
        const Piece p = pos.board[idx(s)];
        columns[count++] = net.column(feature(perspective, color_of(p), kind_of(p), s, mirror));
    }
    kernels.update(acc.values[idx(perspective)].data(), net.feature_bias.data(), columns.data(),
                   count, nullptr, 0);
}

void refresh_accumulator(Accumulator& acc, const Position& pos, const Network& net,
                         const KernelTable& kernels) {
    for (const Color perspective : {Color::White, Color::Black})
        refresh_perspective(acc, perspective, pos, net, kernels);
}

i32 evaluate_full(const Position& pos, const Network& net) {
    const KernelTable& kernels = active_kernel_table();
    Accumulator acc;
    refresh_accumulator(acc, pos, net, kernels);
    return evaluate_accumulator(acc, pos.side_to_move, std::popcount(pos.occupied()), net, kernels);
}

AccumulatorStack::AccumulatorStack() : entries_(std::make_unique<Entry[]>(CAPACITY)) {}

// Keeps a pointer to the network, which must therefore outlive the stack's use. Entries above the
// root may hold old data; push() clears their flags before they are reached.
void AccumulatorStack::reset(const Position& pos, const Network& net) {
    net_ = &net;
    kernels_ = &active_kernel_table();
    depth_ = 0;
    Entry& root = entries_[0];
    refresh_accumulator(root.acc, pos, net, *kernels_);
    root.computed = {true, true};
    for (const Color side : {Color::White, Color::Black})
        root.mirror[idx(side)] = mirrored(pos.king_square(side));
}

AccumulatorStack::Entry& AccumulatorStack::push() {
    // The root takes one slot, so at most CAPACITY - 1 pushes can be outstanding.
    if (depth_ + 1 >= CAPACITY) [[unlikely]]
        fail("accumulator stack full");
    Entry& e = entries_[++depth_];
    e.removed_count = 0;
    e.added_count = 0;
    e.computed = {false, false};
    e.mirror = entries_[depth_ - 1].mirror;
    return e;
}

// Needs the position before the move: the moving and the captured piece are read from its board.
void AccumulatorStack::push_move(const Position& before, Move m) {
    Entry& e = push();
    const Color us = before.side_to_move;
    const Square from = m.from(), to = m.to();
    if (m.is_castle()) {
        // The king's move and the rook's, wherever Chess960 placed them: removing both before
        // adding both is right even where one lands on the other's square.
        const Square rook_from = before.castling_path(m, us).rook;
        // The rook lands beside the king's target on the inner side: king to g1 puts it on f1,
        // king to c1 on d1.
        const Square rook_to = m.flag() == MoveFlag::KingCastle ? to - 1 : to + 1;
        e.removed = {{{make_piece(us, PieceKind::King), from},
                      {make_piece(us, PieceKind::Rook), rook_from}}};
        e.added = {
            {{make_piece(us, PieceKind::King), to}, {make_piece(us, PieceKind::Rook), rook_to}}};
        e.removed_count = 2;
        e.added_count = 2;
        e.mirror[idx(us)] = mirrored(to);
        // Must not fall through: in Chess960 the king's target may hold its own rook, which the
        // code below would record as captured.
        return;
    }
    const Piece moving = before.board[idx(from)];
    if (kind_of(moving) == PieceKind::King) e.mirror[idx(us)] = mirrored(to);
    e.removed[e.removed_count++] = {moving, from};
    e.added[e.added_count++] = {m.is_promotion() ? make_piece(us, m.promotion_piece()) : moving,
                                to};
    // The captured pawn is not on the target square: White taking onto e6 removes the pawn on e5.
    if (m.flag() == MoveFlag::EnPassant)
        e.removed[e.removed_count++] = {make_piece(~us, PieceKind::Pawn),
                                        us == Color::White ? to - 8 : to + 8};
    else if (before.board[idx(to)] != NO_PIECE)
        e.removed[e.removed_count++] = {before.board[idx(to)], to};
}

// No piece changes, but the entry keeps the depth in step with the moves, and replaying it copies
// the sums below.
void AccumulatorStack::push_null() { push(); }

void AccumulatorStack::pop() {
    if (depth_ == 0) [[unlikely]]
        fail("accumulator pop at the root");
    // The entry below keeps its computed sums, so the next move tried from there can start from
    // them.
    --depth_;
}

// Entry `from` must be computed for this side, and all entries up to `at` must share its
// mirroring. Going upwards, each entry builds on the one just finished: from 3 to 5, entry 4 comes
// from 3, then 5 from 4. Both end up computed.
void AccumulatorStack::update_from(Color perspective, int from, int at) {
    const int side = idx(perspective);
    const bool mirror = entries_[at].mirror[side];
    const auto column = [&](const PieceSquare& change) {
        return net_->column(
            feature(perspective, color_of(change.piece), kind_of(change.piece), change.square,
                    mirror));
    };
    for (int k = from + 1; k <= at; ++k) {
        Entry& e = entries_[k];
        std::array<const i16*, 2> added, removed;
        for (int i = 0; i < e.added_count; ++i) added[i] = column(e.added[i]);
        for (int i = 0; i < e.removed_count; ++i) removed[i] = column(e.removed[i]);
        kernels_->update(e.acc.values[side].data(), entries_[k - 1].acc.values[side].data(),
                         added.data(), e.added_count, removed.data(), e.removed_count);
        e.computed[side] = true;
    }
}

const Accumulator& AccumulatorStack::current(const Position& pos) {
    if (net_ == nullptr) [[unlikely]]
        fail("accumulators used before reset");
    Entry& top = entries_[depth_];
    // Each entry on the way costs a pass over the accumulator and its changed columns; a refresh
    // costs the bias and a column per piece. The root is always computed; an entry that sees the
    // board otherwise than the top (that side's king crossed the middle since) is no way back.
    const int refresh_cost = std::popcount(pos.occupied()) + 1;
    for (const Color perspective : {Color::White, Color::Black}) {
        const int side = idx(perspective);
        if (top.computed[side]) continue;
        int cost = 0;
        int from = depth_;
        // With 20 pieces a refresh costs 21 and a quiet move 3, so six quiet entries (18) are
        // replayed, while a seventh reaches 21 and forces a refresh.
        while (!entries_[from].computed[side] && entries_[from].mirror[side] == top.mirror[side] &&
               cost < refresh_cost) {
            cost += 1 + entries_[from].added_count + entries_[from].removed_count;
            --from;
        }
        // The walk can stop for any of three reasons, so all are tested again.
        if (entries_[from].computed[side] && entries_[from].mirror[side] == top.mirror[side] &&
            cost < refresh_cost) {
            update_from(perspective, from, depth_);
        } else {
            // Fills the top entry alone; those passed on the way stay uncomputed.
            refresh_perspective(top.acc, perspective, pos, *net_, *kernels_);
            top.computed[side] = true;
        }
    }
#if defined(KESTROVANE_CHECK_INVARIANTS)
    Accumulator fresh;
    refresh_accumulator(fresh, pos, *net_, *kernels_);
    if (fresh.values != top.acc.values) fail("incremental accumulator differs from a refresh");
#endif
    return top.acc;
}

i32 AccumulatorStack::evaluate(const Position& pos) {
    // Computed first: before a reset, current() fails where the network would be read.
    const Accumulator& acc = current(pos);
    return evaluate_accumulator(acc, pos.side_to_move, std::popcount(pos.occupied()), *net_,
                                *kernels_);
}

}  // namespace kestrovane::nnue
