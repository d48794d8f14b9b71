#include <algorithm>

#include "search.hpp"

namespace kestrovane {

namespace {

using ScoredMove = OrderedMoves::ScoredMove;

// Lists up to this long are sorted stably by insertion; longer ones by an unstable sort.
constexpr u32 INSERTION_SORT_LIMIT = 20;

void insertion_sort_descending(ScoredMove* first, u32 count) {
    for (u32 i = 1; i < count; ++i) {
        const ScoredMove item = first[i];
        u32 j = i;
        for (; j > 0 && first[j - 1].score < item.score; --j) first[j] = first[j - 1];
        first[j] = item;
    }
}

void sort_descending(ScoredMove* first, u32 count) {
    if (count <= INSERTION_SORT_LIMIT)
        insertion_sort_descending(first, count);
    else
        std::sort(first, first + count,
                  [](const ScoredMove& a, const ScoredMove& b) { return a.score > b.score; });
}

struct Killers {
    Move first;
    Move second;
};

Killers killers_at(const KillerTable& killers, i32 ply) {
    if (ply >= KILLER_PLIES) return {NO_MOVE, NO_MOVE};
    return {killers[ply][0], killers[ply][1]};
}

}  // namespace

i32 move_order_score(const Position& pos, Move m, Move tt_move, Move killer1, Move killer2,
                     const HistoryTable& history) {
    if (m == tt_move) return TT_MOVE_SCORE;
    if (m.is_capture()) {
        // Most valuable victim first, then the cheapest attacker; an empty target is en passant.
        const Piece victim = pos.board[idx(m.to())];
        const i32 victim_kind = victim == NO_PIECE ? 0 : idx(kind_of(victim));
        return CAPTURE_BASE + 16 * victim_kind - idx(kind_of(pos.board[idx(m.from())]));
    }
    if (m == killer1) return KILLER_1_SCORE;
    if (m == killer2) return KILLER_2_SCORE;
    return history[idx(pos.side_to_move)][idx(m.from())][idx(m.to())];
}

void order_moves(const Position& pos, MoveList& list, Move tt_move, i32 ply,
                 const KillerTable& killers, const HistoryTable& history) {
    OrderedMoves ordered(pos, list, tt_move, ply, killers, history);
    for (u32 i = 0; i < ordered.size(); ++i) list[i] = ordered[i];
}

OrderedMoves::OrderedMoves(const Position& pos, const MoveList& list, Move tt_move, i32 ply,
                           const KillerTable& killers, const HistoryTable& history)
    : count_(list.size()), unique_best_(NO_INDEX) {
    const Killers k = killers_at(killers, ply);
    i32 best = 0;
    for (u32 i = 0; i < count_; ++i) {
        const i32 score = move_order_score(pos, list[i], tt_move, k.first, k.second, history);
        scored_[i] = {score, list[i]};
        if (i == 0 || score > best) {
            best = score;
            unique_best_ = i;
        } else if (score == best) {
            unique_best_ = NO_INDEX;
        }
    }
}

void OrderedMoves::sort() {
    sort_descending(scored_, count_);
    sorted_ = true;
}

void update_history(HistoryTable& history, Color side, Move m, i32 depth) {
    i32& entry = history[idx(side)][idx(m.from())][idx(m.to())];
    entry += depth * depth;
    if (entry <= HISTORY_LIMIT) return;
    // Halving keeps the relative order of moves while making room for new evidence.
    for (auto& by_from : history)
        for (auto& by_to : by_from)
            for (i32& value : by_to) value /= 2;
}

void reward_cutoff(KillerTable& killers, HistoryTable& history, Color side, i32 ply, Move m,
                   i32 depth, std::span<const Move> earlier_quiets) {
    if (ply < KILLER_PLIES && killers[ply][0] != m) {
        killers[ply][1] = killers[ply][0];
        killers[ply][0] = m;
    }
    update_history(history, side, m, depth);
    // The quiet moves tried first were ordered too high: push them down by as much.
    const i32 malus = depth * depth;
    for (const Move q : earlier_quiets) history[idx(side)][idx(q.from())][idx(q.to())] -= malus;
}

}  // namespace kestrovane
