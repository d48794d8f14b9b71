#include "makemove.hpp"
#include "movegen.hpp"
#include "search.hpp"
#include "see.hpp"

namespace kestrovane {

// Settles captures at the horizon so that no evaluation is taken in the middle of an exchange.
template <Evaluation E>
i32 quiescence(Worker& worker, Position& pos, i32 ply, i32 alpha, i32 beta, Bitboard checkers) {
    // 1. Node tick.
    if (tick_node(worker)) return 0;

    // 2. Ply limit, before the check test: the recursion must end somewhere. The deepest ply
    // reached is what a front end reports as the selective depth.
    if (ply > MAX_PLY - 1) return evaluate<E>(worker, pos);
    if (ply > worker.seldepth) worker.seldepth = ply;

    // 3. In check every reply is searched and nothing stands pat: with no reply it is mate.
    const bool checked = checkers != 0;
    MoveList list;
    i32 best;
    if (checked) {
        generate_moves(pos, list, GenMode::All, checkers);
        if (list.empty()) return ply - MATE_SCORE;
        best = -INFINITE_SCORE;
    } else {
        // 4. Otherwise the side to move may keep the static score (stand pat).
        const i32 stand = evaluate<E>(worker, pos);
        if (stand >= beta) return stand;
        if (stand > alpha) alpha = stand;
        best = stand;

        // 5. Only captures and promotions may do better.
        generate_moves(pos, list, GenMode::Captures, checkers);
        if (list.empty()) return stand;
    }

    // 6. Order.
    OrderedMoves ordered(pos, list, NO_MOVE, ply, worker.killers, worker.history);

    // 7. Move loop.
    for (u32 i = 0; i < ordered.size(); ++i) {
        const Move m = ordered[i];
        // Losing captures are not worth a node; promotions and evasions always are.
        if (!checked && !m.is_promotion() && !m.is_castle() &&
            !see_at_least(pos, m, -search_parameters<E>().qs_see_margin))
            continue;

        // The child's first read is its evaluation: fetched while the move is made.
        worker.evals.prefetch(hash_after(pos, m));
        make_move<E>(worker, pos, m);
        const i32 v = -quiescence<E>(worker, pos, ply + 1, -beta, -alpha, checkers_of(pos));
        unmake_move<E>(worker, pos);
        if (stopped(worker)) return 0;

        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) return v;
            }
        }
    }

    // 8. Fail-soft: never below the stand-pat score when not in check.
    return best;
}

template i32 quiescence<Evaluation::Classical>(Worker&, Position&, i32, i32, i32, Bitboard);
template i32 quiescence<Evaluation::Network>(Worker&, Position&, i32, i32, i32, Bitboard);

}  // namespace kestrovane
