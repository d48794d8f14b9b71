// Playing below full strength: full strength is the plain search, a level spends its node budget
// and no more, and the choice among the lines keeps to the plausible, to the loss cap and to the
// searched root moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine.hpp"
#include "makemove.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

// Strength is tested in three stages: the mapping from a skill or rating to a level and its
// Weakness, the choice among given lines, and whole games of engine::play where both meet a real
// search. The choice tests need no search: lines_of builds lines with scores set by hand, and
// choices counts what choose_move picks from them over many seeds. The play tests gather each
// iteration through the record callback and hold the final result against those reports. The
// search table outlives a call, so tests that compare or measure searches clear it first.
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
// White to move: Qd3 and Nb5 are safe; Qd5 and Nd5 hand their piece to the e6 pawn.
const char* const HANGING = "6k1/5ppp/4p3/8/8/2N5/5PPP/3Q2K1 w - - 0 1";
// The sample behind both kinds of claim: "sometimes" means at least one pick in 200 seeds, "never"
// means none in the same 200.
constexpr u64 SEEDS = 200;

// Both vectors grow together, so the same index in each is the same iteration.
struct Reports {
    std::vector<IterationReport> seen;
    std::vector<std::vector<RootLine>> lines;
};

// The context must point to a Reports, since the cast is not checked. The lines are copied out, so
// they can be read after the search has returned. Answering Continue leaves the end of the search
// to its limits and its strength.
Verdict record(void* context, const IterationReport& report) {
    auto* reports = static_cast<Reports*>(context);
    reports->seen.push_back(report);
    reports->lines.emplace_back(report.lines.begin(), report.lines.end());
    return Verdict::Continue;
}

bool is_legal(const Position& pos, Move m) {
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    return std::find(list.begin(), list.end(), m) != list.end();
}

// How often each line's move is chosen over SEEDS seeds.
std::vector<int> choices(const char* fen, const std::vector<RootLine>& lines, double level) {
    Position pos = testing::parse(fen);
    // One counter for each line, in the order of lines.
    std::vector<int> counts(lines.size(), 0);
    for (u64 seed = 0; seed < SEEDS; ++seed) {
        const Move chosen = choose_move(pos, lines, weakness_at(level), seed);
        const auto at = std::find_if(lines.begin(), lines.end(), [chosen](const RootLine& line) {
            return line.move == chosen;
        });
        EXPECT_NE(at, lines.end());
        // EXPECT does not end the function, so a move outside the lines must be kept from indexing
        // past the counters.
        if (at != lines.end()) ++counts[static_cast<std::size_t>(at - lines.begin())];
    }
    return counts;
}

// Keeps the order of the list, which the tests rely on when they read counts[1] or counts[2]. The
// moves are written in UCI and read against the position in fen.
std::vector<RootLine> lines_of(const char* fen,
                               std::initializer_list<std::pair<const char*, i32>> scored) {
    const Position pos = testing::parse(fen);
    std::vector<RootLine> lines;
    for (const auto& [text, score] : scored) lines.push_back({move_from_uci(pos, text), score});
    return lines;
}

// --- Full strength ------------------------------------------------------------------------------

class FullStrength : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Positions, FullStrength, ::testing::Values(START, KIWIPETE, HANGING));

TEST_P(FullStrength, IsThePlainSearchNodeForNode) {
    // The default Strength and the top skill must both count as full.
    for (const Strength strength : {Strength{}, Strength::from_skill(MAX_SKILL)}) {
        Position pos = testing::parse(GetParam());
        engine::clear_table();
        const SearchResult plain = engine::search(pos, engine::depth_limits(7));
        // Cleared a second time because entries left by the plain search would change the node
        // count of the one compared with it.
        engine::clear_table();
        // The seed is arbitrary: at full strength it must have no influence.
        const SearchResult played = engine::play(pos, engine::depth_limits(7), strength, 12345);
        EXPECT_EQ(played.move, plain.move);
        EXPECT_EQ(played.nodes, plain.nodes);
        EXPECT_EQ(played.score, plain.score);
        EXPECT_EQ(played.depth, plain.depth);
    }
}

// --- The levels ---------------------------------------------------------------------------------

