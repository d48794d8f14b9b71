// The training record: its bytes as the layout draws them, the round trip over positions of
// random games, and the records and files a reader must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "datagen/record.hpp"
#include "mirror.hpp"
#include "support.hpp"

namespace kestrovane::datagen {
namespace {

using testing::parse;

TEST(RecordTest, StartPositionBytesFollowTheLayout) {
    const Position pos = parse("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const TrainingRecord record = TrainingRecord::encode(pos, -300, GameResult::WhiteWon, 513);
    const std::array<u8, RECORD_SIZE> expected{
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,  // ranks 1, 2, 7 and 8
        0x13, 0x42, 0x25, 0x31, 0x00, 0x00, 0x00, 0x00,  // R N B Q K B N R, then 8 White pawns
        0x88, 0x88, 0x88, 0x88, 0x9B, 0xCA, 0xAD, 0xB9,  // 8 Black pawns, then r n b q k b n r
        0xD4, 0xFE,                                      // -300
        2, 0, 0x01, 0x02, 0, 0};                         // White won, White to move, ply 513
    EXPECT_EQ(record.bytes, expected);
}

TEST(RecordTest, RoundTripOverRandomGames) {
    const std::vector<Position> positions = testing::random_game_positions(16, 200, 20270103);
    ASSERT_GT(positions.size(), 1000u);
    const i16 scores[] = {-32768, -1, 0, 1, 32767};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Position& pos = positions[i];
        const i16 score = scores[i % std::size(scores)];
        const auto result = GameResult(i % 3);
        const auto ply = static_cast<u16>(i * 37);
        const std::optional<DecodedRecord> back =
            decode(TrainingRecord::encode(pos, score, result, ply));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->board, pos.board);
        EXPECT_EQ(back->side_to_move, pos.side_to_move);
        EXPECT_EQ(back->score_white, score);
        EXPECT_EQ(back->result, result);
        EXPECT_EQ(back->ply, ply);
    }
}

struct BadRecordCase {
    const char* what;
    std::size_t first;  // the bytes first .. first + count - 1 are set to value
    std::size_t count;
    u8 value;
};

// Each case spoils a valid record of a position with 3 pieces (nibbles 0-2 used).
const BadRecordCase BAD_RECORDS[] = {
    {"33 occupied squares", 0, 5, 0xFF},
    {"a nibble that is no piece", 8, 1, 0x06},
    {"a Black nibble that is no piece", 9, 1, 0x0F},
    {"an unused nibble set", 9, 1, 0x1D},
    {"the last unused nibble set", 23, 1, 0x10},
    {"result 3", 26, 1, 3},
    {"side to move 2", 27, 1, 2},
    {"padding not zero", 31, 1, 1},
};

TEST(RecordTest, CorruptRecordsAreRefused) {
    const Position pos = parse("8/8/4k3/8/8/3K4/4P3/8 b - - 0 1");
    const TrainingRecord good = TrainingRecord::encode(pos, 45, GameResult::Draw, 60);
    ASSERT_TRUE(decode(good).has_value());
    for (const BadRecordCase& c : BAD_RECORDS) {
        SCOPED_TRACE(c.what);
        TrainingRecord bad = good;
        std::fill_n(bad.bytes.begin() + c.first, c.count, c.value);
        EXPECT_FALSE(decode(bad).has_value());
    }
}

struct FileCase {
    const char* what;
    std::size_t byte;  // the header byte changed, or SIZE_MAX for none
    u8 value;
    std::size_t records_bytes;  // bytes after the header
    std::optional<std::string> problem;
};

const FileCase FILES[] = {
    {"header only", SIZE_MAX, 0, 0, std::nullopt},
    {"two records", SIZE_MAX, 0, 64, std::nullopt},
    {"a partial record", SIZE_MAX, 0, 40, "truncated"},
    {"wrong magic", 2, 'X', 32, "not a record file"},
    {"last magic byte", 7, 2, 32, "not a record file"},
    {"version 2", 8, 2, 32, "version 2, expected 1"},
    {"record size 48", 12, 48, 32, "record size 48, expected 32"},
};

TEST(RecordTest, FileProblems) {
    for (const FileCase& c : FILES) {
        SCOPED_TRACE(c.what);
        const auto header = file_header();
        std::vector<u8> file(header.begin(), header.end());
        file.resize(HEADER_SIZE + c.records_bytes);
        if (c.byte != SIZE_MAX) file[c.byte] = c.value;
        EXPECT_EQ(file_problem(file), c.problem);
    }
    const auto header = file_header();
    EXPECT_EQ(file_problem(std::span(header).first(HEADER_SIZE - 1)), "truncated");
}

}  // namespace
}  // namespace kestrovane::datagen
