// What more threads and more lines cost or bring: the bench positions searched to a fixed depth
// after clearing the table, once per setting, the settings taking turns position by position so
// that a change of the machine's load falls on all of them alike.
//
//     threads_bench [--depth D] [--threads N ...] [--lines K ...] [--rounds R]
//                   [--eval classical|network]
//
// Each setting is a thread count with one line, or one thread with K lines, all searching by
// the one evaluation (classical by default). Prints per setting the total time to depth, the
// nodes, the nodes per second, and both as ratios against the first setting (one thread, one
// line).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "bench.hpp"
#include "engine.hpp"

namespace {

using namespace kestrovane;

struct Setting {
    std::size_t threads;
    u32 lines;
    double seconds = 0;
    u64 nodes = 0;
};

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void search_once(Setting& setting, Position& pos, i32 depth, Evaluation evaluation) {
    engine::set_threads(setting.threads);
    engine::clear_table();
    const double started = wall_seconds();
    const SearchResult result =
        engine::search(pos, engine::depth_limits(depth), {}, {{}, setting.lines, evaluation});
    setting.seconds += wall_seconds() - started;
    setting.nodes += result.nodes;
}

}  // namespace

int main(int argc, char** argv) {
    i32 depth = 12;
    int rounds = 1;
    std::vector<Setting> settings{{1, 1}};
    Evaluation evaluation = Evaluation::Classical;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--eval") {
            evaluation = std::string(argv[i + 1]) == "network" ? Evaluation::Network
                                                               : Evaluation::Classical;
            continue;
        }
        const int value = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--depth") depth = value;
        if (option == "--rounds") rounds = value;
        if (option == "--threads") settings.push_back({static_cast<std::size_t>(value), 1});
        if (option == "--lines") settings.push_back({1, static_cast<u32>(value)});
    }
    engine::warm_up();
    std::vector<Position> positions;
    for (const std::string_view fen : engine::bench_fens())
        positions.push_back(std::get<Position>(Position::from_fen(fen)));

    for (int round = 0; round < rounds; ++round)
        for (Position& pos : positions)
            for (Setting& setting : settings) search_once(setting, pos, depth, evaluation);
    engine::set_threads(1);

    const Setting& base = settings.front();
    std::printf("%zu positions to depth %d, %d round(s), %s evaluation\n", positions.size(), depth,
                rounds, evaluation == Evaluation::Network ? "network" : "classical");
    for (const Setting& s : settings) {
        const double nps = s.nodes / s.seconds;
        std::printf("threads %zu lines %u: time %.2f s nodes %llu nps %.0f  time-to-depth speed-up "
                    "%.2fx nps %.2fx\n",
                    s.threads, s.lines, s.seconds, static_cast<unsigned long long>(s.nodes), nps,
                    base.seconds / s.seconds, nps / (base.nodes / base.seconds));
    }
    return 0;
}
