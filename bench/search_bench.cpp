// Search speed and the bench signature: the engine's bench positions searched to the bench depth
// after one clearing of the table, several runs; then time to depth for the start position.
//
//     search_bench [--runs N] [--ttd DEPTH] [--evaluation classical|network]
//     search_bench --list        the bench positions, one FEN a line, for the scripts
//     search_bench --depth       the bench depth
//
// Prints the first-call cost of the engine state, per run the nodes, wall and CPU seconds, then
// "Nodes searched: N" (the signature: bench/SIGNATURE by the classical evaluation, the default,
// bench/SIGNATURE_NNUE by the embedded network) and the median nodes per second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "bench.hpp"
#include "engine.hpp"

namespace {

using namespace kestrovane;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

SearchResult search_to(Position& pos, i32 depth, Evaluation evaluation) {
    return engine::search(pos, engine::depth_limits(depth), {},
                          {{}, engine::DEFAULT_LINES, evaluation});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const std::string_view fen : engine::bench_fens())
            std::printf("%.*s\n", static_cast<int>(fen.size()), fen.data());
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--depth") {
        std::printf("%d\n", engine::BENCH_DEPTH);
        return 0;
    }
    int runs = 3;
    i32 ttd = 0;
    Evaluation evaluation = Evaluation::Classical;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--ttd") ttd = std::atoi(argv[i + 1]);
        if (option == "--evaluation" && std::string(argv[i + 1]) == "network")
            evaluation = Evaluation::Network;
    }
    // First, before any FEN set-up builds the attack tables: the cost a first request pays.
    const double created = wall_seconds();
    engine::warm_up();
    std::printf("engine state created (attack tables, table): %.1f ms\n",
                (wall_seconds() - created) * 1e3);

    std::vector<double> rates;
    u64 signature = 0;
    for (int run = 1; run <= runs; ++run) {
        const double wall = wall_seconds();
        const double cpu = cpu_seconds();
        const u64 nodes = engine::bench(evaluation).nodes;
        const double wall_used = wall_seconds() - wall;
        const double cpu_used = cpu_seconds() - cpu;
        std::printf("run %d: %zu positions depth %d nodes %llu wall %.3f s cpu %.3f s nps %.0f\n",
                    run, engine::bench_fens().size(), engine::BENCH_DEPTH,
                    static_cast<unsigned long long>(nodes), wall_used, cpu_used, nodes / wall_used);
        if (run > 1 && nodes != signature) {
            std::fprintf(stderr, "node count changed between runs: %llu then %llu\n",
                         static_cast<unsigned long long>(signature),
                         static_cast<unsigned long long>(nodes));
            return 1;
        }
        signature = nodes;
        rates.push_back(nodes / wall_used);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("Nodes searched: %llu\n", static_cast<unsigned long long>(signature));
    std::printf("Nodes/second: %.0f (median of %d runs)\n", rates[rates.size() / 2], runs);

    if (ttd > 0) {
        Position start = std::get<Position>(Position::from_fen(START));
        for (i32 depth = 1; depth <= ttd; ++depth) {
            engine::clear_table();
            const double wall = wall_seconds();
            const SearchResult r = search_to(start, depth, evaluation);
            std::printf("start position depth %d: %.1f ms nodes %llu move %s score %d\n", depth,
                        (wall_seconds() - wall) * 1e3, static_cast<unsigned long long>(r.nodes),
                        move_to_uci(r.move).c_str(), r.score);
        }
    }
    return 0;
}
