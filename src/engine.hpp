// The one way into the engine for every front end: the Python module, the UCI program, the
// benchmarks and the tests. The game and search policy (replaying a game's moves, the depth range,
// a hard cap never below the budget) lives here once, so front ends only translate.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "datagen/selfplay.hpp"
#include "evaluation.hpp"
#include "position.hpp"
#include "search.hpp"
#include "tb/probe.hpp"
#include "tb/root.hpp"
#include "wdl.hpp"
#include "strength.hpp"

namespace kestrovane::engine {

inline constexpr i32 MIN_DEPTH = 1;
inline constexpr i32 MAX_DEPTH = 120;
inline constexpr i32 DEFAULT_MAX_DEPTH = 64;
inline constexpr u64 NO_LIMIT = std::numeric_limits<u64>::max();

// Threads searching at once, table size in MiB and best lines per search: the ranges every front
// end offers, and the defaults with which the engine searches as a single thread always has.
inline constexpr std::size_t MIN_THREADS = 1;
inline constexpr std::size_t MAX_THREADS = 1024;
inline constexpr std::size_t DEFAULT_THREADS = 1;
inline constexpr std::size_t MIN_TABLE_MIB = 1;
inline constexpr std::size_t MAX_TABLE_MIB = std::size_t{1} << 20;
inline constexpr std::size_t DEFAULT_TABLE_MIB = TranspositionTable::DEFAULT_MIB;
inline constexpr u32 MIN_LINES = 1;
inline constexpr u32 MAX_LINES = 256;
inline constexpr u32 DEFAULT_LINES = 1;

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
// The texts are in `variant`'s notation (castling as the king taking its rook in Chess960).
std::optional<IllegalMove> play_moves(Position& pos, std::span<const std::string> moves,
                                      Variant variant = Variant::Standard);

// The position after playing `moves` from the set-up position, as play_moves does; the first
// illegal move fails the whole game. The FEN and the moves are read by `variant`'s rules.
std::variant<Position, FenError, IllegalMove> play_game(std::string_view fen,
                                                        std::span<const std::string> moves,
                                                        Variant variant = Variant::Standard);

// A timed search: no new iteration after `budget_ms`, stopped at `hard_ms`, which is raised to
// the budget (a cap below it would cut the one iteration the budget promises).
SearchLimits timed_limits(u64 budget_ms, u64 hard_ms, i32 max_depth);

// Every iteration up to `depth` (clamped), with no time or node limit.
SearchLimits depth_limits(i32 depth);

// The root moves a front end asked for by their texts: the legal ones, and the texts that name
// no legal move. Every move is searched when none is legal (an empty list).
struct RootMoveChoice {
    std::vector<Move> moves;
    std::vector<std::string> illegal;
};
RootMoveChoice choose_root_moves(const Position& pos, std::span<const std::string> texts,
                                 Variant variant = Variant::Standard);

// The legal moves of `pos`, in generation order.
std::vector<Move> legal_moves(const Position& pos);

// The static evaluation a search uses: the classical one, or the network in use (below).
using kestrovane::Evaluation;

// One search of `pos` under the engine lock, which is created on first use, on every thread set
// by set_threads; the position is the same afterwards. With tablebases open, it uses them as
// set_tablebase_options says. The hooks take part in this search only.
// The request limits the root moves, asks for more than the best line (clamped to
// MIN_LINES..MAX_LINES) and chooses the evaluation; a search by another evaluation or network
// than the last one's starts with an empty table. Any exception leaves the call; only an
// internal failure poisons the lock, since every search starts by rewriting all that a failed
// one may have left half done.
SearchResult search(Position& pos, const SearchLimits& limits, const SearchHooks& hooks = {},
                    const RootRequest& request = {});

// A search's result and its principal variation, which starts with the result's move (empty
// when the root has no legal move).
struct SearchLine {
    SearchResult result;
    std::vector<Move> pv;
};

// search(), with the line of the iteration whose move the result holds, read from the table
// under the engine lock as that iteration ends: an interrupted later iteration, which the
// result ignores, may already have overwritten the table entries the line runs through.
SearchLine search_line(Position& pos, const SearchLimits& limits, const SearchHooks& hooks = {},
                       Evaluation evaluation = Evaluation::Classical);

// The move to play at `strength`, searched as search() does. At full strength this is search()
// itself: the same move and nodes. Below it the search is by the classical evaluation, with
// which the levels were calibrated, whatever the request says; the level's node budget ends the
// search too, which
// finds at least the level's number of lines, and the move is chosen among the lines of its last
// finished iteration by choose_move with `seed`: always one of the searched root moves, the
// same for the same seed after the same searches (with one thread). The result holds the chosen
// move and its line's score. The hooks see the lines the request asked for, the best first.
SearchResult play(Position& pos, const SearchLimits& limits, const Strength& strength, u64 seed,
                  const SearchHooks& hooks = {}, const RootRequest& request = {});

// The evaluation play() searches by at `strength` when asked for `requested`: whose score it
// gives, and so whose model gives the score's chances.
inline Evaluation played_evaluation(const Strength& strength, Evaluation requested) {
    return strength.full() ? requested : Evaluation::Classical;
}

// Perft of `pos` to `depth` that can be stopped: the upper plies are walked here and each subtree
// of at most PERFT_POLL_DEPTH plies is counted by the core perft, with `hooks.poll_stop` asked
// between subtrees (given the leaves counted so far). nullopt when the hooks stopped it; the
// position is the same afterwards.
inline constexpr u32 PERFT_POLL_DEPTH = 3;
std::optional<u64> perft(Position& pos, u32 depth, const SearchHooks& hooks);

// The same count divided by the root moves (`depth` at least 1): `each_move` is told each legal
// move's count, in generation order, as soon as it is known; nullopt when the hooks stopped it.
std::optional<u64> perft_divide(Position& pos, u32 depth, const SearchHooks& hooks,
                                const std::function<void(Move, u64)>& each_move);
// What a search's score means for the result: win_draw_loss(score, pos, evaluation) gives the
// chances of the side to move of the searched position by the model of the evaluation that
// searched it, for every front end that shows them.
using kestrovane::wdl_phase;
using kestrovane::win_draw_loss;

// The network the searches by Evaluation::Network and network_score use: the one embedded in
// the program until load_network puts another in use. Each search keeps the network it started
// with; a change reaches the searches from the next one on.

// Puts the network of the file at `path` in use, named by the file's name (the part after the
// last '/'); nullopt once it is in use, else the reason the file was refused (nnue/file.hpp
// lists them), with the network in use kept.
std::optional<std::string> load_network(const std::string& path);

// Puts the embedded network back in use.
void use_embedded_network();

// The name of the network in use, and of the embedded one: kv-<12 hex digits>.nnue for a file
// the trainer made, which is named by its content.
std::string network_name();
std::string_view embedded_network_name();

// The network's static score of `pos`: the side to move's, in centipawns, as a search by the
// network sees it.
i32 network_score(const Position& pos);

// Self-play games of training data, their searches made by search() (datagen/selfplay.hpp).
using datagen::play_training_game;
using datagen::play_training_games;

// Creates the engine state (attack tables, the whole table) if it does not exist yet.
void warm_up();

// Empties the transposition table: a new game learns nothing from the last one.
void clear_table();

// Searches from the next one on run on `count` threads (clamped to MIN_THREADS..MAX_THREADS)
// that share the table: the caller's and count - 1 helpers. Returns how many run: fewer when
// the system cannot start or hold that many. With more than one, equal searches may end
// differently, as the threads' timing differs from run to run.
std::size_t set_threads(std::size_t count);

// Replaces the table by an empty one of `mib` MiB (clamped to MIN_TABLE_MIB..MAX_TABLE_MIB):
// the largest power-of-two count of 12-byte slots that fits. false, with the table as it was,
// when the memory cannot be had or when `hooks.poll_stop`, asked while a large table is
// emptied, gives up.
bool set_table_size(std::size_t mib, const SearchHooks& hooks = {});

// The process-wide tablebase set, empty until opened: a program that never opens one reads no
// table file. Opening waits for the probes under way, and probes wait for an opening.
struct TablebaseOpening {
    TablebaseCounts counts;
    std::vector<std::string> problems;  // directories that could not be read
};
TablebaseOpening open_tablebases(std::string_view paths);
WdlProbe probe_wdl(Position& pos);
DtzProbe probe_dtz(Position& pos);
TablebaseCounts tablebase_counts();

// The legal moves of the game `pos` as the tables rank them for a search of it: by DTZ with the
// game's fifty-move counter and repetitions, or by WDL where the DTZ tables are missing, under
// the fifty-move rule set_tablebase_options chose; the best rank first, moves of one rank in
// generation order. Not Ok, with no moves, where the tables cannot answer for the position, as
// probe_wdl would say, or for one a move leads to; `problem` names a broken table (BadTable).
struct TableRanking {
    ProbeStatus status = ProbeStatus::Ok;
    std::string problem;
    std::vector<RootTableMove> moves;
};
TableRanking rank_by_tablebases(Position& pos);

// How the searches use an open set. At the root of a position in the tables (no castling rights,
// at most `probe_limit` pieces) they search only the moves that keep its best result: ranked by
// DTZ with the game's fifty-move counter and repetitions, or by WDL where the DTZ tables are
// missing; the lines' scores are then the tables' (tablebase_score) unless the search finds a
// mate. Below the root they probe WDL after every capture or pawn move at `probe_depth` or more
// plies from the horizon. With `fifty_move_rule` false, cursed wins and blessed losses count as
// wins and losses. A probe limit of 0 turns the tables off for the searches.
inline constexpr i32 MIN_PROBE_DEPTH = 1;
inline constexpr i32 MAX_PROBE_DEPTH = 100;
inline constexpr i32 MAX_PROBE_LIMIT = 7;
struct TablebaseOptions {
    i32 probe_depth = MIN_PROBE_DEPTH;
    bool fifty_move_rule = true;
    i32 probe_limit = MAX_PROBE_LIMIT;
};
// Applies from the next search on; the values are clamped to their ranges.
void set_tablebase_options(const TablebaseOptions& options);

#ifdef KESTROVANE_TUNE
// The tuning build's: field `index` of TUNABLE_PARAMETERS, in the network's search parameters,
// set to `value` (clamped to its range) for the searches from now on.
void set_tuned_parameter(std::size_t index, i32 value);
#endif

// What is wrong with each table of the set that a probe or search has found broken so far: the
// searches go on without it.
std::vector<std::string> tablebase_problems();

}  // namespace kestrovane::engine
