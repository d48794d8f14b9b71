// The searches with tablebases open: the root moves that keep the tables' result, the probes
// below the root and their score band, the fifty-move rule both ways, the options that turn the
// probes off (at the root too), and a broken table, which the searches go on without.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "makemove.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

const std::string DATA = TEST_DATA_DIR;
// The small tables and the two endings beside them, which need those for their captures.
const std::string PATHS = DATA + "/syzygy:" + DATA + "/syzygy-endings";

struct Searched {
    SearchResult result;
    std::string move;
    std::optional<u64> tbhits;  // of the last report
};

Searched search_to(std::string_view fen, i32 depth, std::span<const Move> moves = {},
                   const Strength& strength = {}) {
    Position pos = testing::parse(fen);
    struct Last {
        std::optional<u64> tbhits;
        static Verdict done(void* context, const IterationReport& report) {
            static_cast<Last*>(context)->tbhits = report.tbhits;
            return Verdict::Continue;
        }
    } last;
    const SearchResult result = engine::play(pos, engine::depth_limits(depth), strength, 1,
                                             {nullptr, Last::done, &last}, {moves, 1});
    return {result, move_to_uci(result.move), last.tbhits};
}

// The mover's result after `move` as the tables give it, the fifty-move counter aside.
TbResult result_after(std::string_view fen, std::string_view move) {
    Position pos = testing::parse(fen);
    make_move(pos, move_from_uci(pos, move));
    const WdlProbe probe = engine::probe_wdl(pos);
    EXPECT_EQ(probe.status, ProbeStatus::Ok) << probe.problem;
    return TbResult(-static_cast<int>(probe.result));
}

class SearchWithTables : public ::testing::Test {
protected:
    void SetUp() override {
        engine::clear_table();
        ASSERT_EQ(engine::open_tablebases(PATHS).counts.largest, 4);
    }
    void TearDown() override {
        engine::open_tablebases("");
        engine::set_tablebase_options({});
        engine::clear_table();
    }
};

struct OnlyMoveCase {
    const char* fen;
    const char* move;  // the one move that does not lose
};

// A shallow search alone plays a losing rook move in each (h7f7, f2f7); the tables leave it the
// one move that holds, which is then also what a weakened player must play.
TEST_F(SearchWithTables, HoldTheDrawWithTheOnlyMoveThatDoes) {
    const OnlyMoveCase cases[] = {{"8/7R/8/5K2/8/8/3q4/4k3 w - - 0 1", "h7h1"},
                                  {"8/k7/1q6/8/8/8/5R2/K7 w - - 0 1", "f2a2"}};
    for (const OnlyMoveCase& c : cases) {
        for (const Strength strength : {Strength{}, Strength::from_skill(0)}) {
            const Searched searched = search_to(c.fen, 3, {}, strength);
            EXPECT_EQ(searched.move, c.move) << c.fen << " level " << strength.level;
            EXPECT_EQ(searched.result.score, 0) << c.fen;
            // Every root move was probed once.
            ASSERT_TRUE(searched.tbhits.has_value());
            EXPECT_GT(*searched.tbhits, 0u);
        }
    }
}

TEST_F(SearchWithTables, PlayTheMovesAskedForEvenWhenTheyLose) {
    const char* fen = "8/7R/8/5K2/8/8/3q4/4k3 w - - 0 1";
    const Position pos = testing::parse(fen);
    const Move asked[] = {move_from_uci(pos, "h7f7")};
    const Searched searched = search_to(fen, 3, asked);
    EXPECT_EQ(searched.move, "h7f7");
    EXPECT_LE(searched.result.score, -TB_WIN_THRESHOLD);
}

// A root in the tables without a move, mated or stalemated, is what it is without the tables.
TEST_F(SearchWithTables, AGameOverInTheTablesHasNoMove) {
    for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"}) {
        const Searched searched = search_to(fen, 3);
        EXPECT_EQ(searched.result.move, NO_MOVE) << fen;
        EXPECT_EQ(searched.result.score, 0) << fen;
    }
}

struct FiftyMoveCase {
    bool counted;
    i32 score;  // of the root: the cursed win is a draw by the rule, or a win without it
};

// DTZ 11 at the root, and 95 plies already played: the mate comes after the fifty moves.
TEST_F(SearchWithTables, CursedWinsAreDrawsOrWinsByTheFiftyMoveRule) {
    const char* fen = "8/8/8/8/8/2k5/8/KQ6 w - - 95 80";
    for (const FiftyMoveCase c : {FiftyMoveCase{true, 0}, FiftyMoveCase{false, TB_WIN_SCORE - 1}}) {
        engine::set_tablebase_options({1, c.counted, 7});
        const Searched searched = search_to(fen, 4);
        EXPECT_EQ(searched.result.score, c.score) << "counted " << c.counted;
        // Either way the move keeps the win that the rule may take away.
        EXPECT_EQ(result_after(fen, searched.move), TbResult::Win) << searched.move;
    }
}

