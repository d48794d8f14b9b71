// Self-play games for training data: the engine plays itself from a short random opening to the
// end of the game, and the positions worth learning from are kept as training records.
//
// A game is fixed by the settings and its index alone: its generator is seeded from the run's
// seed and the index, the table is emptied before it, and every search is limited by nodes,
// never by time. On one search thread and the same table size, the same settings and index give
// the same game on any machine and in any order of games.
//
// The positions a game keeps are the searched ones, less
// - positions in check: their score is that of the forced replies, not of the position;
// - positions whose best move is a capture or a promotion: their score depends on the exchange
//   under way, which a static evaluation of a quiet position cannot see;
// - the random opening and the OPENING_SKIP plies after it: too close to a random start to say
//   much about play;
// - positions whose score is a mate or a tablebase result: those are not centipawns.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "datagen/record.hpp"
#include "evaluation.hpp"
#include "hooks.hpp"
#include "position.hpp"
#include "types.hpp"

namespace kestrovane::datagen {

// The plies after the random opening whose positions are not kept.
inline constexpr u32 OPENING_SKIP = 8;

// How a game is played. The defaults are those of the project's data.
struct SelfPlaySettings {
    u64 seed = 0;
    u64 soft_nodes = 5000;   // a move's search starts no new depth once it has this many nodes
    u64 hard_nodes = 40000;  // and stops at this many, in the middle of a depth if need be
    // The opening: `random_plies` or one more uniformly random legal moves, drawn again while
    // they end the game or the first search after them scores beyond `opening_limit` (at
    // least 0) for either side.
    u32 random_plies = 8;
    i32 opening_limit = 1000;
    // A win is adjudicated once `win_plies` (at least 1) searches in a row score `win_score` or
    // more for the same side, from White's view. With tablebases open (engine.hpp), a position
    // they hold, reached by a capture or pawn move, ends the game with their result.
    i32 win_score = 2000;
    u32 win_plies = 8;
    // What every search of the game evaluates with: the network in use (engine.hpp), or the
    // classical evaluation.
    Evaluation evaluation = Evaluation::Network;
};

// Why a game ended.
enum class GameEnd : u8 {
    Checkmate,
    Stalemate,
    Repetition,            // threefold
    FiftyMoves,
    InsufficientMaterial,
    ScoreAdjudication,     // a long run of large scores
    TablebaseAdjudication,
};
inline constexpr int GAME_END_COUNT = 7;

struct GameOutcome {
    GameEnd end;
    GameResult result;

    friend bool operator==(const GameOutcome&, const GameOutcome&) = default;
};

// The end the rules give the game at `pos` (a mate before the fifty-move rule), or else the open
// tables' result where it is certain: just after a capture or pawn move, so that the fifty-move
// counter is at zero and the result with best play is the game's; cursed wins and blessed
// losses are the draws that the fifty-move rule makes of them.
std::optional<GameOutcome> game_ending(Position& pos);

struct SelfPlayGame {
    std::vector<TrainingRecord> records;  // the kept positions, in the order played
    std::vector<Move> moves;              // every move from the start position
    u32 opening_plies;                    // the random ones among them, which come first
    u32 openings;  // random openings drawn: 1, and one more for each drawn again
    GameResult result;
    GameEnd end;
};

// Plays game `index` of the run that `settings` describe, with the engine's searches. nullopt
// when `hooks.poll_stop` stopped a search: the game is abandoned. No other search may use the
// engine while a game is played.
std::optional<SelfPlayGame> play_training_game(const SelfPlaySettings& settings, u64 index,
                                               const SearchHooks& hooks = {});

// What a unit of games played, for a driver's progress and summary.
struct UnitStats {
    u64 games = 0;
    u64 positions = 0;  // records kept
    u64 plies = 0;      // moves played, the random ones included
    u64 openings = 0;   // random openings drawn, at least one a game
    std::array<u64, 3> results{};  // by GameResult
    std::array<u64, GAME_END_COUNT> ends{};  // by GameEnd
};

// A unit of games: the records of each in turn, in game order.
struct TrainingUnit {
    std::vector<TrainingRecord> records;
    UnitStats stats;
};

// Plays games `first` .. `first + count - 1`; nullopt when `hooks.poll_stop` stopped one.
std::optional<TrainingUnit> play_training_games(const SelfPlaySettings& settings, u64 first,
                                                u64 count, const SearchHooks& hooks = {});

}  // namespace kestrovane::datagen
