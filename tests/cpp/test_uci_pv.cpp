// The principal variation read from the table, the score texts and the bounded line reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine.hpp"
#include "makemove.hpp"
#include "pv.hpp"
#include "reader.hpp"
#include "report.hpp"
#include "support.hpp"

namespace kestrovane::uci {
namespace {

Move uci_move(const Position& pos, std::string_view text) {
    const Move m = move_from_uci(pos, text);
    EXPECT_NE(m, NO_MOVE) << text;
    return m;
}

// The table of a search: the line starts with the best move and every move is legal in turn.
TEST(ReadPv, FollowsTheSearchsLineWithLegalMoves) {
    Position pos = testing::parse(
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    engine::clear_table();
    const SearchResult result = engine::search(pos, engine::depth_limits(7));
    const std::vector<Move> pv = read_pv(lock_engine()->tt, pos, result.move);
    ASSERT_GE(pv.size(), 2u);
    EXPECT_EQ(pv.front(), result.move);
    Position walk = pos;
    for (const Move m : pv) {
        ASSERT_EQ(move_from_uci(walk, move_to_uci(m)), m);
        make_move(walk, m);
    }
}

TEST(ReadPv, EndsAtAnIllegalTableMoveAndAtARepetition) {
    TranspositionTable tt;
    Position pos = testing::parse("4k3/8/8/8/8/8/8/4K2R w - - 0 1");
    const Move best = uci_move(pos, "e1d1");
    // Not legal at the root: no line at all.
    EXPECT_TRUE(read_pv(tt, pos, Move(Square::A1, Square::A2, MoveFlag::Quiet)).empty());

    // e1d1 e8d8 d1e1 d8e8 comes back to the root: the line stops at the repeating move.
    Position walk = pos;
    for (const char* text : {"e1d1", "e8d8", "d1e1", "d8e8"}) {
        const Move m = uci_move(walk, text);
        if (walk.undo_stack.size() > 0) tt.store(walk.hash, m, 0, 1, Bound::Exact, 0);
        make_move(walk, m);
    }
    tt.store(walk.hash, uci_move(walk, "h1h8"), 0, 1, Bound::Exact, 0);
    const std::vector<Move> pv = read_pv(tt, pos, best);
    std::vector<std::string> texts;
    for (const Move m : pv) texts.push_back(move_to_uci(m));
    EXPECT_EQ(texts, (std::vector<std::string>{"e1d1", "e8d8", "d1e1", "d8e8"}));

    // A table move that is not legal where it is found ends the line before it.
    Position after = pos;
    make_move(after, best);
    tt.store(after.hash, Move(Square::A1, Square::A8, MoveFlag::Quiet), 0, 1, Bound::Exact, 0);
    EXPECT_EQ(read_pv(tt, pos, best).size(), 1u);
}

struct ScoreCase {
    i32 score;
    const char* text;
};

class ScoreTextTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTextTest, WritesCentipawnsOrMovesToMate) {
    EXPECT_EQ(score_text(GetParam().score), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Scores, ScoreTextTest,
                         ::testing::Values(ScoreCase{35, "cp 35"}, ScoreCase{-120, "cp -120"},
                                           ScoreCase{MATE_THRESHOLD - 1, "cp 29487"},
                                           ScoreCase{MATE_SCORE - 1, "mate 1"},
                                           ScoreCase{MATE_SCORE - 3, "mate 2"},
                                           ScoreCase{MATE_SCORE - 4, "mate 2"},
                                           ScoreCase{2 - MATE_SCORE, "mate -1"},
                                           ScoreCase{4 - MATE_SCORE, "mate -2"}));

std::vector<std::pair<ReadStatus, std::string>> read_all(const std::string& input,
                                                         std::size_t bound) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        fmemopen(const_cast<char*>(input.data()), input.size(), "r"), std::fclose);
    LineReader reader(file.get(), bound);
    std::vector<std::pair<ReadStatus, std::string>> lines;
    std::string line;
    for (ReadStatus s; (s = reader.next(line)) != ReadStatus::End;) lines.emplace_back(s, line);
    return lines;
}

TEST(LineReader, DropsOverlongLinesAndKeepsALastLineWithoutEnd) {
    const auto lines = read_all("uci\n" + std::string(20, 'x') + "\n\nisready", 10);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::make_pair(ReadStatus::Line, std::string("uci")));
    EXPECT_EQ(lines[1].first, ReadStatus::TooLong);
    EXPECT_EQ(lines[2], std::make_pair(ReadStatus::Line, std::string()));
    EXPECT_EQ(lines[3], std::make_pair(ReadStatus::Line, std::string("isready")));
}

}  // namespace
}  // namespace kestrovane::uci
