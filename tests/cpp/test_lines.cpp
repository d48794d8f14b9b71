// The root of a search as a front end shapes it: the best few lines instead of one (MultiPV),
// and the moves the search may choose from (searchmoves).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// The lines of every report, as copies: the report's own live only during the call.
struct Reports {
    std::vector<IterationReport> seen;
    std::vector<std::vector<RootLine>> lines;
};

Verdict record(void* context, const IterationReport& report) {
    auto* reports = static_cast<Reports*>(context);
    reports->seen.push_back(report);
    reports->lines.emplace_back(report.lines.begin(), report.lines.end());
    return Verdict::Continue;
}

struct Searched {
    SearchResult result;
    Reports reports;
};

Searched search(const char* fen, i32 depth, const RootRequest& request) {
    Position pos = testing::parse(fen);
    engine::clear_table();
    Searched searched;
    searched.result =
        engine::search(pos, engine::depth_limits(depth), {nullptr, record, &searched.reports},
                       request);
    return searched;
}

std::vector<Move> moves_of(const Position& pos, std::initializer_list<const char*> texts) {
    std::vector<Move> moves;
    for (const char* text : texts) moves.push_back(move_from_uci(pos, text));
    return moves;
}

// --- MultiPV -------------------------------------------------------------------------------------

struct LinesCase {
    const char* name;
    const char* fen;
    u32 lines;
    std::size_t expected;  // lines reported: as asked, or every legal move when fewer
};

class LinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LinesTest, DistinctFirstMovesBestFirstAfterEveryDepth) {
    const LinesCase& c = GetParam();
    const Searched s = search(c.fen, 6, {{}, c.lines});
    ASSERT_EQ(s.reports.seen.size(), 6u);
    for (std::size_t i = 0; i < s.reports.seen.size(); ++i) {
        const std::vector<RootLine>& lines = s.reports.lines[i];
        ASSERT_EQ(lines.size(), c.expected) << "depth " << i + 1;
        EXPECT_EQ(s.reports.seen[i].move, lines[0].move);
        EXPECT_EQ(s.reports.seen[i].score, lines[0].score);
        std::set<u16> firsts;
        for (const RootLine& line : lines) firsts.insert(line.move.raw);
        EXPECT_EQ(firsts.size(), lines.size()) << "depth " << i + 1;
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(),
                                   [](const RootLine& a, const RootLine& b) {
                                       return a.score > b.score;
                                   }))
            << "depth " << i + 1;
    }
    EXPECT_EQ(s.result.move, s.reports.lines.back()[0].move);
    EXPECT_EQ(s.result.score, s.reports.lines.back()[0].score);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinesTest,
    ::testing::Values(LinesCase{"Three", KIWIPETE, 3, 3}, LinesCase{"AllTwenty", START, 20, 20},
                      LinesCase{"FewerMovesThanAsked", "7k/8/8/8/8/8/8/K7 w - - 0 1", 5, 3},
                      LinesCase{"OnlyMove", "k7/8/8/8/8/8/6q1/7K w - - 0 1", 4, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each line is scored for its own move: a mate, the queen won, the knight won, in that order.
TEST(Lines, EachLineHasItsOwnMovesScore) {
    const Searched s = search("6k1/4Bppp/8/7q/1n6/6N1/5PPP/R5K1 w - - 0 1", 6, {{}, 3});
    const std::vector<RootLine>& lines = s.reports.lines.back();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(move_to_uci(lines[0].move), "a1a8");
    EXPECT_EQ(lines[0].score, MATE_SCORE - 1);
    EXPECT_EQ(move_to_uci(lines[1].move), "g3h5");
    EXPECT_EQ(move_to_uci(lines[2].move), "e7b4");
    EXPECT_GT(lines[1].score, lines[2].score + 300);
}

// One line, and no line at all asked for, is the search that nobody watches: reading the lines
// back for the report changes nothing either.
TEST(Lines, OneLineIsTheSearchAsAlways) {
    Position pos = testing::parse(KIWIPETE);
    engine::clear_table();
    const SearchResult unwatched = engine::search(pos, engine::depth_limits(7));
    for (const u32 lines : {0u, 1u}) {
        const Searched one = search(KIWIPETE, 7, {{}, lines});
        EXPECT_EQ(one.result.nodes, unwatched.nodes) << lines;
        EXPECT_EQ(one.result.move, unwatched.move) << lines;
        EXPECT_EQ(one.result.score, unwatched.score) << lines;
        ASSERT_EQ(one.reports.lines.back().size(), 1u) << lines;
    }
}

// --- Root moves ----------------------------------------------------------------------------------

TEST(RootMoves, OnlyTheAllowedMovesAreChosenOrReported) {
    const Position pos = testing::parse(START);
    const std::vector<Move> allowed = moves_of(pos, {"a2a3", "h2h3", "b1a3"});
    for (const u32 lines : {1u, 2u, 5u}) {
        const Searched s = search(START, 6, {allowed, lines});
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), s.result.move), allowed.end());
        for (const std::vector<RootLine>& depth_lines : s.reports.lines) {
            EXPECT_EQ(depth_lines.size(), std::min<std::size_t>(lines, allowed.size()));
            for (const RootLine& line : depth_lines)
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), line.move), allowed.end())
                    << move_to_uci(line.move);
        }
    }
}

// A restriction to the move that mates scores the mate; without that move, no mate.
TEST(RootMoves, TheScoreIsTheBestOfTheAllowedMoves) {
    const char* fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    const Position pos = testing::parse(fen);
    EXPECT_EQ(search(fen, 5, {moves_of(pos, {"a1a8", "g1f1"})}).result.score, MATE_SCORE - 1);
    const Searched quiet = search(fen, 5, {moves_of(pos, {"g1f1", "h2h3"})});
    EXPECT_LT(quiet.result.score, MATE_THRESHOLD);
    EXPECT_NE(move_to_uci(quiet.result.move), "a1a8");
}

TEST(RootMoves, NamingEveryMoveOrNoLegalMoveIsTheSearchAsAlways) {
    const Position pos = testing::parse(KIWIPETE);
    const SearchResult plain = search(KIWIPETE, 7, {}).result;
    MoveList legal;
    generate_moves(pos, legal, GenMode::All);
    const std::vector<Move> every(legal.begin(), legal.end());
    EXPECT_EQ(search(KIWIPETE, 7, {every}).result.nodes, plain.nodes);
    const Move foreign[] = {Move{Square::A3, Square::H6, MoveFlag::Quiet}};
    EXPECT_EQ(search(KIWIPETE, 7, {foreign}).result.nodes, plain.nodes);
}

TEST(RootMoves, TextsSplitIntoLegalMovesAndTheRest) {
    const Position pos = testing::parse(START);
    const std::vector<std::string> texts = {"e2e4", "e2e5", "g1f3", "zz", "", "e7e5"};
    const engine::RootMoveChoice choice = engine::choose_root_moves(pos, texts);
    EXPECT_EQ(choice.moves, moves_of(pos, {"e2e4", "g1f3"}));
    EXPECT_EQ(choice.illegal, (std::vector<std::string>{"e2e5", "zz", "", "e7e5"}));
}

}  // namespace
}  // namespace kestrovane
