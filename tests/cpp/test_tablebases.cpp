// The tablebase prober: table names, probes of the repository's small tables (the full sets are
// compared with python-chess's prober by the Python suite), files damaged in every header byte,
// probes from many threads at once, and the ranking of root moves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "makemove.hpp"
#include "movegen.hpp"
#include "support.hpp"
#include "tb/probe.hpp"
#include "tb/root.hpp"
#include "tb/table.hpp"

namespace kestrovane {
namespace {

// Checks the tablebase code at three levels: the parser of table names, the layout reader working
// on raw file bytes, and whole sets opened from directories and probed with positions. Expected
// values are mostly literals; the thread test first collects its own from probes made on a single
// thread. Tests that need only the repository's tables share the set that small_set opens on first
// use, while tests of opening, of a foreign file and of racing threads build a set of their own.
// The root tests hand a set, a fifty-move setting and a repetition predicate to the ranking
// functions and compare the ranks that come back.
const std::string TABLES = std::string(TEST_DATA_DIR) + "/syzygy";

// The set lives in function-local statics, so it is opened at the first call, under the language's
// guarantee of a single initialisation, and the returned reference stays valid between tests. The
// expectation runs at each call, not just the first, so a failed opening shows up in every test
// that asks for the set.
Tablebases& small_set() {
    static Tablebases set;
    // Initialised after set, which the lambda fills; the stored bool keeps the outcome of that one
    // opening for later calls.
    static const bool opened = [] {
        std::vector<std::string> problems;
        set.open(TABLES, problems);
        return problems.empty();
    }();
    EXPECT_TRUE(opened);
    return set;
}

// --- Names ---------------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    int pieces;  // 0: not a table name
};

class TableNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TableNames, GiveTheMaterialOfTablesOfThreeToSevenPieces) {
    // A refused name gives an empty optional, which the next line turns into 0, so accepted and
    // refused names go through the same comparison.
    const auto material = tb::parse_table_name(GetParam().name);
    EXPECT_EQ(material ? material->pieces() : 0, GetParam().pieces);
}

// The refusals each break one rule: KvK has two pieces, KPRvK lists the pawn before the rook,
// KQQQQQvKQ has 6 + 2 = 8 pieces, QKvK does not start with the king, KQvKX has an unknown letter
// and KQK no separator. The last shows that a caller holding a file name must cut the extension
// off first.
INSTANTIATE_TEST_SUITE_P(
    Tablebases, TableNames,
    ::testing::Values(NameCase{"KQvK", 3}, NameCase{"KRPvKR", 5}, NameCase{"KQRBNvKP", 7},
                      NameCase{"KPPPPPvK", 7}, NameCase{"KvK", 0}, NameCase{"KPRvK", 0},
                      NameCase{"KQQQQQvKQ", 0}, NameCase{"QKvK", 0}, NameCase{"KQvKX", 0},
                      NameCase{"KQK", 0}, NameCase{"KQvK.rtbw", 0}));

// --- Probes --------------------------------------------------------------------------------------

struct ProbeCase {
    const char* fen;
    TbResult result;
    int dtz;
};

class SmallSet : public ::testing::TestWithParam<ProbeCase> {};

// The values python-chess's prober gives for the same positions.
TEST_P(SmallSet, ProbesAgreeWithTheReferenceProber) {
    Position pos = testing::parse(GetParam().fen);
    const std::string before = GetParam().fen;
    const WdlProbe wdl = small_set().probe_wdl(pos);
    const DtzProbe dtz = small_set().probe_dtz(pos);
    // The statuses are asserted first because the values below mean something only for a probe
    // that succeeded.
    ASSERT_EQ(wdl.status, ProbeStatus::Ok) << wdl.problem;
    ASSERT_EQ(dtz.status, ProbeStatus::Ok) << dtz.problem;
    EXPECT_EQ(wdl.result, GetParam().result);
    EXPECT_EQ(dtz.result, GetParam().result);
    EXPECT_EQ(dtz.dtz, GetParam().dtz);
    // An entry left on the undo stack would mean that a probe made a move on the caller's position
    // without taking it back.
    EXPECT_TRUE(pos.undo_stack.empty());
}

// The two cases with dtz 1 zero the fifty-move counter with their first move: the pawn on a7
// promotes, and the rook on b1 takes the one on h1.
INSTANTIATE_TEST_SUITE_P(
    Tablebases, SmallSet,
    ::testing::Values(ProbeCase{"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", TbResult::Win, 11},
                      ProbeCase{"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", TbResult::Loss, -14},
                      ProbeCase{"8/8/8/8/8/3k4/8/KN1N4 w - - 0 1", TbResult::Draw, 0},
                      ProbeCase{"8/P7/8/8/8/8/8/1K4k1 w - - 0 1", TbResult::Win, 1},
                      ProbeCase{"8/8/8/8/8/8/kP6/2K5 b - - 0 1", TbResult::Draw, 0},
                      ProbeCase{"8/8/8/8/8/2k5/8/KR5r w - - 0 1", TbResult::Win, 1}));

