// The option table's machinery on a table of its own: how each kind is declared, how a name is
// found, and which defaults the settings start at. How `setoption` values are read and applied
// is tested through the program's own table, as GUIs send them (tests/python).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.hpp"

namespace kestrovane::uci {
namespace {

// How often the table's handed-on setters were called.
int handed = 0;

const Option TABLE[] = {
    {"Lines", Spin{3, 1, 9, [](Settings& s, u64 lines) { s.lines = static_cast<u32>(lines); }}},
    {"Show", Check{true, [](Settings& s, bool show) { s.show_wdl = show; }}},
    {"Net File", Text{"small.net", [](Session&, const std::string&) { ++handed; }}},
    {"Seed", Spin{7, 0, 100, [](Session&, u64) { ++handed; }}},
    {"Path", Text{"", [](Session&, const std::string&) { ++handed; }}},
    {"Reset", Button{[](Session&) { ++handed; }}},
};

TEST(OptionTable, DeclaresEachKindAsUciListsIt) {
    std::vector<std::string> lines;
    for (const Option& option : TABLE) lines.push_back(declaration(option));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "option name Lines type spin default 3 min 1 max 9",
                         "option name Show type check default true",
                         "option name Net File type string default small.net",
                         "option name Seed type spin default 7 min 0 max 100",
                         "option name Path type string default <empty>",
                         "option name Reset type button",
                     }));
}

TEST(OptionTable, FindsAWholeNameWhateverItsCase) {
    EXPECT_EQ(find_option(TABLE, "net FILE"), &TABLE[2]);
    EXPECT_EQ(find_option(TABLE, "Reset"), &TABLE[5]);
    EXPECT_EQ(find_option(TABLE, "Net"), nullptr);
    EXPECT_EQ(find_option(TABLE, "Lines2"), nullptr);
    EXPECT_EQ(find_option(TABLE, ""), nullptr);
}

// The options that keep their value start the settings at their defaults; those that hand it on
// are not called, since what they hand it to starts there by itself.
TEST(OptionTable, SettingsStartAtTheDefaultsOfTheKeptOptions) {
    handed = 0;
    const Settings settings = default_settings(TABLE);
    EXPECT_EQ(settings.lines, 3u);
    EXPECT_TRUE(settings.show_wdl);
    EXPECT_EQ(handed, 0);
}

}  // namespace
}  // namespace kestrovane::uci