TEST(Levels, SkillAndRatingAreClampedAndTheTopOfEachIsItsEnd) {
    EXPECT_TRUE(Strength::from_skill(MAX_SKILL).full());
    EXPECT_TRUE(Strength::from_skill(MAX_SKILL + 5).full());
    EXPECT_EQ(Strength::from_skill(-3).level, MIN_SKILL);
    EXPECT_EQ(Strength::from_elo(MIN_ELO - 100).level, MIN_SKILL);
    // The highest rating stops one level short of the top skill, and ratings above it are clamped
    // to the same place. A rating therefore never gives full strength; only the skill scale does.
    EXPECT_EQ(Strength::from_elo(MAX_ELO).level, MAX_SKILL - 1);
    EXPECT_FALSE(Strength::from_elo(MAX_ELO + 100).full());
}

TEST(Levels, EachMeasuredRatingIsItsLevelAndEveryRatingBetweenRisesWithIt) {
    for (const RatedLevel& rated : RATED_LEVELS)
        EXPECT_DOUBLE_EQ(Strength::from_elo(rated.elo).level, rated.level) << rated.elo;
    // Compares neighbouring ratings one point apart, so a flat stretch between two measured levels
    // would fail.
    for (i32 elo = MIN_ELO + 1; elo <= MAX_ELO; ++elo)
        EXPECT_GT(Strength::from_elo(elo).level, Strength::from_elo(elo - 1).level) << elo;
}

TEST(Levels, EveryStepUpSearchesMoreAndStraysLess) {
    // Stops before MAX_SKILL, which is full strength, so the last pair compared is MAX_SKILL - 2
    // with MAX_SKILL - 1.
    for (i32 level = MIN_SKILL + 1; level < MAX_SKILL; ++level) {
        const Weakness lower = weakness_at(level - 1);
        const Weakness higher = weakness_at(level);
        EXPECT_GT(higher.nodes, lower.nodes) << level;
        EXPECT_LE(higher.lines, lower.lines) << level;
        // With fewer than two lines there would be nothing to choose between.
        EXPECT_GE(higher.lines, 2u) << level;
        EXPECT_LT(higher.noise_cp, lower.noise_cp) << level;
        EXPECT_LT(higher.max_loss_cp, lower.max_loss_cp) << level;
        EXPECT_LE(higher.blind_percent, lower.blind_percent) << level;
        // Equality has to be allowed: the percentage is already 0 at level 4, so it cannot fall
        // further above that.
        EXPECT_LE(higher.careless_percent, lower.careless_percent) << level;
    }
}

// --- The choice ---------------------------------------------------------------------------------

TEST(Choice, NoLinesNoMoveAndOneLineItsMove) {
    Position pos = testing::parse(HANGING);
    EXPECT_EQ(choose_move(pos, {}, weakness_at(0), 1), NO_MOVE);
    // A single line is played however bad its score, here -900 at the weakest level.
    const std::vector<RootLine> one = lines_of(HANGING, {{"d1d7", -900}});
    EXPECT_EQ(choose_move(pos, one, weakness_at(0), 1), one[0].move);
}

// The same position reached by a move, its clocks and history other than the FEN's, chooses as
// the position read from the FEN does, seed for seed; over the seeds each close line is played.
TEST(Choice, FollowsTheSeedAndThePositionAloneAndOtherSeedsVary) {
    const auto lines = lines_of(HANGING, {{"d1d3", 20}, {"c3b5", 15}, {"h2h3", 10}, {"g2g3", 5}});
    Position read = testing::parse(HANGING);
    // After Kg8 the pieces and the side to move are those of HANGING, but the clocks read 8 and 31
    // instead of 0 and 1.
    Position reached = testing::parse("7k/5ppp/4p3/8/8/2N5/5PPP/3Q2K1 b - - 7 30");
    make_move(reached, move_from_uci(reached, "h8g8"));
    // Equal hashes show that the clocks are not part of the hash, and that the two positions
    // differ only in what the choice must ignore.
    ASSERT_EQ(reached.hash, read.hash);
    for (u64 seed = 0; seed < SEEDS; ++seed)
        EXPECT_EQ(choose_move(reached, lines, weakness_at(3), seed),
                  choose_move(read, lines, weakness_at(3), seed))
            << seed;
    // The four scores lie within 15 centipawns, and none of the lines may end with a count of
    // zero.
    const std::vector<int> counts = choices(HANGING, lines, 3);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 0) << "each close line is played";
}

