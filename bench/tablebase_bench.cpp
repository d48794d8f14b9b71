// WDL probe speed of the core prober: the positions of a FEN file (one per line) probed in
// rounds, after one untimed round that maps the tables and pages in what the probes read.
//
//     tablebase_bench TABLE_DIRECTORIES FEN_FILE [ROUNDS]
//
// Prints "probes/s N" and "checksum N" (the sum of the WDL values plus 3 per failure, for the
// caller to compare with another prober's).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "position.hpp"
#include "tb/probe.hpp"

using namespace kestrovane;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TABLE_DIRECTORIES FEN_FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    Tablebases tables;
    std::vector<std::string> problems;
    tables.open(argv[1], problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());

    std::vector<Position> positions;
    std::ifstream in(argv[2]);
    for (std::string line; std::getline(in, line);) {
        auto parsed = Position::from_fen(line);
        if (auto* pos = std::get_if<Position>(&parsed)) positions.push_back(std::move(*pos));
    }
    long checksum = 0;
    for (Position& pos : positions) {
        const WdlProbe probe = tables.probe_wdl(pos);
        checksum += probe.status == ProbeStatus::Ok ? static_cast<int>(probe.result) : 3;
    }
    const auto start = std::chrono::steady_clock::now();
    long sink = 0;
    for (int r = 0; r < rounds; ++r)
        for (Position& pos : positions) sink += static_cast<int>(tables.probe_wdl(pos).result);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("probes/s %.0f\nchecksum %ld\nsink %ld\n",
                static_cast<double>(positions.size()) * rounds / seconds, checksum, sink);
    return 0;
}
