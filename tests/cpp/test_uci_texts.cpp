// The score texts, the info lines of one or several best lines, the FEN writer and the bounded
// line reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine.hpp"
#include "movegen.hpp"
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

// With UCI_Chess960 on, castling in the line, the best move and the reply is the king taking its
// rook, wherever the king stands; standard notation writes the same moves as the king's step.
TEST(Notation, CastlingInEachModesNotation) {
    const Position pos = std::get<Position>(
        Position::from_fen("1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", Variant::Chess960));
    const Move white_castles = move_from_uci(pos, "g1h1", Variant::Chess960);
    const Move black_castles{Square::G8, Square::C8, MoveFlag::QueenCastle};
    const Move a2a3{Square::A2, Square::A3, MoveFlag::Quiet};
    ASSERT_TRUE(white_castles.is_castle());
    const Notation chess960{&pos, Variant::Chess960};
    EXPECT_EQ(bestmove_line(white_castles, black_castles, chess960), "bestmove g1h1 ponder g8b8");
    EXPECT_EQ(bestmove_line(white_castles, black_castles), "bestmove g1g1 ponder g8c8");
    EXPECT_EQ(bestmove_line(a2a3, NO_MOVE, chess960), "bestmove a2a3");
    const RootLine lines[] = {{white_castles, 20}};
    const std::vector<Move> pvs[] = {{white_castles, black_castles}};
    const IterationReport report{2, 2, 20, 100, 0, white_castles, lines, pvs, 0};
    EXPECT_EQ(info_line(report, 0, false, std::nullopt, chess960),
              "info depth 2 seldepth 2 score cp 20 nodes 100 nps 100000 time 0 hashfull 0 "
              "pv g1h1 g8b8");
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