// Each row meets one reason for refusal, and both probes must give the same one. The first has
// three men but a castling right; the second has five men where the largest table has four; the
// third has four men, yet no table for queen against rook. A set that was never opened has a
// largest table of 0, so even three men are too many for it.
TEST(Tablebases, RefuseWhatTheTablesDoNotHold) {
    Tablebases empty;
    for (const auto& [fen, status, set] :
         {std::tuple{"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", ProbeStatus::CastlingRights, &small_set()},
          std::tuple{"4k3/8/8/8/8/8/8/RNB1K3 w - - 0 1", ProbeStatus::TooManyPieces, &small_set()},
          std::tuple{"4k1r1/8/8/8/8/8/8/Q3K3 w - - 0 1", ProbeStatus::MissingTable, &small_set()},
          std::tuple{"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", ProbeStatus::TooManyPieces, &empty}}) {
        Position pos = testing::parse(fen);
        EXPECT_EQ(set->probe_wdl(pos).status, status) << fen;
        EXPECT_EQ(set->probe_dtz(pos).status, status) << fen;
    }
}

TEST(Tablebases, OpenCountsTablesAndNamesUnreadableDirectories) {
    Tablebases set;
    std::vector<std::string> problems;
    // Colons separate the directories. The doubled colon leaves an empty entry between them, which
    // must be passed over without a problem of its own, so that the missing directory is the one
    // problem reported.
    const TablebaseCounts counts = set.open(TABLES + "::/nonexistent/syzygy", problems);
    EXPECT_EQ(counts.wdl_tables, 7);
    EXPECT_EQ(counts.dtz_tables, 7);
    EXPECT_EQ(counts.largest, 4);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0],
              "cannot read directory /nonexistent/syzygy: No such file or directory");
    // Opening again replaces what the set held instead of adding to it: the largest table drops
    // from 4 to 0.
    EXPECT_EQ(set.open("", problems).largest, 0);
}

// --- Damaged files -------------------------------------------------------------------------------

