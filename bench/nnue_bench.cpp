// The network's speed on each kernel this processor has: nanoseconds per evaluation from a
// computed accumulator, per incremental update (one move, both sides' accumulators, the move's
// changes recorded) and per full refresh (both sides), beside the classical evaluation, over
// every position of a file (one FEN per line) and, for the updates, every legal move of each.
// Each figure is the median of several runs; every kernel's scores must sum alike.
//
//     nnue_bench FILE [RUNS]

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "eval.hpp"
#include "movegen.hpp"
#include "nnue/accumulator.hpp"
#include "nnue/embedded.hpp"
#include "position.hpp"

namespace {

using namespace kestrovane;
using Clock = std::chrono::steady_clock;

double nanoseconds(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every round's results go into `sink`, so that no round can be skipped.
volatile i64 sink;

struct Figures {
    double evaluate_ns, update_ns, refresh_ns;
    i64 checksum;
};

Figures measure(const std::vector<Position>& positions, const nnue::Network& net, int runs) {
    const nnue::KernelTable& kernels = nnue::active_kernel_table();
    std::vector<nnue::Accumulator> accumulators(positions.size());
    i64 checksum = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        nnue::refresh_accumulator(accumulators[i], positions[i], net, kernels);
        checksum += nnue::evaluate_accumulator(accumulators[i], positions[i].side_to_move,
                                               std::popcount(positions[i].occupied()), net,
                                               kernels);
    }
    std::vector<MoveList> moves(positions.size());
    std::size_t move_count = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        generate_moves(positions[i], moves[i], GenMode::All);
        move_count += moves[i].size();
    }

    std::vector<double> evaluate, update, refresh;
    nnue::AccumulatorStack stack;
    for (int run = 0; run < runs; ++run) {
        constexpr int EVALUATE_ROUNDS = 1000, REFRESH_ROUNDS = 200, UPDATE_ROUNDS = 50;
        i64 sum = 0;
        auto start = Clock::now();
        for (int r = 0; r < EVALUATE_ROUNDS; ++r)
            for (std::size_t i = 0; i < positions.size(); ++i)
                sum += nnue::evaluate_accumulator(accumulators[i], positions[i].side_to_move,
                                                  std::popcount(positions[i].occupied()), net,
                                                  kernels);
        evaluate.push_back(nanoseconds(Clock::now() - start) /
                           double(EVALUATE_ROUNDS * positions.size()));
        if (sum != checksum * EVALUATE_ROUNDS) {
            std::fprintf(stderr, "evaluation changed between rounds\n");
            std::exit(1);
        }

        nnue::Accumulator acc;
        start = Clock::now();
        for (int r = 0; r < REFRESH_ROUNDS; ++r)
            for (const Position& pos : positions) {
                nnue::refresh_accumulator(acc, pos, net, kernels);
                sum += acc.values[0][r % nnue::HIDDEN];
            }
        refresh.push_back(nanoseconds(Clock::now() - start) /
                          double(REFRESH_ROUNDS * positions.size()));

        // Each move's entry computed from the root's: the position given is the root, which
        // only the choice between an update and a refresh reads, and one move never refreshes.
        Clock::duration updating{};
        for (std::size_t i = 0; i < positions.size(); ++i) {
            stack.reset(positions[i], net);
            start = Clock::now();
            for (int r = 0; r < UPDATE_ROUNDS; ++r)
                for (const Move m : moves[i]) {
                    stack.push_move(positions[i], m);
                    sum += stack.current(positions[i]).values[1][r % nnue::HIDDEN];
                    stack.pop();
                }
            updating += Clock::now() - start;
        }
        update.push_back(nanoseconds(updating) / double(UPDATE_ROUNDS * move_count));
        sink = sum;
    }
    return {median(evaluate), median(update), median(refresh), checksum};
}

double classical_ns(const std::vector<Position>& positions, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        constexpr int ROUNDS = 1000;
        i64 sum = 0;
        const auto start = Clock::now();
        for (int r = 0; r < ROUNDS; ++r)
            for (const Position& pos : positions) sum += evaluate(pos);
        times.push_back(nanoseconds(Clock::now() - start) / double(ROUNDS * positions.size()));
        sink = sum;
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
    std::vector<Position> positions;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        auto parsed = Position::from_fen(line);
        if (const auto* error = std::get_if<FenError>(&parsed)) {
            std::fprintf(stderr, "bad fen: %s: %s\n", error->reason.c_str(), line.c_str());
            return 2;
        }
        positions.push_back(std::get<Position>(std::move(parsed)));
    }
    if (positions.empty() || runs < 1) {
        std::fprintf(stderr, "nothing to measure\n");
        return 2;
    }

    const nnue::Network& net = nnue::embedded_network();
    std::printf("network %s, %zu positions, median of %d runs\n",
                std::string(nnue::embedded_network_name()).c_str(), positions.size(), runs);
    std::printf("%-10s %14s %12s %13s\n", "kernel", "evaluate ns", "update ns", "refresh ns");
    bool first = true;
    i64 checksum = 0;
    for (const nnue::Kernels k : nnue::ALL_KERNELS) {
        if (!nnue::set_kernels(k)) {
            std::printf("%-10s %14s\n", std::string(nnue::kernels_name(k)).c_str(),
                        "not on this processor");
            continue;
        }
        const Figures f = measure(positions, net, runs);
        if (!first && f.checksum != checksum) {
            std::fprintf(stderr, "%s scores differently\n",
                         std::string(nnue::kernels_name(k)).c_str());
            return 1;
        }
        first = false;
        checksum = f.checksum;
        std::printf("%-10s %14.1f %12.1f %13.1f\n", std::string(nnue::kernels_name(k)).c_str(),
                    f.evaluate_ns, f.update_ns, f.refresh_ns);
    }
    std::printf("classical evaluate: %.1f ns per position; network score sum %lld\n",
                classical_ns(positions, runs), static_cast<long long>(checksum));
    return 0;
}
