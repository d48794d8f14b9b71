// The one way into the engine for every front end: the Python module, the UCI program, the
// benchmarks and the tests. The game and search policy (replaying a game's moves, the depth range,
// a hard cap never below the budget) lives here once, so front ends only translate.
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "position.hpp"
#include "search.hpp"

namespace kestrovane::engine {

inline constexpr i32 MIN_DEPTH = 1;
inline constexpr i32 MAX_DEPTH = 120;
inline constexpr i32 DEFAULT_MAX_DEPTH = 64;
inline constexpr u64 NO_LIMIT = std::numeric_limits<u64>::max();

// What every front end reports as its name and version.
inline constexpr const char* NAME = "kestrovane-engine";
inline constexpr const char* VERSION = "0.1.0";

// A game whose moves could not all be played: the text of the first one that is not legal.
struct IllegalMove {
    std::string text;
};

// Searches search from 1 to 120 plies; anything else asked for is brought into that range.
i32 clamp_depth(i32 depth);

// Plays `moves` (UCI texts) on `pos` in order, every move kept on the undo stack so that the search
// sees the repetitions and the fifty-move count of the whole game. At the first move that is not
// legal it stops there and names that move; `pos` is then the position before it.
std::optional<IllegalMove> play_moves(Position& pos, std::span<const std::string> moves);

// The position after playing `moves` from the set-up position, as play_moves does; the first
// illegal move fails the whole game.
std::variant<Position, FenError, IllegalMove> play_game(std::string_view fen,
                                                        std::span<const std::string> moves);

// A timed search: no new iteration after `budget_ms`, stopped at `hard_ms`, which is raised to
// the budget (a cap below it would cut the one iteration the budget promises).
SearchLimits timed_limits(u64 budget_ms, u64 hard_ms, i32 max_depth);

// Every iteration up to `depth` (clamped), with no time or node limit.
SearchLimits depth_limits(i32 depth);

// One search of `pos` under the engine lock, which is created on first use; the position is the
// same afterwards. The hooks take part in this search only.
SearchResult search(Position& pos, const SearchLimits& limits, const SearchHooks& hooks = {});

// A search's result and its principal variation, which starts with the result's move (empty
// when the root has no legal move).
struct SearchLine {
    SearchResult result;
    std::vector<Move> pv;
};

// search(), with the line of the iteration whose move the result holds, read from the table
// under the engine lock as that iteration ends: an interrupted later iteration, which the
// result ignores, may already have overwritten the table entries the line runs through.
SearchLine search_line(Position& pos, const SearchLimits& limits, const SearchHooks& hooks = {});

// Perft of `pos` to `depth` that can be stopped: the upper plies are walked here and each subtree
// of at most PERFT_POLL_DEPTH plies is counted by the core perft, with `hooks.poll_stop` asked
// between subtrees (given the leaves counted so far). nullopt when the hooks stopped it; the position is the same afterwards.
inline constexpr u32 PERFT_POLL_DEPTH = 3;
std::optional<u64> perft(Position& pos, u32 depth, const SearchHooks& hooks);

// Creates the engine state (attack tables, the whole table) if it does not exist yet.
void warm_up();

// Empties the transposition table: a new game learns nothing from the last one.
void clear_table();

}  // namespace kestrovane::engine
