// Self-play speed and the shape of the data: games of training data played on one thread, as a
// worker of the data generation plays them.
//
//     datagen_bench [--games N] [--nodes N] [--seed S]
//
// Prints, for N games (default 50) at a soft budget of `--nodes` nodes per move (default 5000,
// hard cap 8 times that): kept positions per second, the average game length, the share of
// positions played that were kept, the results and how the games ended.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine.hpp"

namespace {

using namespace kestrovane;

constexpr const char* END_NAMES[datagen::GAME_END_COUNT] = {
    "checkmate",          "stalemate",           "repetition", "fifty moves",
    "insufficient material", "score adjudication", "tablebase adjudication"};

}  // namespace

int main(int argc, char** argv) {
    u64 games = 50;
    datagen::SelfPlaySettings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const u64 value = std::strtoull(argv[i + 1], nullptr, 10);
        if (option == "--games") games = value;
        if (option == "--nodes") settings.soft_nodes = value;
        if (option == "--seed") settings.seed = value;
    }
    settings.hard_nodes = 8 * settings.soft_nodes;
    engine::warm_up();

    const auto start = std::chrono::steady_clock::now();
    const datagen::UnitStats stats = engine::play_training_games(settings, 0, games)->stats;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("games %llu, nodes %llu soft / %llu hard, seed %llu\n",
                static_cast<unsigned long long>(stats.games),
                static_cast<unsigned long long>(settings.soft_nodes),
                static_cast<unsigned long long>(settings.hard_nodes),
                static_cast<unsigned long long>(settings.seed));
    std::printf("positions kept %llu in %.1f s: %.0f positions per second on one thread\n",
                static_cast<unsigned long long>(stats.positions), seconds,
                static_cast<double>(stats.positions) / seconds);
    std::printf("plies per game %.1f, kept per game %.1f: %.1f%% of the positions played\n",
                static_cast<double>(stats.plies) / static_cast<double>(stats.games),
                static_cast<double>(stats.positions) / static_cast<double>(stats.games),
                100.0 * static_cast<double>(stats.positions) / static_cast<double>(stats.plies));
    std::printf("openings drawn %llu for %llu games\n",
                static_cast<unsigned long long>(stats.openings),
                static_cast<unsigned long long>(stats.games));
    std::printf("results: White won %llu, drawn %llu, Black won %llu\n",
                static_cast<unsigned long long>(stats.results[2]),
                static_cast<unsigned long long>(stats.results[1]),
                static_cast<unsigned long long>(stats.results[0]));
    for (int end = 0; end < datagen::GAME_END_COUNT; ++end)
        std::printf("ended by %s: %llu\n", END_NAMES[end],
                    static_cast<unsigned long long>(stats.ends[end]));
    return 0;
}
