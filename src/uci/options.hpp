// kestrovane-uci's options as data. Each option is one entry of the session's table
// (Session::options, in options.cpp): its name, its kind with its default and range, and what
// setting it does. `uci` lists the options from the table, `setoption` finds, checks and applies
// them by it, and the settings each go reads start at its defaults.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "evaluation.hpp"
#include "output.hpp"
#include "types.hpp"

namespace kestrovane::uci {

class Session;

// What the options keep for the searches to come: each go reads them.
struct Settings {
    u64 move_overhead_ms;  // Move Overhead
    u32 lines;             // MultiPV
    bool show_wdl;         // UCI_ShowWDL
    i32 skill;             // Skill Level
    bool limit_strength;   // UCI_LimitStrength
    i32 elo;               // UCI_Elo
    u64 strength_seed;     // Strength Seed: 0 draws a new one for each game
    Evaluation evaluation;  // Use NNUE: the network's, or the classical one
};

// What setting an option to a value does: either it keeps the value in the settings, which then
// start at the option's default, or the session hands it on (to the search thread, in turn with
// the searches, or to the log), and what it is handed to starts at that default by itself.
template <class Value>
using Setter = std::variant<void (*)(Settings&, Value), void (*)(Session&, Value)>;

// The four kinds of option a GUI shows: a number in a range, a switch, a text, a button.
struct Spin {
    u64 default_value;
    u64 min;
    u64 max;
    Setter<u64> set;
};
struct Check {
    bool default_value;
    Setter<bool> set;
};
struct Text {
    std::string_view default_value;
    Setter<const std::string&> set;
};
struct Button {
    void (*press)(Session&);
};

struct Option {
    std::string_view name;
    std::variant<Spin, Check, Text, Button> kind;
};

// The line with which `uci` declares the option.
std::string declaration(const Option& option);

// The option called `name`, whatever its letters' case, or null.
const Option* find_option(std::span<const Option> options, std::string_view name);

// Each option's default in the settings of those that keep their value.
Settings default_settings(std::span<const Option> options);

// Reads `value` as `setoption` gave it and sets the option to it; a value the option cannot
// take is said on `out` and changes nothing.
void set_option(const Option& option, const std::string& value, Settings& settings,
                Session& session, Output& out);

}  // namespace kestrovane::uci