TEST(Choice, FromLevelFourNeverHandsOverTheMovedPieceUnlessTheSearchFoundItBest) {
    // Equal in the search's eyes, and a glance misses the pawn's capture: only the exchange on
    // the target square tells them apart.
    const auto lines = lines_of(HANGING, {{"d1d3", 0}, {"d1d5", 0}, {"c3d5", 0}, {"c3b5", 0}});
    for (const double level : {4.0, 10.0}) {
        const std::vector<int> counts = choices(HANGING, lines, level);
        // Index 1 is Qd5 and index 2 is Nd5, the two moves that lose their piece to the pawn.
        EXPECT_EQ(counts[1], 0) << level;
        EXPECT_EQ(counts[2], 0) << level;
    }
    // The same knight move, now 40 ahead of the quiet one. Being the best line exempts it from the
    // exchange test that excludes it above.
    const auto sacrifice = lines_of(HANGING, {{"c3d5", 40}, {"d1d3", 0}});
    EXPECT_GT(choices(HANGING, sacrifice, 4)[0], 0) << "the search's own best line stays";
}

TEST(Choice, BelowLevelFourACarelessMoveSometimesLeavesItsPieceToBeTaken) {
    const auto lines = lines_of(HANGING, {{"d1d3", 0}, {"d1d5", 0}, {"c3d5", 0}, {"c3b5", 0}});
    // Adds up the picks of Qd5 and Nd5. All four scores are equal, so the search gives no reason
    // to avoid either.
    const auto handed_over = [&](double level) {
        const std::vector<int> counts = choices(HANGING, lines, level);
        return counts[1] + counts[2];
    };
    // Both levels use the same 200 seeds, so the difference comes from the level.
    EXPECT_GT(handed_over(0), handed_over(3));
    EXPECT_GT(handed_over(3), 0);
    EXPECT_EQ(weakness_at(4).careless_percent, 0);
}

TEST(Choice, TheLossCapHoldsWhateverTheNoise) {
    for (const i32 level : {0, 8, 15, 19}) {
        const i32 cap = weakness_at(level).max_loss_cp;
        // The second line lies one centipawn beyond the cap: with a cap of 50 it would score -51.
        // Nb5 is a safe square, so the exchange test cannot be what keeps it out.
        const auto lines = lines_of(HANGING, {{"d1d3", 0}, {"c3b5", -cap - 1}});
        EXPECT_EQ(choices(HANGING, lines, level)[1], 0) << level;
    }
}

TEST(Choice, ALowLevelSometimesMissesWhatOnlyTheSearchSawAMidLevelNever) {
    // Nb5 said by the search to lose a piece (a reply the glance does not see).
    const auto lines = lines_of(HANGING, {{"d1d3", 0}, {"c3b5", -300}});
    // Level 0 must let a loss of 300 through at least once in the 200 seeds; level 10 must not do
    // so at all.
    EXPECT_GT(choices(HANGING, lines, 0)[1], 0);
    EXPECT_EQ(choices(HANGING, lines, 10)[1], 0);
}

// --- Weakened searches --------------------------------------------------------------------------

TEST(Weakened, EndsOnItsNodeBudgetNotOnTheClock) {
    for (const i32 level : {0, 6, 12}) {
        Position pos = testing::parse(KIWIPETE);
        engine::clear_table();
        Reports reports;
        // A minute on the clock and a depth of 64 are meant to be out of reach, which leaves the
        // node budget to end the search.
        const SearchResult result =
            engine::play(pos, engine::timed_limits(60'000, 60'000, 64), Strength::from_skill(level),
                         7, {nullptr, record, &reports});
        const u64 budget = weakness_at(level).nodes;
        ASSERT_FALSE(reports.seen.empty()) << level;
        // The budget is a floor here: the iteration that crosses it may run past it.
        EXPECT_GE(result.nodes, budget) << level;
        EXPECT_LT(result.depth, 64) << level;
        // Only the last iteration may reach the budget. With a budget of 2000, reports at 400, 900
        // and 2100 nodes pass, while another iteration after 2100 would fail. A single report has
        // no predecessor to check.
        if (reports.seen.size() > 1) {
            EXPECT_LT(reports.seen[reports.seen.size() - 2].nodes, budget) << level;
        }
    }
}

