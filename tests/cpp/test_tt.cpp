// Transposition table: hits and misses, the replacement rule, mate-distance conversion,
// generations and clearing, sizes, and entries torn by racing threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tt.hpp"

namespace kestrovane {
namespace {

// A hash from its three parts: stored key (bits 32-63), unused bits 23-31, slot (bits 0-22).
constexpr u64 make_hash(u32 key, u32 middle, u32 slot) {
    return u64{key} << 32 | u64{middle & 0x1FF} << 23 | (slot & 0x7FFFFF);
}

const Move E2E4{Square::E2, Square::E4, MoveFlag::DoublePush};
const Move G1F3{Square::G1, Square::F3, MoveFlag::Quiet};

// One table for the suite: each allocation is 96 MiB, so tests clear it instead.
class TranspositionTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { table = std::make_unique<TranspositionTable>(); }
    static void TearDownTestSuite() { table.reset(); }
    void SetUp() override { table->clear(); }

    static std::unique_ptr<TranspositionTable> table;
};
std::unique_ptr<TranspositionTable> TranspositionTableTest::table;

TEST_F(TranspositionTableTest, EmptyTableMissesEvenForKeyZero) {
    EXPECT_FALSE(table->probe(make_hash(0, 0, 0)));
    EXPECT_FALSE(table->probe(make_hash(0, 0, 12345)));
    EXPECT_FALSE(table->probe(make_hash(0xDEADBEEF, 7, 0x7FFFFF)));
}

TEST_F(TranspositionTableTest, StoredEntryIsReadBack) {
    const u64 hash = make_hash(0xABCDEF01, 3, 777);
    table->store(hash, E2E4, -35, 7, Bound::Lower, 2);
    const auto entry = table->probe(hash);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->move, E2E4);
    EXPECT_EQ(entry->score, -35);
    EXPECT_EQ(entry->depth, 7);
    EXPECT_EQ(entry->bound, Bound::Lower);
    EXPECT_FALSE(table->probe(make_hash(0xABCDEF02, 3, 777)));
    EXPECT_FALSE(table->probe(make_hash(0xABCDEF01, 3, 778)));
}

TEST_F(TranspositionTableTest, BitsTwentyThreeToThirtyOneTakeNoPart) {
    table->store(make_hash(42, 0x000, 99), G1F3, 10, 3, Bound::Exact, 0);
    const auto entry = table->probe(make_hash(42, 0x1FF, 99));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->move, G1F3);
}

TEST_F(TranspositionTableTest, ClearEmptiesEverySlotAndRestartsGenerations) {
    table->new_search();
    table->new_search();
    table->store(make_hash(1, 0, 5), E2E4, 0, 1, Bound::Exact, 0);
    table->clear();
    EXPECT_FALSE(table->probe(make_hash(1, 0, 5)));
    EXPECT_EQ(table->generation(), 0);
}

// Clearing starts a new epoch and writes memory only when the epoch count wraps: whatever the
// number of clears, a slot written before the last one behaves exactly as an empty slot, whether
// it was written in every round or only long ago (its epoch comes round again at the wrap).
struct ClearCase {
    int clears;
    bool store_every_round;
};

class ClearCountTest : public TranspositionTableTest,
                       public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearCountTest, SlotsWrittenBeforeAClearReadAsEmpty) {
    const u64 deep = make_hash(21, 0, 400);
    const u64 other = make_hash(22, 0, 400);
    for (int i = 0; i < GetParam().clears; ++i) {
        if (i == 0 || GetParam().store_every_round)
            table->store(deep, E2E4, 90, 20, Bound::Exact, 0);
        table->clear();
        ASSERT_FALSE(table->probe(deep)) << "after clear " << i + 1;
    }
    // A deep entry of generation 0 would refuse this shallow store for another position.
    table->store(other, G1F3, 5, 1, Bound::Lower, 0);
    EXPECT_TRUE(table->probe(other));
    // Move 0 for the old position does not bring back the move stored before the clear.
    table->clear();
    table->store(deep, NO_MOVE, 5, 1, Bound::Upper, 0);
    const auto entry = table->probe(deep);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->move, NO_MOVE);
}

INSTANTIATE_TEST_SUITE_P(Counts, ClearCountTest,
                         ::testing::Values(ClearCase{1, true}, ClearCase{254, true},
                                           ClearCase{255, true}, ClearCase{256, true},
                                           ClearCase{600, true}, ClearCase{256, false},
                                           ClearCase{600, false}));

struct ReplacementCase {
    const char* name;
    bool same_position;
    bool earlier_generation;
    i32 old_depth;
    i32 new_depth;
    bool replaced;
};

class ReplacementTest : public TranspositionTableTest,
                        public ::testing::WithParamInterface<ReplacementCase> {};

