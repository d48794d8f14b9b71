// The UCI command reader: what each well-formed line asks for, and the exact answer to each
// malformed one.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "command.hpp"

namespace kestrovane::uci {
namespace {

template <class T>
T as(const Command& command) {
    if (const auto* invalid = std::get_if<Invalid>(&command))
        ADD_FAILURE() << "refused: " << invalid->reason;
    return std::get<T>(command);
}

TEST(ParseCommand, PositionReadsTheFenUpToMovesAndEveryMoveAfter) {
    const auto fen = as<SetPosition>(
        parse_command("position fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1a2 h1h2"));
    EXPECT_EQ(fen.fen, "8/8/8/8/8/8/8/K6k w - - 0 1");
    EXPECT_EQ(fen.moves, (std::vector<std::string>{"a1a2", "h1h2"}));
    const auto start = as<SetPosition>(parse_command(" position\tstartpos  moves e2e4\r"));
    EXPECT_EQ(start.fen, START_FEN);
    EXPECT_EQ(start.moves, (std::vector<std::string>{"e2e4"}));
}

TEST(ParseCommand, GoReadsEveryParameter) {
    const GoParams go =
        as<Go>(parse_command("go wtime 1000 btime -20 winc 10 binc 20 movestogo 7 movetime 300 "
                             "depth 9 nodes 5000 mate 3 ponder infinite searchmoves e2e4 d2d4"))
            .params;
    EXPECT_EQ(go.time[0], 1000u);
    EXPECT_EQ(go.time[1], 0u);  // a fallen flag
    EXPECT_EQ(go.increment[0], 10u);
    EXPECT_EQ(go.increment[1], 20u);
    EXPECT_EQ(go.moves_to_go, 7u);
    EXPECT_EQ(go.move_time, 300u);
    EXPECT_EQ(go.depth, 9);
    EXPECT_EQ(go.nodes, 5000u);
    EXPECT_EQ(go.mate, 3);
    EXPECT_TRUE(go.ponder && go.infinite);
    EXPECT_EQ(go.search_moves, (std::vector<std::string>{"e2e4", "d2d4"}));
}

TEST(ParseCommand, SetOptionNamesMayHoldSpaces) {
    const auto option = as<SetOption>(parse_command("setoption name Move Overhead value 100"));
    EXPECT_EQ(option.name, "Move Overhead");
    EXPECT_EQ(option.value, "100");
}

// A file name keeps its runs of spaces and tabs; the separators around the value go.
TEST(ParseCommand, SetOptionValuesKeepTheirInnerSpacing) {
    const auto option =
        as<SetOption>(parse_command("setoption name Debug Log File value  my  logs/a\tb.log \r"));
    EXPECT_EQ(option.value, "my  logs/a\tb.log");
    EXPECT_EQ(as<SetOption>(parse_command("setoption name Debug Log File value")).value, "");
}

TEST(ParseCommand, PerftTakesOneDepth) {
    EXPECT_EQ(as<Perft>(parse_command("go perft 4")).depth, 4);
}

TEST(ParseCommand, BenchTakesADepthOrSearchesToTheSignaturesDepth) {
    EXPECT_EQ(as<Bench>(parse_command("bench")).depth, 8);
    EXPECT_EQ(as<Bench>(parse_command("bench 3")).depth, 3);
}

struct InvalidCase {
    const char* line;
    const char* reason;
};

class InvalidLineTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidLineTest, IsRefusedWithItsReason) {
    const Command command = parse_command(GetParam().line);
    ASSERT_TRUE(std::holds_alternative<Invalid>(command)) << GetParam().line;
    EXPECT_EQ(std::get<Invalid>(command).reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InvalidLineTest,
    ::testing::Values(
        InvalidCase{"hello", "unknown command 'hello'"},
        InvalidCase{"joho debug on", "unknown command 'joho'"},
        InvalidCase{"UCI", "unknown command 'UCI'"},
        InvalidCase{"\x01\xff", "unknown command '?" "?'"},
        InvalidCase{"isready now", "isready takes no arguments"},
        InvalidCase{"position", "position: expected startpos or fen"},
        InvalidCase{"position moves e2e4", "position: expected startpos or fen"},
        InvalidCase{"position start", "position: expected startpos or fen, got 'start'"},
        InvalidCase{"position startpos e2e4", "position: unexpected 'e2e4' after startpos"},
        InvalidCase{"go wtime", "go: wtime needs a number"},
        InvalidCase{"go depth abc", "go: depth needs a number, got 'abc'"},
        InvalidCase{"go depth 5x", "go: depth needs a number, got '5x'"},
        InvalidCase{"go nodes 99999999999999999999", "go: nodes needs a number, got "
                                                     "'99999999999999999999'"},
        InvalidCase{"go depth -3", "go: depth must not be negative"},
        InvalidCase{"go winc -1", "go: winc must not be negative"},
        InvalidCase{"go nodes 0", "go: nodes must be at least 1"},
        InvalidCase{"go mate 0", "go: mate must be at least 1"},
        InvalidCase{"go depth 5 depth 6", "go: depth given twice"},
        InvalidCase{"go fast", "go: unknown parameter 'fast'"},
        InvalidCase{"go searchmoves", "go: searchmoves names no move"},
        InvalidCase{"go depth 3 perft 2", "go: unknown parameter 'perft'"},
        InvalidCase{"go perft", "go perft: expected one depth, as in 'go perft 5'"},
        InvalidCase{"go perft 0", "go perft: depth must be a number from 1 to 7, got '0'"},
        InvalidCase{"go perft 8", "go perft: depth must be a number from 1 to 7, got '8'"},
        InvalidCase{"bench 0", "bench: depth must be a number from 1 to 120, got '0'"},
        InvalidCase{"bench deep", "bench: depth must be a number from 1 to 120, got 'deep'"},
        InvalidCase{"bench 8 9", "bench: expected at most one depth, as in 'bench 8'"},
        InvalidCase{"setoption Hash 16", "setoption: expected 'setoption name <name> [value "
                                         "<value>]'"},
        InvalidCase{"setoption name value 3", "setoption: the option has no name"},
        InvalidCase{"debug maybe", "debug: expected 'debug on' or 'debug off'"}));

TEST(Printable, ShortensAndHidesWhatATerminalWouldObey) {
    EXPECT_EQ(printable("a\x1b[2Jb"), "a?[2Jb");
    EXPECT_EQ(printable(std::string(50, 'x')), std::string(40, 'x') + "...");
}

}  // namespace
}  // namespace kestrovane::uci
