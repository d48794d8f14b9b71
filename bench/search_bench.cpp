// Search speed and the bench signature: the positions of a bench file searched to its depth after
// one clearing of the table, several runs; then time to depth for the start position.
//
//     search_bench POSITIONS [--runs N] [--ttd DEPTH]
//
// Prints the first-call cost of the engine state, per run the nodes, wall and CPU seconds, then
// "Nodes searched: N" (the signature) and the median nodes per second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "engine.hpp"

namespace {

using namespace kestrovane;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct Bench {
    i32 depth = 0;
    std::vector<Position> positions;
};

// Blank lines and lines starting with '#' are skipped; "depth N" sets the depth; the rest are FENs.
bool read_bench(const char* path, Bench& bench) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("depth ", 0) == 0) {
            bench.depth = std::atoi(line.c_str() + 6);
            continue;
        }
        auto parsed = Position::from_fen(line);
        if (const auto* error = std::get_if<FenError>(&parsed)) {
            std::fprintf(stderr, "bad fen: %s: %s\n", error->reason.c_str(), line.c_str());
            return false;
        }
        bench.positions.push_back(std::get<Position>(std::move(parsed)));
    }
    return bench.depth > 0 && !bench.positions.empty();
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

SearchResult search_to(Position& pos, i32 depth) {
    return engine::search(pos, engine::depth_limits(depth));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s POSITIONS [--runs N] [--ttd DEPTH]\n", argv[0]);
        return 2;
    }
    int runs = 3;
    i32 ttd = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--ttd") ttd = std::atoi(argv[i + 1]);
    }
    // First, before any FEN set-up builds the attack tables: the cost a first request pays.
    const double created = wall_seconds();
    engine::warm_up();
    std::printf("engine state created (attack tables, table): %.1f ms\n",
                (wall_seconds() - created) * 1e3);

    Bench bench;
    if (!read_bench(argv[1], bench)) return 2;

    std::vector<double> rates;
    u64 signature = 0;
    for (int run = 1; run <= runs; ++run) {
        engine::clear_table();
        u64 nodes = 0;
        const double wall = wall_seconds();
        const double cpu = cpu_seconds();
        for (Position& pos : bench.positions) nodes += search_to(pos, bench.depth).nodes;
        const double wall_used = wall_seconds() - wall;
        const double cpu_used = cpu_seconds() - cpu;
        std::printf("run %d: %zu positions depth %d nodes %llu wall %.3f s cpu %.3f s nps %.0f\n",
                    run, bench.positions.size(), bench.depth,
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
            const SearchResult r = search_to(start, depth);
            std::printf("start position depth %d: %.1f ms nodes %llu move %s score %d\n", depth,
                        (wall_seconds() - wall) * 1e3, static_cast<unsigned long long>(r.nodes),
                        move_to_uci(r.move).c_str(), r.score);
        }
    }
    return 0;
}
