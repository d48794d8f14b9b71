// Self-play for training data: one unit of games, its records as the bytes of a data file's
// body and its statistics for the driver that writes the files.
#include <algorithm>
#include <iterator>
#include <optional>

#include "args.hpp"
#include "boundary.hpp"
#include "engine.hpp"
#include "errors.hpp"
#include "functions.hpp"
#include "interrupt.hpp"
#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* PARAMETERS[] = {"seed",      "first_game",   "games",     "nodes",
                                      "max_nodes", "random_plies", "evaluation"};
constexpr Signature PLAY_TRAINING_GAMES{"play_training_games", PARAMETERS, 3, 3};

// The ranges of the arguments, which keep every product and sum of them inside 64 bits.
constexpr long MAX_GAMES = 1L << 20;
constexpr long MAX_NODES = 100'000'000;
constexpr long MAX_RANDOM_PLIES = 64;
// With no max_nodes, a search stops at this many times its soft budget.
constexpr u64 HARD_CAP_FACTOR = 8;

struct TrainingRequest {
    datagen::SelfPlaySettings settings;
    u64 first_game = 0;
    u64 games = 0;
};

// Binds and converts the arguments, range checks included, or raises.
bool read_training_request(PyObject* positional, PyObject* keywords, TrainingRequest& request) {
    PyObject* slots[std::size(PARAMETERS)];
    datagen::SelfPlaySettings& settings = request.settings;
    std::optional<u64> max_nodes;
    if (!bind_arguments(PLAY_TRAINING_GAMES, positional, keywords, slots) ||
        !convert("seed", unsigned_rule, slots[0], settings.seed) ||
        !convert("first_game", unsigned_rule, slots[1], request.first_game) ||
        !convert("games", unsigned_rule, slots[2], request.games) ||
        (slots[3] != nullptr && !convert("nodes", unsigned_rule, slots[3], settings.soft_nodes)) ||
        (slots[4] != nullptr &&
         !convert("max_nodes", optional_rule<u64, unsigned_rule>, slots[4], max_nodes)) ||
        (slots[5] != nullptr &&
         !convert("random_plies", unsigned32_rule, slots[5], settings.random_plies)) ||
        (slots[6] != nullptr && !convert("evaluation", evaluation_rule, slots[6],
                                         settings.evaluation)))
        return false;
    if (request.games < 1 || request.games > static_cast<u64>(MAX_GAMES)) {
        raise_out_of_range("games", 1, MAX_GAMES);
        return false;
    }
    if (settings.soft_nodes < 1 || settings.soft_nodes > static_cast<u64>(MAX_NODES)) {
        raise_out_of_range("nodes", 1, MAX_NODES);
        return false;
    }
    if (settings.random_plies > static_cast<u32>(MAX_RANDOM_PLIES)) {
        raise_out_of_range("random_plies", 0, MAX_RANDOM_PLIES);
        return false;
    }
    // The cap is never below the budget, as for the timed searches.
    settings.hard_nodes = max_nodes ? std::max(*max_nodes, settings.soft_nodes)
                                    : HARD_CAP_FACTOR * settings.soft_nodes;
    return true;
}

// The unit's statistics by name, every count a game of the unit adds to.
PyObject* stats_dict(const datagen::UnitStats& stats) {
    using datagen::GameEnd;
    using datagen::GameResult;
    const auto result = [&](GameResult r) { return stats.results[static_cast<std::size_t>(r)]; };
    const auto end = [&](GameEnd e) { return stats.ends[static_cast<std::size_t>(e)]; };
    return Py_BuildValue(
        "{sKsKsKsKsKsKsKsKsKsKsKsKsKsK}", "games", stats.games, "positions", stats.positions,
        "plies", stats.plies, "openings", stats.openings, "white_wins",
        result(GameResult::WhiteWon), "draws", result(GameResult::Draw), "black_wins",
        result(GameResult::BlackWon), "checkmate", end(GameEnd::Checkmate), "stalemate",
        end(GameEnd::Stalemate), "repetition", end(GameEnd::Repetition), "fifty_moves",
        end(GameEnd::FiftyMoves), "insufficient_material", end(GameEnd::InsufficientMaterial),
        "score_adjudication", end(GameEnd::ScoreAdjudication), "tablebase_adjudication",
        end(GameEnd::TablebaseAdjudication));
}

PyObject* play_training_games_body(PyObject* positional, PyObject* keywords) {
    TrainingRequest request;
    if (!read_training_request(positional, keywords, request)) return nullptr;
    // A unit is whole or nothing: after Ctrl-C it starts over or raises.
    std::optional<datagen::TrainingUnit> unit;
    if (!run_to_completion([&](const SearchHooks& hooks) {
            unit = engine::play_training_games(request.settings, request.first_game,
                                               request.games, hooks);
        }))
        return nullptr;
    static_assert(sizeof(datagen::TrainingRecord) == datagen::RECORD_SIZE);
    PyRef records(PyBytes_FromStringAndSize(
        reinterpret_cast<const char*>(unit->records.data()),
        static_cast<Py_ssize_t>(unit->records.size() * datagen::RECORD_SIZE)));
    PyRef stats(stats_dict(unit->stats));
    if (!records || !stats) return nullptr;
    return PyTuple_Pack(2, records.get(), stats.get());
}

}  // namespace

PyObject* play_training_games_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return play_training_games_body(positional, keywords); });
}

}  // namespace kestrovane::lib
