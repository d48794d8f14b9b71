// The Debug Log File: each line whole, as it went, with its time and direction; lines written
// from two threads at once; a file that fills up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "output.hpp"

namespace kestrovane::uci {
namespace {

struct Entry {
    std::string direction;  // "in" or "out"
    std::string text;
};

// "2027-01-02T23:30:01.123456Z": a digit wherever the form has a 9.
bool is_timestamp(std::string_view text) {
    constexpr std::string_view FORM = "9999-99-99T99:99:99.999999Z";
    if (text.size() != FORM.size()) return false;
    for (std::size_t i = 0; i < FORM.size(); ++i)
        if (FORM[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                           : text[i] != FORM[i])
            return false;
    return true;
}

// The log's lines read back; a line of any other form fails the test.
std::vector<Entry> read_log(const std::filesystem::path& path) {
    constexpr std::size_t STAMP = 27;
    std::ifstream file(path, std::ios::binary);
    std::vector<Entry> entries;
    for (std::string line; std::getline(file, line);) {
        const std::string_view view = line;
        const std::string_view label = view.substr(std::min(view.size(), STAMP), 5);
        if (!is_timestamp(view.substr(0, STAMP)) || (label != " in  " && label != " out ")) {
            ADD_FAILURE() << "not a log line: '" << line << "'";
            continue;
        }
        entries.push_back({label == " in  " ? "in" : "out", line.substr(STAMP + 5)});
    }
    return entries;
}

class DebugLogTest : public ::testing::Test {
protected:
    DebugLogTest()
        : path(std::filesystem::temp_directory_path() /
               ("kestrovane-debuglog-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log")),
          out([this](std::string_view line) { written.emplace_back(line); }) {
        std::filesystem::remove(path);
    }
    ~DebugLogTest() override { std::filesystem::remove(path); }

    std::filesystem::path path;
    std::vector<std::string> written;  // what the GUI got
    Output out;
};

TEST_F(DebugLogTest, LogsBothDirectionsExactlyAndNothingOnceStopped) {
    out.line("before the log");
    ASSERT_EQ(out.start_log(path.string()), std::nullopt);
    out.received("go  depth\t3\r");  // the bytes as read, runs of spaces, tab and all
    out.line("info string a\nbestmove e2e4");
    out.stop_log();
    out.received("quit");
    out.line("after the log");

    const std::vector<Entry> log = read_log(path);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].direction, "in");
    // A carriage return is read back as part of the line: getline splits at '\n' only.
    EXPECT_EQ(log[0].text, "go  depth\t3\r");
    EXPECT_EQ(log[1].direction, "out");
    EXPECT_EQ(log[1].text, "info string a");
    EXPECT_EQ(log[2].direction, "out");
    EXPECT_EQ(log[2].text, "bestmove e2e4");
    EXPECT_EQ(written, (std::vector<std::string>{"before the log", "info string a\nbestmove e2e4",
                                                 "after the log"}));
}

TEST_F(DebugLogTest, AppendsToTheFileAndCanStartAgain) {
    ASSERT_EQ(out.start_log(path.string()), std::nullopt);
    out.line("first");
    out.stop_log();
    ASSERT_EQ(out.start_log(path.string()), std::nullopt);
    out.line("second");
    out.stop_log();
    const std::vector<Entry> log = read_log(path);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "first");
    EXPECT_EQ(log[1].text, "second");
}

// A new file that cannot be opened ends the log kept before, too: the GUI asked for another.
TEST_F(DebugLogTest, AFileThatCannotBeOpenedGivesTheReasonAndEndsTheLogBefore) {
    ASSERT_EQ(out.start_log(path.string()), std::nullopt);
    out.line("logged");
    EXPECT_EQ(out.start_log((path / "under-a-file.log").string()), "Not a directory");
    out.line("not logged");
    const std::vector<Entry> log = read_log(path);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "logged");
}

// A disk that fills up ends the log with a word to the GUI; the game's lines still go out.
TEST_F(DebugLogTest, AWriteThatFailsEndsTheLogAndSaysSo) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ASSERT_EQ(out.start_log("/dev/full"), std::nullopt);
    out.line("readyok");
    out.line("bestmove e2e4");
    EXPECT_EQ(written,
              (std::vector<std::string>{
                  "readyok",
                  "info string Debug Log File: writing failed (No space left on device), "
                  "logging stopped",
                  "bestmove e2e4"}));
}

// The search thread's output and the input thread's lines at once: every line whole, each
// thread's in the order it wrote them.
TEST(RacingThreads, DebugLogKeepsEveryLineWholeAndInOrder) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("kestrovane-debuglog-race-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(path);
    Output out([](std::string_view) {});
    ASSERT_EQ(out.start_log(path.string()), std::nullopt);
    constexpr int LINES = 2000;
    std::thread search([&] {
        for (int i = 0; i < LINES; ++i) out.line("info nodes " + std::to_string(i));
    });
    for (int i = 0; i < LINES; ++i) out.received("isready " + std::to_string(i));
    search.join();
    out.stop_log();

    int next_in = 0;
    int next_out = 0;
    for (const Entry& entry : read_log(path)) {
        if (entry.direction == "in")
            ASSERT_EQ(entry.text, "isready " + std::to_string(next_in++));
        else
            ASSERT_EQ(entry.text, "info nodes " + std::to_string(next_out++));
    }
    EXPECT_EQ(next_in, LINES);
    EXPECT_EQ(next_out, LINES);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrovane::uci
