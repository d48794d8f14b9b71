// Perft counts of the positions in tests/data/perft.epd: every depth whose count fits the node
// budget of this build, and the position unchanged afterwards. The two deep classics run in a
// test of their own, only in builds without sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "makemove.hpp"
#include "perft.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::expect_same_position;
using testing::parse;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
constexpr u64 NODE_BUDGET = 2'000'000;
#else
constexpr bool SANITIZED = false;
constexpr u64 NODE_BUDGET = 20'000'000;
#endif

struct PerftLine {
    int line_number;
    std::string fen;
    std::string id;
    std::vector<std::pair<u32, u64>> counts;  // (depth, leaves)
};

// Lines of the form `fen ;D1 20 ;D2 400 ... ;id "name"`.
std::vector<PerftLine> read_perft_file() {
    std::ifstream file(TEST_DATA_DIR "/perft.epd");
    if (!file)
        throw std::runtime_error("cannot open " TEST_DATA_DIR "/perft.epd");
    std::vector<PerftLine> lines;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (text.empty())
            continue;
        PerftLine line{number, text.substr(0, text.find(';')), "", {}};
        for (auto at = text.find(';'); at != std::string::npos; at = text.find(';', at + 1)) {
            std::istringstream field(text.substr(at + 1, text.find(';', at + 1) - at - 1));
            std::string tag;
            field >> tag;
            if (tag.size() > 1 && tag[0] == 'D') {
                u64 leaves = 0;
                field >> leaves;
                line.counts.emplace_back(static_cast<u32>(std::stoul(tag.substr(1))), leaves);
            } else if (tag == "id") {
                std::getline(field >> std::ws, line.id);
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Runs perft and checks that the position comes back exactly as it went in.
u64 perft_unchanged(Position& pos, u32 depth) {
    const Position before = pos;
    const u64 leaves = perft(pos, depth);
    expect_same_position(pos, before);
    return leaves;
}

TEST(PerftTest, DataFileCountsWithinBudget) {
    const auto lines = read_perft_file();
    ASSERT_GE(lines.size(), 150u);
    int checked = 0;
    for (const PerftLine& line : lines) {
        SCOPED_TRACE("perft.epd line " + std::to_string(line.line_number) + ": " + line.fen);
        ASSERT_FALSE(line.counts.empty());
        Position pos = parse(line.fen);
        EXPECT_EQ(perft_unchanged(pos, 0), 1u);
        for (const auto& [depth, leaves] : line.counts) {
            if (leaves > NODE_BUDGET)
                continue;
            EXPECT_EQ(perft_unchanged(pos, depth), leaves) << "depth " << depth;
            ++checked;
        }
    }
    // Most positions have a count in range, so a misread file cannot pass silently.
    EXPECT_GT(checked, static_cast<int>(lines.size()));
}

// Perft of a position after moves were made on it counts from there, and the history stays.
TEST(PerftTest, CountsAfterMadeMoves) {
    Position pos = parse("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (const char* text : {"e2e4", "d7d5", "e4e5", "f7f5"}) {
        make_move(pos, move_from_uci(pos, text));
    }
    // White to move with the en-passant capture e5f6 available.
    EXPECT_EQ(perft_unchanged(pos, 1), 31u);
    EXPECT_EQ(perft_unchanged(pos, 2), 707u);
    EXPECT_EQ(pos.undo_stack.size(), 4u);
}

struct DeepCase {
    const char* id;
    u32 depth;
};

TEST(PerftTest, DeepClassics) {
    if (SANITIZED)
        GTEST_SKIP() << "too slow under sanitizers";
    const auto lines = read_perft_file();
    for (const DeepCase c : {DeepCase{"\"initial\"", 6}, DeepCase{"\"kiwipete\"", 5}}) {
        SCOPED_TRACE(c.id);
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const PerftLine& l) { return l.id == c.id; });
        ASSERT_NE(line, lines.end());
        const auto count = std::find_if(line->counts.begin(), line->counts.end(),
                                        [&](const auto& dc) { return dc.first == c.depth; });
        ASSERT_NE(count, line->counts.end());
        ASSERT_GT(count->second, NODE_BUDGET);
        Position pos = parse(line->fen);
        EXPECT_EQ(perft_unchanged(pos, c.depth), count->second);
    }
}

}  // namespace
}  // namespace kestrovane