TEST_P(ReplacementTest, FollowsTheDepthAndGenerationRule) {
    const ReplacementCase& c = GetParam();
    const u64 old_hash = make_hash(1000, 0, 321);
    const u64 new_hash = c.same_position ? old_hash : make_hash(2000, 0, 321);
    table->store(old_hash, E2E4, 50, c.old_depth, Bound::Exact, 0);
    if (c.earlier_generation) table->new_search();
    table->store(new_hash, G1F3, -20, c.new_depth, Bound::Upper, 0);

    const auto entry = table->probe(new_hash);
    ASSERT_EQ(bool(entry), c.replaced);
    if (c.replaced) {
        EXPECT_EQ(entry->move, G1F3);
        EXPECT_EQ(entry->depth, c.new_depth);
        EXPECT_EQ(entry->generation, table->generation());
    }
    if (!c.same_position) {
        EXPECT_EQ(bool(table->probe(old_hash)), !c.replaced);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacementTest,
    ::testing::Values(ReplacementCase{"MuchShallowerRefused", false, false, 6, 3, false},
                      ReplacementCase{"TwoPliesShallowerAccepted", false, false, 6, 4, true},
                      ReplacementCase{"DeeperAccepted", false, false, 6, 9, true},
                      ReplacementCase{"EarlierSearchAlwaysYields", false, true, 6, 3, true},
                      ReplacementCase{"SamePositionAlwaysReplaced", true, false, 12, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranspositionTableTest, MoveZeroKeepsTheMoveOfTheSamePositionOnly) {
    const u64 hash = make_hash(77, 0, 1);
    table->store(hash, E2E4, 5, 4, Bound::Lower, 0);
    table->store(hash, NO_MOVE, 8, 5, Bound::Upper, 0);
    auto entry = table->probe(hash);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->move, E2E4);
    EXPECT_EQ(entry->score, 8);
    EXPECT_EQ(entry->bound, Bound::Upper);

    const u64 other = make_hash(78, 0, 1);
    table->store(other, NO_MOVE, 0, 5, Bound::Upper, 0);
    entry = table->probe(other);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->move, NO_MOVE);
}

TEST_F(TranspositionTableTest, MateScoreIsStoredRelativeToTheNode) {
    const u64 hash = make_hash(5, 0, 5);
    table->store(hash, E2E4, 29990, 3, Bound::Exact, 5);
    const auto entry = table->probe(hash);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->score, 29995);
    EXPECT_EQ(score_from_tt(entry->score, 3), 29992);
}

TEST_F(TranspositionTableTest, GenerationWrapsAfter256Searches) {
    const u64 deep = make_hash(9, 0, 64);
    const u64 shallow = make_hash(10, 0, 64);
    table->new_search();
    table->store(deep, E2E4, 0, 8, Bound::Exact, 0);
    for (int i = 0; i < 256; ++i) table->new_search();
    // The old entry now looks like one of the current search and refuses the shallow store.
    table->store(shallow, G1F3, 0, 2, Bound::Exact, 0);
    EXPECT_TRUE(table->probe(deep));
    EXPECT_FALSE(table->probe(shallow));
}

TEST_F(TranspositionTableTest, HashfullCountsTheCurrentSearchsEntriesInTheSample) {
    EXPECT_EQ(table->hashfull(), 0);
    table->new_search();
    for (u32 slot = 0; slot < 500; ++slot)
        table->store(make_hash(1, 0, slot), E2E4, 0, 1, Bound::Exact, 0);
    // Outside the 1000 sampled slots: not counted.
    table->store(make_hash(1, 0, 5000), E2E4, 0, 1, Bound::Exact, 0);
    EXPECT_EQ(table->hashfull(), 500);
    // Entries of an earlier search are free for the taking: they no longer count.
    table->new_search();
    table->store(make_hash(2, 0, 7), G1F3, 0, 1, Bound::Lower, 0);
    EXPECT_EQ(table->hashfull(), 1);
}

// --- Sizes ------------------------------------------------------------------------------------

struct SizeCase {
    std::size_t mib;
    std::size_t slots;
};

class TableSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TableSizeTest, TheLargestPowerOfTwoSlotCountThatFits) {
    EXPECT_EQ(TranspositionTable::slots_for(GetParam().mib), GetParam().slots);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TableSizeTest,
                         ::testing::Values(SizeCase{1, 1 << 16}, SizeCase{16, 1 << 20},
                                           SizeCase{95, 1 << 22}, SizeCase{96, 1 << 23},
                                           SizeCase{191, 1 << 23}, SizeCase{192, 1 << 24},
                                           SizeCase{1024, 1 << 26},
                                           SizeCase{65536, std::size_t{1} << 32}));