// Five pieces at the root, four after the queen takes the knight: a win the tables prove a ply
// below the root, scored in the tablebase band.
TEST_F(SearchWithTables, ProbesBelowTheRootScoreCapturesIntoTheTables) {
    const char* fen = "4k3/7r/8/3n4/8/8/1K6/3Q4 w - - 0 1";
    const Searched searched = search_to(fen, 4);
    EXPECT_EQ(searched.move, "d1d5");
    EXPECT_EQ(searched.result.score, TB_WIN_SCORE - 1);
    ASSERT_TRUE(searched.tbhits.has_value());
    EXPECT_GT(*searched.tbhits, 0u);
}

// A probe limit of 0, or a probe depth beyond every node's, leaves the search as it is without
// tables: the same move, score and nodes, and no probe.
TEST_F(SearchWithTables, OptionsThatForbidProbesLeaveTheSearchUnchanged) {
    const char* fen = "4k3/7r/8/3n4/8/8/1K6/3Q4 w - - 0 1";
    engine::open_tablebases("");
    const Searched without = search_to(fen, 6);
    EXPECT_FALSE(without.tbhits.has_value());
    engine::open_tablebases(PATHS);
    for (const engine::TablebaseOptions options :
         {engine::TablebaseOptions{1, true, 0}, engine::TablebaseOptions{100, true, 7}}) {
        engine::set_tablebase_options(options);
        engine::clear_table();
        const Searched searched = search_to(fen, 6);
        EXPECT_EQ(searched.move, without.move);
        EXPECT_EQ(searched.result.score, without.result.score);
        EXPECT_EQ(searched.result.nodes, without.result.nodes);
        EXPECT_EQ(searched.tbhits, std::optional<u64>(0));
    }
}

// A probe limit of 0 leaves a root in the tables unranked too: the shallow search plays its
// losing rook move, node for node as without tables, where the ranking would hold the draw.
TEST_F(SearchWithTables, AProbeLimitOf0LeavesARootInTheTablesUnranked) {
    const char* fen = "8/7R/8/5K2/8/8/3q4/4k3 w - - 0 1";
    engine::open_tablebases("");
    const Searched without = search_to(fen, 3);
    engine::open_tablebases(PATHS);
    engine::set_tablebase_options({1, true, 0});
    engine::clear_table();
    const Searched searched = search_to(fen, 3);
    EXPECT_NE(searched.move, "h7h1");
    EXPECT_EQ(searched.move, without.move);
    EXPECT_EQ(searched.result.score, without.result.score);
    EXPECT_EQ(searched.result.nodes, without.result.nodes);
    EXPECT_EQ(searched.tbhits, std::optional<u64>(0));
}

// Helper threads probe the same set as the main thread, and their probes are counted.
TEST(TablebaseThreads, SearchWithTablesOnFourThreads) {
    ASSERT_EQ(engine::open_tablebases(PATHS).counts.largest, 4);
    ASSERT_EQ(engine::set_threads(4), 4u);
    engine::clear_table();
    const Searched searched = search_to("4k3/7r/8/3n4/8/8/1K6/3Q4 w - - 0 1", 8);
    engine::set_threads(1);
    engine::open_tablebases("");
    EXPECT_EQ(searched.move, "d1d5");
    EXPECT_EQ(searched.result.score, TB_WIN_SCORE - 1);
    ASSERT_TRUE(searched.tbhits.has_value());
    EXPECT_GT(*searched.tbhits, 0u);
}

// A table that is not one is found out by the first search that needs it, named, and the search
// plays on without it.
TEST_F(SearchWithTables, ABrokenTableIsNamedAndTheSearchPlaysOn) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kestrovane-broken-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"KQvK.rtbw", "KQvK.rtbz"})
        std::ofstream(dir / name) << std::string(4096, 'x');
    ASSERT_EQ(engine::open_tablebases(dir.string()).counts.largest, 3);
    const Searched searched = search_to("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 4);
    EXPECT_NE(searched.result.move, NO_MOVE);
    EXPECT_GT(searched.result.score, 0);
    EXPECT_LT(searched.result.score, TB_WIN_THRESHOLD);
    const std::vector<std::string> problems = engine::tablebase_problems();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find("KQvK.rtbw"), std::string::npos) << problems.front();
    engine::open_tablebases("");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrovane
