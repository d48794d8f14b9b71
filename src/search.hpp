// The search: the iterative-deepening driver with aspiration windows, the principal variation
// search, the quiescence search and move ordering with killers and history.
#pragma once

#include <span>

#include "evaluation.hpp"
#include "position.hpp"
#include "score.hpp"
#include "search_parameters.hpp"
#include "shared.hpp"
#include "types.hpp"

namespace kestrovane {

inline constexpr int MAX_QUIETS = 96;

inline constexpr i32 TT_MOVE_SCORE = 1'000'000;
inline constexpr i32 CAPTURE_BASE = 100'000;
inline constexpr i32 KILLER_1_SCORE = 90'000;
inline constexpr i32 KILLER_2_SCORE = 80'000;
inline constexpr i32 HISTORY_LIMIT = 1 << 20;

// Each limit ends a search by one rule, in the driver: after a finished depth for the soft
// budget, the node limit, the depth and the mate; during a depth, at the node tick, for the hard
// limit and the node limit.
struct SearchLimits {
    u64 soft_ms;         // no new depth starts once this much time has passed
    u64 hard_ms;         // the node tick stops the search once this much time has passed
    u64 max_nodes;       // the search ends once this many nodes are counted
    i32 max_depth;       // last depth, 1 to 120
    i32 mate_moves = 0;  // a depth that finds a mate in this many moves or fewer ends it; 0: none
};

// The plies that hold a mate in `moves` moves: as many moves of each side.
constexpr i32 mate_plies(i32 moves) { return 2 * moves; }

// The depth at which a search for a mate in `moves` gives up when it has found none: the mate's
// own plies and two more, which the check extension and the quiescence search need to see it.
constexpr i32 mate_search_depth(i32 moves) { return mate_plies(moves) + 2; }

// The one rule of a mate found: whether `score`, a finished depth's, is a mate for the side to
// move within `plies` plies (none is within 0). A search for a mate in N moves ends on one within
// mate_plies(N); the time rule ends a search on one within the depth just searched, which the
// full depth has seen rather than glimpsed beyond it.
constexpr bool mate_within(i32 score, i32 plies) {
    return score >= MATE_THRESHOLD && MATE_SCORE - score <= plies;
}

// Which root moves a search may choose from, how many best lines it finds among them, and by
// which evaluation.
struct RootRequest {
    std::span<const Move> moves;  // these moves only, those of them that are legal; empty: all
    u32 lines = 1;                // the best `lines` moves each get a score (MultiPV)
    Evaluation evaluation = Evaluation::Classical;
};

struct SearchResult {
    u64 nodes;
    i32 score;
    i32 depth;
    Move move;  // NO_MOVE when the root has no legal move
};

// Whether the position equals one 4, 6, ... plies back on its undo stack, no further back than the
// last irreversible move: a draw for the search.
bool repeats(const Position& pos);

// The score of a tablebase result found at `ply`: a win TB_WIN_SCORE - ply, a loss its negative,
// a draw 0. Cursed wins and blessed losses are draws when the fifty-move rule is counted, wins
// and losses when it is ignored.
i32 tablebase_score(TbResult result, FiftyMoveRule rule, i32 ply);

// Captures, en passant and promotions; everything else (castling and double pushes too) is quiet.
constexpr bool is_tactical(Move m) { return (m.raw & 0xC000) != 0; }

// The search window of one aspiration search and the step by which it widens.
struct AspirationWindow {
    i32 alpha;
    i32 beta;
    i32 delta;

    friend bool operator==(const AspirationWindow&, const AspirationWindow&) = default;
};

// The first window of an iteration: full up to depth 3, then `delta` either side of the last
// score (the evaluation's aspiration_delta).
AspirationWindow initial_window(i32 depth, i32 previous_score, i32 delta);

// After a search returned `score` in `window`: widens the window on the failing side and returns
// true to search again, or returns false when the score lies inside.
bool widen_window(AspirationWindow& window, i32 score);

// Searches the root to deeper and deeper depths until a limit ends it, on the calling thread and
// every helper thread of the state, by the request's evaluation (the network: the state's); the
// position is unchanged. The result is the calling thread's, its node count that of all threads.
SearchResult iterative_deepening(EngineState& state, Position& pos, const SearchLimits& limits,
                                 const RootRequest& request = {});

// Fail-soft principal variation search of one node by the evaluation E; 0 whenever the search
// has been stopped. `checkers` are those of the position (checkers_of), which the parent
// already knows.
template <Evaluation E = Evaluation::Classical>
i32 pvs(Worker& worker, Position& pos, i32 depth, i32 ply, i32 alpha, i32 beta,
        Bitboard checkers);

template <Evaluation E = Evaluation::Classical>
i32 pvs(Worker& worker, Position& pos, i32 depth, i32 ply, i32 alpha, i32 beta) {
    return pvs<E>(worker, pos, depth, ply, alpha, beta, checkers_of(pos));
}

// Captures-and-promotions search at the horizon (every move when in check); fail-soft.
template <Evaluation E = Evaluation::Classical>
i32 quiescence(Worker& worker, Position& pos, i32 ply, i32 alpha, i32 beta, Bitboard checkers);

template <Evaluation E = Evaluation::Classical>
i32 quiescence(Worker& worker, Position& pos, i32 ply, i32 alpha, i32 beta) {
    return quiescence<E>(worker, pos, ply, alpha, beta, checkers_of(pos));
}

// The ordering score of one move: TT move, then captures by victim and attacker, then killers,
// then history.
i32 move_order_score(const Position& pos, Move m, Move tt_move, Move killer1, Move killer2,
                     const HistoryTable& history);

// Reorders the list best first; equal scores keep generation order in lists of up to 20 moves.
// The searches take the same order lazily, through OrderedMoves.
void order_moves(const Position& pos, MoveList& list, Move tt_move, i32 ply,
                 const KillerTable& killers, const HistoryTable& history);

// A node's moves in the order of order_moves, sorted only when needed: a best move whose score
// no other move shares comes first after any sort, so it is handed out unsorted, and the sort
// waits for the second move, which a node that cuts off at once never asks for.
class OrderedMoves {
public:
    // Scores the moves with the killers and history as they are now.
    OrderedMoves(const Position& pos, const MoveList& list, Move tt_move, i32 ply,
                 const KillerTable& killers, const HistoryTable& history);

    u32 size() const { return count_; }

    // The i-th move of the order.
    Move operator[](u32 i) {
        if (!sorted_) {
            if (i == 0 && unique_best_ != NO_INDEX) return scored_[unique_best_].move;
            sort();
        }
        return scored_[i].move;
    }

    struct ScoredMove {
        i32 score;
        Move move;
    };

private:
    static constexpr u32 NO_INDEX = MoveList::CAPACITY;

    void sort();

    ScoredMove scored_[MoveList::CAPACITY];
    u32 count_;
    u32 unique_best_;  // NO_INDEX when the best score is shared
    bool sorted_ = false;
};

// Rewards a quiet move that caused a cut-off; halves the whole table when an entry outgrows it.
void update_history(HistoryTable& history, Color side, Move m, i32 depth);

// Records what a cut-off by the quiet move m teaches: m becomes the newest killer of the ply, its
// history grows, and the quiet moves tried before it lose as much.
void reward_cutoff(KillerTable& killers, HistoryTable& history, Color side, i32 ply, Move m,
                   i32 depth, std::span<const Move> earlier_quiets);

}  // namespace kestrovane
