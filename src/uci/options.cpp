#include "options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "plan.hpp"
#include "search_parameters.hpp"
#include "session.hpp"
#include "strength.hpp"

namespace kestrovane::uci {

namespace {

// How GUIs write an empty string option's value, and how `uci` shows one.
constexpr std::string_view EMPTY_STRING = "<empty>";

// Strength Seed's range: what every GUI's spin control holds.
constexpr u64 MAX_STRENGTH_SEED = 2147483647;

// The tablebase options the engine searches with until told otherwise.
constexpr engine::TablebaseOptions TABLEBASE_DEFAULTS{};

// Starts or stops the Debug Log File; a file that cannot be opened is said, and play goes on.
void set_debug_log(Output& out, const std::string& path) {
    if (path.empty()) {
        out.stop_log();
    } else if (const std::optional<std::string> failure = out.start_log(path)) {
        out.info_string("Debug Log File: cannot open '" + printable(path) + "' (" + *failure +
                        "), not logging");
    }
}

// UCI option names are read whatever their letters' case.
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The number a spin option is set to, or nothing with the reason said.
std::optional<u64> spin_value(Output& out, const std::string& text, std::string_view name,
                              const Spin& spin) {
    u64 value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < spin.min ||
        value > spin.max) {
        out.info_string("setoption: " + std::string(name) + " takes a number from " +
                        std::to_string(spin.min) + " to " + std::to_string(spin.max) +
                        ", got '" + printable(text) + "'");
        return std::nullopt;
    }
    return value;
}

// The value a check option is set to, or nothing with the reason said.
std::optional<bool> check_value(Output& out, const std::string& text, std::string_view name) {
    if (text == "true") return true;
    if (text == "false") return false;
    out.info_string("setoption: " + std::string(name) + " takes true or false, got '" +
                    printable(text) + "'");
    return std::nullopt;
}

// Calls whichever setter the option has.
template <class Value>
void apply(const Setter<Value>& set, Settings& settings, Session& session,
           std::type_identity_t<Value> value) {
    if (const auto* keep = std::get_if<void (*)(Settings&, Value)>(&set))
        (*keep)(settings, value);
    else
        std::get<void (*)(Session&, Value)>(set)(session, value);
}

// Keeps the default in the settings when the option keeps its value there.
template <class Value>
void keep_default(const Setter<Value>& set, Settings& settings,
                  std::type_identity_t<Value> value) {
    if (const auto* keep = std::get_if<void (*)(Settings&, Value)>(&set)) (*keep)(settings, value);
}

// One visitor of the option kinds, from one lambda for each.
template <class... Kinds>
struct Overloaded : Kinds... {
    using Kinds::operator()...;
};
// Spelled out for compilers that do not yet deduce an aggregate's arguments (clang 16).
template <class... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

}  // namespace

