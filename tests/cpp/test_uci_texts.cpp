// The score texts, the info lines of one or several best lines, the FEN writer and the bounded
// line reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine.hpp"
#include "reader.hpp"
#include "report.hpp"
#include "support.hpp"

namespace kestrovane::uci {
namespace {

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

// One line as always; several numbered from 1, each with its own score and the count of every
// thread's nodes.
TEST(InfoLine, OneLineUnnumberedSeveralNumberedWithTheirOwnScores) {
    const Move e2e4{Square::E2, Square::E4, MoveFlag::DoublePush};
    const Move d2d4{Square::D2, Square::D4, MoveFlag::DoublePush};
    const RootLine lines[] = {{e2e4, MATE_SCORE - 3}, {d2d4, -40}};
    const std::vector<Move> pvs[] = {{e2e4}, {}};
    const IterationReport report{9, 14, MATE_SCORE - 3, 200'000, 100, e2e4, lines, pvs, 12};
    EXPECT_EQ(info_line(report, 0, false),
              "info depth 9 seldepth 14 score mate 2 nodes 200000 nps 2000000 time 100 "
              "hashfull 12 pv e2e4");
    EXPECT_EQ(info_line(report, 0, true),
              "info depth 9 seldepth 14 multipv 1 score mate 2 nodes 200000 nps 2000000 time 100 "
              "hashfull 12 pv e2e4");
    EXPECT_EQ(info_line(report, 1, true),
              "info depth 9 seldepth 14 multipv 2 score cp -40 nodes 200000 nps 2000000 time 100 "
              "hashfull 12");
}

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
