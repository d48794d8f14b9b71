// The search: the process-wide engine state behind its lock, the node tick, the iterative-deepening
// driver with aspiration windows, the principal variation search, the quiescence search and move
// ordering with killers and history.
#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <span>

#include "position.hpp"
#include "score.hpp"
#include "tt.hpp"
#include "types.hpp"

namespace kestrovane {

using Clock = std::chrono::steady_clock;

inline constexpr int KILLER_PLIES = 128;
inline constexpr u64 NODE_TICK_INTERVAL = 2048;
inline constexpr int MAX_QUIETS = 96;
inline constexpr i32 QS_SEE_THRESHOLD = -20;

inline constexpr i32 TT_MOVE_SCORE = 1'000'000;
inline constexpr i32 CAPTURE_BASE = 100'000;
inline constexpr i32 KILLER_1_SCORE = 90'000;
inline constexpr i32 KILLER_2_SCORE = 80'000;
inline constexpr i32 HISTORY_LIMIT = 1 << 20;

// killers[ply][0] is the newest killer of that ply, NO_MOVE when empty.
using KillerTable = std::array<std::array<Move, 2>, KILLER_PLIES>;
// history[side that moved][from][to]; the piece kind is not part of the index.
using HistoryTable =
    std::array<std::array<std::array<i32, SQUARE_COUNT>, SQUARE_COUNT>, COLOR_COUNT>;

struct SearchLimits {
    u64 soft_ms;    // no new iteration starts once this much time has passed
    u64 hard_ms;    // the node tick stops the search once this much time has passed
    u64 max_nodes;  // looked at between iterations
    i32 max_depth;  // last iteration, 1 to 120
};

struct SearchResult {
    u64 nodes;
    i32 score;
    i32 depth;
    Move move;  // NO_MOVE when the root has no legal move
};

// Everything searches share and that outlives one request. Only the holder of the engine lock
// touches it.
struct EngineState {
    TranspositionTable tt;
    Clock::time_point start = Clock::now();
    KillerTable killers{};
    HistoryTable history{};
    u64 nodes = 0;
    u64 hard_ms = 0;
    bool stop = false;
};

// A mutual-exclusion lock that remembers that a holder failed: once an exception has left a
// held guard, the data it guards may be half-updated and nobody may take the lock again.
class PoisonLock {
public:
    class Guard {
    public:
        // Takes the lock; an internal failure when it is poisoned.
        explicit Guard(PoisonLock& lock);
        // Releases the lock, poisoning it when an exception is unwinding through the holder.
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        PoisonLock& lock_;
        int exceptions_at_entry_;
    };

    bool poisoned() const { return poisoned_; }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
};

// Exclusive use of the engine state for as long as it lives.
class EngineGuard {
public:
    EngineGuard(PoisonLock& lock, EngineState& state) : guard_(lock), state_(state) {}
    EngineState& operator*() const { return state_; }
    EngineState* operator->() const { return &state_; }

private:
    PoisonLock::Guard guard_;
    EngineState& state_;
};

// Creates the engine state on first use (attack tables, the whole table), then takes its lock.
EngineGuard lock_engine();

// Whole milliseconds since `start` on the monotonic clock.
inline u64 elapsed_ms(Clock::time_point start) {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The node tick every search node runs first: true when the search is stopped and the node must
// return 0 uncounted; otherwise counts the node and reads the clock every 2048 nodes.
inline bool poll_time(EngineState& state) {
    if (state.stop) return true;
    if (++state.nodes % NODE_TICK_INTERVAL == 0 && elapsed_ms(state.start) >= state.hard_ms)
        state.stop = true;
    return false;
}

// Captures, en passant and promotions; everything else (castling and double pushes too) is quiet.
constexpr bool is_tactical(Move m) { return (m.raw & 0xC000) != 0; }

// The search window of one aspiration search and the step by which it widens.
struct AspirationWindow {
    i32 alpha;
    i32 beta;
    i32 delta;

    friend bool operator==(const AspirationWindow&, const AspirationWindow&) = default;
};

// The first window of an iteration: full up to depth 3, then 25 either side of the last score.
AspirationWindow initial_window(i32 depth, i32 previous_score);

// After a search returned `score` in `window`: widens the window on the failing side and returns
// true to search again, or returns false when the score lies inside.
bool widen_window(AspirationWindow& window, i32 score);

// Searches the root to deeper and deeper depths until a limit ends it; the position is unchanged.
SearchResult iterative_deepening(EngineState& state, Position& pos, const SearchLimits& limits);

// Fail-soft principal variation search of one node; 0 whenever the search has been stopped.
i32 pvs(EngineState& state, Position& pos, i32 depth, i32 ply, i32 alpha, i32 beta);

// Captures-and-promotions search at the horizon (every move when in check); fail-soft.
i32 quiescence(EngineState& state, Position& pos, i32 ply, i32 alpha, i32 beta);

// The ordering score of one move: TT move, then captures by victim and attacker, then killers,
// then history.
i32 move_order_score(const Position& pos, Move m, Move tt_move, Move killer1, Move killer2,
                     const HistoryTable& history);

// Reorders the list best first; equal scores keep generation order in lists of up to 20 moves.
void order_moves(const Position& pos, MoveList& list, Move tt_move, i32 ply,
                 const KillerTable& killers, const HistoryTable& history);

// Rewards a quiet move that caused a cut-off; halves the whole table when an entry outgrows it.
void update_history(HistoryTable& history, Color side, Move m, i32 depth);

// Records what a cut-off by the quiet move m teaches: m becomes the newest killer of the ply, its
// history grows, and the quiet moves tried before it lose as much.
void reward_cutoff(KillerTable& killers, HistoryTable& history, Color side, i32 ply, Move m,
                   i32 depth, std::span<const Move> earlier_quiets);

}  // namespace kestrovane