// Listed by `uci` in this order, with the ranges and defaults the engine owns as its constants.
// Threads, Hash, Clear Hash, the tablebase options and EvalFile go to the search thread, so that
// they take effect in turn with the searches before and after them. (Built at the first call:
// EvalFile's default is the name of the network the build embedded.)
std::span<const Option> Session::options() {
    static const Option table[] = {
        {"Threads",
         Spin{engine::DEFAULT_THREADS, engine::MIN_THREADS, engine::MAX_THREADS,
              [](Session& s, u64 count) { s.searcher_.submit(ThreadsJob{count}); }}},
        {"Hash",
         Spin{engine::DEFAULT_TABLE_MIB, engine::MIN_TABLE_MIB, engine::MAX_TABLE_MIB,
              [](Session& s, u64 mib) { s.searcher_.submit(TableJob{mib}); }}},
        {"Clear Hash", Button{[](Session& s) { s.searcher_.submit(NewGameJob{}); }}},
        {"MultiPV",
         Spin{engine::DEFAULT_LINES, engine::MIN_LINES, engine::MAX_LINES,
              [](Settings& s, u64 lines) { s.lines = static_cast<u32>(lines); }}},
        {"Move Overhead",
         Spin{DEFAULT_MOVE_OVERHEAD_MS, 0, MAX_MOVE_OVERHEAD_MS,
              [](Settings& s, u64 ms) { s.move_overhead_ms = ms; }}},
        {"Debug Log File",
         Text{"", [](Session& s, const std::string& path) { set_debug_log(s.out_, path); }}},
        // The GUI's permission to send go ponder; the time rule is the same either way.
        {"Ponder", Check{false, [](Settings&, bool) {}}},
        {"UCI_Chess960", Check{false, [](Session& s, bool on) {
             s.set_variant(on ? Variant::Chess960 : Variant::Standard);
         }}},
        {"UCI_ShowWDL", Check{false, [](Settings& s, bool show) { s.show_wdl = show; }}},
        // No path, the default, closes the tables.
        {"SyzygyPath",
         Text{"", [](Session& s, const std::string& paths) {
             s.searcher_.submit(TablebaseJob{paths});
         }}},
        {"SyzygyProbeDepth",
         Spin{static_cast<u64>(TABLEBASE_DEFAULTS.probe_depth), engine::MIN_PROBE_DEPTH,
              engine::MAX_PROBE_DEPTH, [](Session& s, u64 depth) {
                  s.tablebase_options_.probe_depth = static_cast<i32>(depth);
                  s.searcher_.submit(TablebaseOptionsJob{s.tablebase_options_});
              }}},
        {"Syzygy50MoveRule", Check{TABLEBASE_DEFAULTS.fifty_move_rule, [](Session& s, bool on) {
             s.tablebase_options_.fifty_move_rule = on;
             s.searcher_.submit(TablebaseOptionsJob{s.tablebase_options_});
         }}},
        {"SyzygyProbeLimit",
         Spin{static_cast<u64>(TABLEBASE_DEFAULTS.probe_limit), 0, engine::MAX_PROBE_LIMIT,
              [](Session& s, u64 pieces) {
                  s.tablebase_options_.probe_limit = static_cast<i32>(pieces);
                  s.searcher_.submit(TablebaseOptionsJob{s.tablebase_options_});
              }}},
        {"Skill Level",
         Spin{MAX_SKILL, MIN_SKILL, MAX_SKILL,
              [](Settings& s, u64 skill) { s.skill = static_cast<i32>(skill); }}},
        {"UCI_LimitStrength",
         Check{false, [](Settings& s, bool limit) { s.limit_strength = limit; }}},
        {"UCI_Elo", Spin{MAX_ELO, MIN_ELO, MAX_ELO,
                         [](Settings& s, u64 elo) { s.elo = static_cast<i32>(elo); }}},
        {"Strength Seed", Spin{0, 0, MAX_STRENGTH_SEED,
                               [](Settings& s, u64 seed) { s.strength_seed = seed; }}},
        // The levels below full strength keep the classical evaluation, whatever this says.
        {"Use NNUE", Check{true, [](Settings& s, bool on) {
             s.evaluation = on ? Evaluation::Network : Evaluation::Classical;
         }}},
        // The embedded network's name, the default, or no name puts the embedded one back.
        {"EvalFile",
         Text{engine::embedded_network_name(), [](Session& s, const std::string& path) {
             s.searcher_.submit(NetworkJob{path});
             s.announced_.reset();
         }}},
    };
#ifdef KESTROVANE_TUNE
    // The tuning build's: after the others, one spin option for each tunable search parameter
    // of the network, "Tune <name>", the tuner's to set.
    static const std::array<std::string, TUNABLE_PARAMETERS.size()> tuned_names = [] {
        std::array<std::string, TUNABLE_PARAMETERS.size()> names;
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = "Tune " + std::string(TUNABLE_PARAMETERS[i].name);
        return names;
    }();
    static const std::vector<Option> with_tuned = []<std::size_t... I>(std::index_sequence<I...>) {
        std::vector<Option> all(std::begin(table), std::end(table));
        (all.push_back(Option{
             tuned_names[I],
             Spin{static_cast<u64>(NETWORK_SEARCH.*TUNABLE_PARAMETERS[I].field),
                  static_cast<u64>(TUNABLE_PARAMETERS[I].min),
                  static_cast<u64>(TUNABLE_PARAMETERS[I].max), [](Session& s, u64 value) {
                      s.searcher_.submit(TuneJob{I, static_cast<i32>(value)});
                  }}}),
         ...);
        return all;
    }(std::make_index_sequence<TUNABLE_PARAMETERS.size()>{});
    return with_tuned;
#else
    return table;
#endif
}

std::string declaration(const Option& option) {
    const std::string head = "option name " + std::string(option.name) + " type ";
    return std::visit(
        Overloaded{
            [&](const Spin& spin) {
                return head + "spin default " + std::to_string(spin.default_value) + " min " +
                       std::to_string(spin.min) + " max " + std::to_string(spin.max);
            },
            [&](const Check& check) {
                return head + "check default " + (check.default_value ? "true" : "false");
            },
            [&](const Text& text) {
                return head + "string default " +
                       std::string(text.default_value.empty() ? EMPTY_STRING
                                                              : text.default_value);
            },
            [&](const Button&) { return head + "button"; },
        },
        option.kind);
}

const Option* find_option(std::span<const Option> options, std::string_view name) {
    const auto found = std::ranges::find_if(
        options, [name](const Option& option) { return same_name(option.name, name); });
    return found == options.end() ? nullptr : &*found;
}

Settings default_settings(std::span<const Option> options) {
    Settings settings{};
    for (const Option& option : options) {
        std::visit(Overloaded{
                       [&](const Spin& spin) {
                           keep_default(spin.set, settings, spin.default_value);
                       },
                       [&](const Check& check) {
                           keep_default(check.set, settings, check.default_value);
                       },
                       [&](const Text& text) {
                           keep_default(text.set, settings, std::string(text.default_value));
                       },
                       [](const Button&) {},
                   },
                   option.kind);
    }
    return settings;
}

void set_option(const Option& option, const std::string& value, Settings& settings,
                Session& session, Output& out) {
    std::visit(Overloaded{
                   [&](const Spin& spin) {
                       if (const auto number = spin_value(out, value, option.name, spin))
                           apply(spin.set, settings, session, *number);
                   },
                   [&](const Check& check) {
                       if (const auto on = check_value(out, value, option.name))
                           apply(check.set, settings, session, *on);
                   },
                   // GUIs send EMPTY_STRING for the empty string it stands for.
                   [&](const Text& text) {
                       apply(text.set, settings, session,
                             value == EMPTY_STRING ? std::string() : value);
                   },
                   [&](const Button& button) { button.press(session); },
               },
               option.kind);
}

}  // namespace kestrovane::uci