// A small table behaves as the default one: the slot is the hash's low bits, the hashfull
// sample is still 1000 slots, and the wipe after 255 clears empties what was written.
TEST(SmallTable, IndexesHashfullAndWipesAsTheDefaultDoes) {
    TranspositionTable table(1);
    ASSERT_EQ(table.slot_count(), 1u << 16);
    table.new_search();
    for (u32 slot = 0; slot < 1000; ++slot)
        table.store(make_hash(3, 0, slot), E2E4, 0, 1, Bound::Exact, 0);
    EXPECT_EQ(table.hashfull(), 1000);

    // Bit 16 and up choose no slot here: this hash lands on slot 5 and replaces its entry.
    const u64 above_mask = make_hash(4, 0, 5 | 1 << 16);
    table.store(above_mask, G1F3, 0, 1, Bound::Exact, 0);
    EXPECT_TRUE(table.probe(make_hash(4, 0, 5)));
    EXPECT_FALSE(table.probe(make_hash(3, 0, 5)));
    table.store(make_hash(5, 0, 0xFFFF), E2E4, 0, 1, Bound::Exact, 0);

    for (int i = 0; i < 255; ++i) table.clear();
    EXPECT_EQ(table.hashfull(), 0);
    EXPECT_FALSE(table.probe(make_hash(3, 0, 999)));
    EXPECT_FALSE(table.probe(make_hash(5, 0, 0xFFFF)));
    table.store(make_hash(6, 0, 0xFFFF), G1F3, 0, 1, Bound::Exact, 0);
    EXPECT_TRUE(table.probe(make_hash(6, 0, 0xFFFF)));
}

TEST(SmallTable, ResizeEmptiesAndAFailedOneKeepsTheTable) {
    TranspositionTable table(1);
    table.store(make_hash(7, 0, 42), E2E4, 0, 1, Bound::Exact, 0);
    ASSERT_TRUE(table.resize(2));
    EXPECT_EQ(table.slot_count(), 1u << 17);
    EXPECT_FALSE(table.probe(make_hash(7, 0, 42)));

    table.store(make_hash(8, 0, 42), G1F3, 0, 1, Bound::Exact, 0);
    // A petabyte: more than any address space holds.
    EXPECT_FALSE(table.resize(std::size_t{1} << 30));
    EXPECT_EQ(table.slot_count(), 1u << 17);
    const auto entry = table.probe(make_hash(8, 0, 42));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->move, G1F3);
}

// --- Threads racing on one slot ------------------------------------------------------------------

// A writer keeps storing two different entries for one position and one for another position
// into the same slot while a reader probes: every hit is exactly one of the entries stored for
// the probed position, never words of two stores mixed.
TEST(RacingThreads, TornEntriesReadAsMisses) {
    TranspositionTable table(1);
    const u64 mine = make_hash(100, 0, 77);
    const u64 foreign = make_hash(200, 0, 77);
    std::atomic<bool> started{false};
    std::jthread writer([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            table.store(mine, E2E4, 123, 5, Bound::Lower, 0);
            started.store(true, std::memory_order_relaxed);
            table.store(mine, G1F3, -321, 9, Bound::Upper, 0);
            table.store(foreign, NO_MOVE, 777, 2, Bound::Exact, 0);
        }
    });
    while (!started.load(std::memory_order_relaxed)) std::this_thread::yield();
    int hits = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const auto entry = table.probe(mine);
        if (!entry) continue;
        ++hits;
        const bool first = entry->move == E2E4 && entry->score == 123 && entry->depth == 5 &&
                           entry->bound == Bound::Lower;
        const bool second = entry->move == G1F3 && entry->score == -321 && entry->depth == 9 &&
                            entry->bound == Bound::Upper;
        ASSERT_TRUE(first || second) << "probe " << i << ": move " << entry->move.raw
                                     << " score " << entry->score << " depth "
                                     << int(entry->depth);
    }
    EXPECT_GT(hits, 0);
}

struct MateConversionCase {
    i32 score;
    i32 ply;
    i32 stored;
};

class MateConversionTest : public ::testing::TestWithParam<MateConversionCase> {};

TEST_P(MateConversionTest, ToTableAndBack) {
    const MateConversionCase& c = GetParam();
    EXPECT_EQ(score_to_tt(c.score, c.ply), c.stored);
    if (c.stored > -32768 && c.stored < 32767) {
        EXPECT_EQ(score_from_tt(c.stored, c.ply), c.score);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MateConversionTest,
    ::testing::Values(MateConversionCase{29990, 5, 29995}, MateConversionCase{-29990, 5, -29995},
                      MateConversionCase{29488, 10, 29498}, MateConversionCase{-29488, 10, -29498},
                      // Tablebase wins and losses are counted from the root as mates are; the
                      // scores below their band are evaluations.
                      MateConversionCase{29487, 10, 29497}, MateConversionCase{-29487, 10, -29497},
                      MateConversionCase{19488, 10, 19498}, MateConversionCase{-19488, 10, -19498},
                      MateConversionCase{19487, 10, 19487}, MateConversionCase{-19487, 10, -19487},
                      MateConversionCase{0, 100, 0}, MateConversionCase{-1234, 3, -1234},
                      // Saturated to the i16 field.
                      MateConversionCase{32700, 127, 32767},
                      MateConversionCase{-32700, 127, -32768}));

}  // namespace
}  // namespace kestrovane
