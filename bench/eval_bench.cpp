// Static evaluation speed of the core: evaluates every position of a file (one FEN per line)
// for a number of rounds and prints evaluations per second, with the sum of one round's scores
// as a check that callers evaluate the same positions to the same values.
//
//     eval_bench FILE [ROUNDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "eval.hpp"
#include "position.hpp"

int main(int argc, char** argv) {
    using namespace kestrovane;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const long rounds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 2000;

    std::vector<Position> positions;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        auto parsed = Position::from_fen(line);
        if (const auto* error = std::get_if<FenError>(&parsed)) {
            std::fprintf(stderr, "bad fen: %s: %s\n", error->reason.c_str(), line.c_str());
            return 2;
        }
        positions.push_back(std::get<Position>(std::move(parsed)));
    }
    if (positions.empty() || rounds < 1) {
        std::fprintf(stderr, "nothing to evaluate\n");
        return 2;
    }

    i64 checksum = 0;
    for (const Position& pos : positions)
        checksum += evaluate(pos);

    // Every round's sum goes into `sink`, so that no round can be skipped.
    i64 sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; ++r)
        for (const Position& pos : positions)
            sink += evaluate(pos);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double seconds = elapsed.count();
    if (sink != checksum * rounds) {
        std::fprintf(stderr, "evaluation changed between rounds\n");
        return 1;
    }

    const double evaluations = static_cast<double>(positions.size()) * static_cast<double>(rounds);
    std::printf("positions %zu rounds %ld seconds %.4f evals/s %.0f checksum %lld\n",
                positions.size(), rounds, seconds, evaluations / seconds,
                static_cast<long long>(checksum));
    return 0;
}