std::vector<u8> file_bytes(const std::string& path) {
    // A file that cannot be opened yields an empty vector and no error here; the damage test then
    // fails at its intact read.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every placement of the table's pieces that is a legal position, both sides to move.
std::vector<Position> positions_of(const char* const* fens, std::size_t count) {
    // Keeps the order of the FENs, so index i of the result belongs to fens[i]; the thread test
    // relies on that to find the expected values.
    std::vector<Position> positions;
    for (std::size_t i = 0; i < count; ++i) positions.push_back(testing::parse(fens[i]));
    return positions;
}

// The kind has to agree with the extension in the table name, because the reader is told the kind
// and the test does not derive it.
struct DamageCase {
    const char* table;
    tb::TableKind kind;
};

class DamagedTables : public ::testing::TestWithParam<DamageCase> {};

// Positions of the damaged tables with their results as python-chess's prober gives them; none
// has a capture, so these are the values the files store.
struct Known {
    const char* fen;
    int wdl;
    int dtz;
};
// The damage test picks the rows that match its table's material, three for each of the two. Both
// materials have a decided position with either side to move, so a DTZ file that stores just one
// side still has a value to compare.
constexpr Known KNOWN[] = {
    {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 2, 11},   {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", -2, -14},
    {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", 2, 17},   {"8/P7/8/8/8/8/8/1K4k1 w - - 0 1", 2, 1},
    {"8/P7/8/8/8/8/8/1K4k1 b - - 0 1", -2, -2}, {"8/8/8/8/8/8/kP6/2K5 b - - 0 1", 0, 0}};

// Each header byte set to three other values, and the file cut at every 64 bytes: the reader
// refuses the file or reads it, never outside the bytes (the sanitizer build checks that). The
// file as it is reads the known values: a WDL as it is, a DTZ of the side the file stores to
// within the ply that a count in moves rounds away.
TEST_P(DamagedTables, AreRefusedOrReadWithinTheirBytes) {
    const std::string name = GetParam().table;
    const std::vector<u8> original = file_bytes(TABLES + "/" + name);
    // The parser refuses a name with an extension, so "KQvK.rtbw" is cut to "KQvK" first.
    const auto material = tb::parse_table_name(name.substr(0, name.find('.')));
    ASSERT_TRUE(material);
    std::vector<std::pair<Position, Known>> positions;
    for (const Known& known : KNOWN) {
        Position pos = testing::parse(known.fen);
        if (tb::material_of(pos) == *material) positions.emplace_back(std::move(pos), known);
    }
    ASSERT_FALSE(positions.empty());

    // Counts the DTZ values really compared. Without it, a reader that returned no value for any
    // position would pass.
    int dtz_read = 0;
    // Gives true when the layout and every lookup go through, and false when the reader throws
    // TableError; another exception escapes and fails the test. Values are compared only for the
    // intact file, since a flipped byte may leave a table that is readable but holds different
    // values.
    const auto read = [&](const std::vector<u8>& bytes, bool intact) {
        const tb::TableBytes file{{bytes.data(), bytes.size()}};
        try {
            const tb::TableLayout layout = tb::read_layout(file, GetParam().kind, *material);
            for (const auto& [pos, known] : positions) {
                if (GetParam().kind == tb::TableKind::Wdl) {
                    const int wdl = tb::stored_wdl(file, layout, pos);
                    if (intact) {
                        EXPECT_EQ(wdl, known.wdl) << known.fen;
                    }
                } else {
                    const std::optional<int> dtz = tb::stored_dtz(file, layout, pos, known.wdl);
                    // The side the file does not store has no value, and a draw none to check.
                    if (intact && dtz && known.wdl != 0) {
                        // The stored count has no sign, so the known one loses its own: for -14,
                        // anything from 13 to 15 passes.
                        EXPECT_NEAR(*dtz, std::abs(known.dtz), 1) << known.fen;
                        ++dtz_read;
                    }
                }
            }
            return true;
        } catch (const tb::TableError& error) {
            EXPECT_FALSE(error.reason.empty());
            return false;
        }
    };
    EXPECT_TRUE(read(original, true));
    if (GetParam().kind == tb::TableKind::Dtz) {
        EXPECT_GT(dtz_read, 0);
    }
    int refused = 0;
    // XOR with a non-zero mask is sure to change the byte: 0x01 flips the lowest bit, 0x80 the
    // highest and 0xFF all eight. A file of 256 bytes or more is thus read in 768 variants.
    for (std::size_t at = 0; at < std::min<std::size_t>(original.size(), 256); ++at)
        for (const u8 flip : {0x01, 0x80, 0xFF}) {
            std::vector<u8> damaged = original;
            damaged[at] ^= flip;
            refused += !read(damaged, false);
        }
    // Cut lengths are multiples of 64, while a whole table is 16 bytes longer than such a
    // multiple, so every cut has to be refused.
    for (std::size_t length = 0; length < original.size(); length += 64)
        EXPECT_FALSE(read(std::vector<u8>(original.begin(), original.begin() + length), false));
    // A changed byte need not make a file unreadable, so the test asks for some refusals and not
    // for one per variant.
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Tablebases, DamagedTables,
                         ::testing::Values(DamageCase{"KQvK.rtbw", tb::TableKind::Wdl},
                                           DamageCase{"KQvK.rtbz", tb::TableKind::Dtz},
                                           DamageCase{"KPvK.rtbw", tb::TableKind::Wdl},
                                           DamageCase{"KPvK.rtbz", tb::TableKind::Dtz}));

TEST(Tablebases, ForeignFileIsRefusedWithItsName) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("kestrovane-tb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // The temporary stream is closed at the end of the statement, so the 29 bytes are on file
    // before the set is opened. As 29 is not 16 more than a multiple of 64, the size alone gives
    // the file away.
    std::ofstream(directory / "KQvK.rtbw") << "GIF89a, certainly not a table";
    Tablebases set;
    std::vector<std::string> problems;
    set.open(directory.string(), problems);
    Position pos = testing::parse("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    const WdlProbe probe = set.probe_wdl(pos);
    EXPECT_EQ(probe.status, ProbeStatus::BadTable);
    EXPECT_EQ(probe.problem,
              "KQvK.rtbw: not a tablebase file: its size is not 16 more than a multiple of 64");
    // Reached even when a check above fails, because those are expectations and not assertions.
    std::filesystem::remove_all(directory);
}

// --- Threads -------------------------------------------------------------------------------------

// Threads probing a set that none has opened a table of yet: every table is opened by whichever
// thread comes first, and every thread sees the values one thread alone sees.
TEST(TablebaseThreads, ProbeOneSetAtOnce) {
    static const char* const FENS[] = {
        "8/8/8/8/8/2k5/8/KQ6 w - - 0 1",  "8/8/8/8/8/2k5/8/KQ6 b - - 0 1",
        "8/8/8/8/8/3k4/8/KN1N4 w - - 0 1", "8/P7/8/8/8/8/8/1K4k1 w - - 0 1",
        "8/8/8/8/8/8/kP6/2K5 b - - 0 1",  "8/8/8/8/8/2k5/8/KR5r w - - 0 1",
        "8/8/8/8/8/2k5/8/KR6 b - - 0 1",   "8/8/8/8/8/2k5/8/KB6 w - - 0 1"};
    // Filled before any thread starts and only read afterwards, so the threads can share it
    // without a lock.
    std::vector<std::pair<int, int>> alone;
    for (Position& pos : positions_of(FENS, std::size(FENS)))
        alone.emplace_back(static_cast<int>(small_set().probe_wdl(pos).result),
                           small_set().probe_dtz(pos).dtz);

    // A new set is needed here: the loop above has already probed small_set for these positions,
    // which would leave no first opening to race for.
    Tablebases set;
    std::vector<std::string> problems;
    set.open(TABLES, problems);
    std::atomic<int> disagreements{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread parses its own positions, which leaves the set as the object under test
            // that they share.
            std::vector<Position> positions = positions_of(FENS, std::size(FENS));
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < positions.size(); ++i) {
                    // Shifts the starting point by thread: threads 0 and 1 both begin with queen
                    // against king and compete for one table, while threads 2 and 3 begin with the
                    // two knights and the pawn.
                    const std::size_t k = (i + t) % positions.size();
                    const int wdl = static_cast<int>(set.probe_wdl(positions[k]).result);
                    const int dtz = set.probe_dtz(positions[k]).dtz;
                    disagreements += std::pair{wdl, dtz} != alone[k];
                }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(disagreements, 0);
}

// --- Root moves ----------------------------------------------------------------------------------

bool never_repeated(const Position&) { return false; }
// Constant answers to the question the ranking functions ask about a position: this one makes each
// move's outcome count as a repetition, never_repeated takes repetition out of the ranking.
bool always_repeated(const Position&) { return true; }

TEST(TablebaseRoot, RanksMovesThatKeepTheWinFirstAndSoonestZeroingBest) {
    Position pos = testing::parse("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    std::vector<RootTableMove> moves;
    ASSERT_EQ(rank_root_moves(small_set(), pos, FiftyMoveRule::Counted, never_repeated, moves),
              ProbeStatus::Ok);
    // Every legal move must get an entry, including those that throw the win away.
    ASSERT_EQ(moves.size(), count_moves(pos));
    const auto best = std::max_element(moves.begin(), moves.end(),
                                       [](auto& a, auto& b) { return a.rank < b.rank; });
    // DTZ 11 at the root: the best move leaves the loser 10 plies from the zeroing mate.
    EXPECT_EQ(best->rank, WIN_RANK - 11);
    EXPECT_EQ(best->result, TbResult::Win);
    make_move(pos, best->move);
    EXPECT_EQ(small_set().probe_dtz(pos).dtz, -10);
    unmake_move(pos);
    // A queen left to be taken, or stalemate, draws: some moves rank 0.
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [](auto& m) { return m.rank == 0; }));
}

TEST(TablebaseRoot, TheFiftyMoveCounterTurnsLateWinsIntoCursedOnes) {
    // With the counter at 95, even the fastest win of 11 plies would end at 106, beyond the 100
    // plies at which the fifty-move rule allows a draw.
    Position pos = testing::parse("8/8/8/8/8/2k5/8/KQ6 w - - 95 80");
    std::vector<RootTableMove> counted, ignored;
    rank_root_moves(small_set(), pos, FiftyMoveRule::Counted, never_repeated, counted);
    rank_root_moves(small_set(), pos, FiftyMoveRule::Ignored, never_repeated, ignored);
    ASSERT_EQ(counted.size(), ignored.size());
    int wins = 0;
    // Compares by index, so both calls have to list the moves in the same order.
    for (std::size_t i = 0; i < counted.size(); ++i) {
        if (ignored[i].result != TbResult::Win) continue;
        ++wins;
        EXPECT_EQ(counted[i].result, TbResult::CursedWin) << move_to_uci(counted[i].move);
        EXPECT_EQ(ignored[i].rank, MIN_WIN_RANK);
    }
    // Guards against a loop that skipped every move and so checked nothing.
    EXPECT_GT(wins, 10);
}

TEST(TablebaseRoot, RepeatedPositionsAreDrawsAndWdlRanksByResult) {
    Position pos = testing::parse("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    std::vector<RootTableMove> moves;
    rank_root_moves(small_set(), pos, FiftyMoveRule::Counted, always_repeated, moves);
    // Rank 0 holds for the winning moves too: a repetition outweighs what the table says.
    for (const RootTableMove& m : moves) EXPECT_EQ(m.rank, 0);
    rank_root_moves_by_wdl(small_set(), pos, FiftyMoveRule::Counted, never_repeated, moves);
    int wins = 0;
    for (const RootTableMove& m : moves) {
        // Ranking by WDL knows no distance, so all wins share rank 2; the side with the queen has
        // no losing move, which leaves 0 for the rest.
        EXPECT_TRUE(m.rank == 2 || m.rank == 0) << move_to_uci(m.move);
        wins += m.result == TbResult::Win;
    }
    EXPECT_GT(wins, 10);
}

}  // namespace
}  // namespace kestrovane