TEST(Weakened, RepeatsItselfForTheSameSeed) {
    const auto play = [](u64 seed) {
        Position pos = testing::parse(KIWIPETE);
        // Without this the second run would find the first one's entries and count different
        // nodes.
        engine::clear_table();
        return engine::play(pos, engine::depth_limits(64), Strength::from_skill(4), seed);
    };
    const SearchResult first = play(99);
    const SearchResult again = play(99);
    EXPECT_EQ(again.move, first.move);
    EXPECT_EQ(again.nodes, first.nodes);
    EXPECT_EQ(again.score, first.score);
}

struct RestrictedCase {
    std::size_t threads;
    i32 level;
};

class Restricted : public ::testing::TestWithParam<RestrictedCase> {
protected:
    void SetUp() override {
        // The thread count is shared by the whole process. If it is not taken as asked, the test
        // body is skipped, and TearDown still puts it back to one.
        ASSERT_EQ(engine::set_threads(GetParam().threads), GetParam().threads);
    }
    void TearDown() override { engine::set_threads(1); }
};

INSTANTIATE_TEST_SUITE_P(ThreadsAndLevels, Restricted,
                         ::testing::Values(RestrictedCase{1, 0}, RestrictedCase{1, 10},
                                           RestrictedCase{2, 0}, RestrictedCase{2, 10},
                                           RestrictedCase{2, 15}));

TEST_P(Restricted, PlaysASearchedRootMoveAndShowsTheLinesAsked) {
    Position pos = testing::parse(KIWIPETE);
    const std::vector<std::string> texts = {"e2a6", "d5e6", "g2h3", "e1g1", "a2a3", "f3f6"};
    const engine::RootMoveChoice root = engine::choose_root_moves(pos, texts);
    // Guards the list above: a mistyped or illegal move would otherwise quietly shrink the set
    // being tested.
    ASSERT_TRUE(root.illegal.empty());
    for (u64 seed = 0; seed < 6; ++seed) {
        engine::clear_table();
        Reports reports;
        const SearchResult result =
            engine::play(pos, engine::timed_limits(10'000, 10'000, 64),
                         Strength::from_skill(GetParam().level), seed, {nullptr, record, &reports},
                         {root.moves, 3});
        EXPECT_TRUE(is_legal(pos, result.move));
        EXPECT_NE(std::find(root.moves.begin(), root.moves.end(), result.move), root.moves.end());
        ASSERT_FALSE(reports.lines.empty());
        // Each iteration reports the three lines asked for, whatever number the level itself uses
        // for its choice.
        for (const std::vector<RootLine>& lines : reports.lines) EXPECT_EQ(lines.size(), 3u);
    }
}

TEST_P(Restricted, PlaysOneOfTheLastIterationsLinesWithItsScore) {
    Position pos = testing::parse(START);
    for (u64 seed = 0; seed < 6; ++seed) {
        engine::clear_table();
        Reports reports;
        // There is no clock here and the depth is far off, so the level's node budget ends the
        // search. Asking for MAX_LINES lines makes the candidates visible in the reports.
        const SearchResult result = engine::play(
            pos, engine::depth_limits(64), Strength::from_skill(GetParam().level), seed,
            {nullptr, record, &reports}, {{}, engine::MAX_LINES});
        ASSERT_FALSE(reports.lines.empty());
        const std::vector<RootLine>& last = reports.lines.back();
        const auto line = std::find_if(last.begin(), last.end(), [&](const RootLine& l) {
            return l.move == result.move;
        });
        ASSERT_NE(line, last.end());
        // When a weaker line is chosen, the result must carry that line's own score and not the
        // best line's.
        EXPECT_EQ(line->score, result.score);
    }
}

}  // namespace
}  // namespace kestrovane
