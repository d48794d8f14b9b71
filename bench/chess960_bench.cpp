// Chess960 perft: every position of a `.perft` file (python-chess's format: `id`, `epd`,
// `perft DEPTH LEAVES` lines) counted to DEPTH and checked against the file, with the leaves per
// second of all of them against standard perft (the start position to depth 6 and Kiwipete to
// depth 5, counted before and after, in the same run). Exits with 1 when any count differs.
//
//     chess960_bench PERFT_FILE [DEPTH]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "perft.hpp"
#include "position.hpp"

namespace {

using namespace kestrovane;

struct Entry {
    std::string id;
    std::string epd;
    u64 expected = 0;
};

std::vector<Entry> read_entries(const char* path, u32 depth) {
    std::ifstream file(path);
    std::vector<Entry> entries;
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream line(text);
        std::string tag;
        line >> tag;
        if (tag == "id") {
            entries.emplace_back();
            line >> entries.back().id;
        } else if (tag == "epd" && !entries.empty()) {
            std::getline(line >> std::ws, entries.back().epd);
        } else if (tag == "perft" && !entries.empty()) {
            u32 d = 0;
            u64 leaves = 0;
            line >> d >> leaves;
            if (d == depth)
                entries.back().expected = leaves;
        }
    }
    return entries;
}

struct Count {
    u64 leaves = 0;
    double seconds = 0;
};

// The leaves of one perft and its time; no leaves for a refused FEN.
Count timed_perft(const std::string& fen, Variant variant, u32 depth) {
    auto parsed = Position::from_fen(fen, variant);
    if (std::holds_alternative<FenError>(parsed))
        return {};
    Position& pos = std::get<Position>(parsed);
    const auto start = std::chrono::steady_clock::now();
    const u64 leaves = perft(pos, depth);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return {leaves, seconds.count()};
}

Count standard_perft() {
    const Count start = timed_perft("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                                    Variant::Standard, 6);
    const Count kiwipete = timed_perft(
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", Variant::Standard,
        5);
    return {start.leaves + kiwipete.leaves, start.seconds + kiwipete.seconds};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PERFT_FILE [DEPTH]\n", argv[0]);
        return 2;
    }
    const u32 depth = argc == 3 ? static_cast<u32>(std::strtoul(argv[2], nullptr, 10)) : 5;
    const std::vector<Entry> entries = read_entries(argv[1], depth);
    if (entries.empty()) {
        std::fprintf(stderr, "no positions in %s\n", argv[1]);
        return 2;
    }

    const Count before = standard_perft();
    Count chess960;
    int wrong = 0;
    for (const Entry& entry : entries) {
        const Count count = timed_perft(entry.epd, Variant::Chess960, depth);
        if (count.leaves != entry.expected) {
            std::printf("id %s: %llu leaves, expected %llu (%s)\n", entry.id.c_str(),
                        static_cast<unsigned long long>(count.leaves),
                        static_cast<unsigned long long>(entry.expected), entry.epd.c_str());
            ++wrong;
        }
        chess960.leaves += count.leaves;
        chess960.seconds += count.seconds;
    }
    const Count after = standard_perft();

    const double standard_nps =
        static_cast<double>(before.leaves + after.leaves) / (before.seconds + after.seconds);
    const double chess960_nps = static_cast<double>(chess960.leaves) / chess960.seconds;
    std::printf("chess960 perft, %zu positions to depth %u: %d counts wrong, %llu leaves, "
                "%.1f s, %.0f leaves/s\n",
                entries.size(), depth, wrong, static_cast<unsigned long long>(chess960.leaves),
                chess960.seconds, chess960_nps);
    std::printf("standard perft (start 6, kiwipete 5, before and after): %.0f leaves/s\n",
                standard_nps);
    std::printf("chess960 / standard leaves per second: %.3f\n", chess960_nps / standard_nps);
    return wrong == 0 ? 0 : 1;
}
