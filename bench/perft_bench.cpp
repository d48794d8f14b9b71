// Perft speed of the core, single-threaded: prints the first-call cost of building the attack
// tables and keys, then leaves, seconds and leaves per second for each position given.
//
//     perft_bench DEPTH FEN [DEPTH FEN ...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "perft.hpp"
#include "position.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrovane;
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s DEPTH FEN [DEPTH FEN ...]\n", argv[0]);
        return 2;
    }
    const auto setup_start = std::chrono::steady_clock::now();
    Position::from_fen(argv[2]);
    std::printf("first set-up (tables and keys): %.1f ms\n", seconds_since(setup_start) * 1e3);

    for (int i = 1; i + 1 < argc; i += 2) {
        const u32 depth = static_cast<u32>(std::strtoul(argv[i], nullptr, 10));
        auto parsed = Position::from_fen(argv[i + 1]);
        if (const auto* error = std::get_if<FenError>(&parsed)) {
            std::fprintf(stderr, "bad fen: %s\n", error->reason.c_str());
            return 2;
        }
        Position& pos = std::get<Position>(parsed);
        const auto start = std::chrono::steady_clock::now();
        const u64 nodes = perft(pos, depth);
        const double seconds = seconds_since(start);
        std::printf("depth %u nodes %llu seconds %.4f nps %.0f\n", depth,
                    static_cast<unsigned long long>(nodes), seconds, nodes / seconds);
    }
    return 0;
}
