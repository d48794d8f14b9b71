#include "command.hpp"

#include <algorithm>
#include <charconv>
#include <span>

#include "bench.hpp"

namespace kestrovane::uci {

namespace {

using Tokens = std::span<const std::string_view>;

// Numbers this large mean nothing more than "a lot" to a depth or a mate length.
constexpr i64 MAX_PLIES_ASKED = 1000;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_separator(line[i])) ++i;
        const std::size_t begin = i;
        while (i < line.size() && !is_separator(line[i])) ++i;
        if (i > begin) tokens.push_back(line.substr(begin, i - begin));
    }
    return tokens;
}

std::string join(Tokens tokens) {
    std::string text;
    for (const std::string_view token : tokens) {
        if (!text.empty()) text += ' ';
        text += token;
    }
    return text;
}

// A whole token as a signed decimal number, or nothing.
std::optional<i64> read_number(std::string_view token) {
    i64 value = 0;
    const char* end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

Command no_arguments(Tokens tokens, Command command) {
    if (tokens.size() > 1) return Invalid{std::string(tokens[0]) + " takes no arguments"};
    return command;
}

Command parse_position(Tokens tokens) {
    const auto moves_at = std::find(tokens.begin(), tokens.end(), "moves");
    SetPosition position;
    for (auto it = moves_at == tokens.end() ? moves_at : moves_at + 1; it != tokens.end(); ++it)
        position.moves.emplace_back(*it);
    const Tokens setup(tokens.begin() + 1, moves_at);
    if (setup.empty()) return Invalid{"position: expected startpos or fen"};
    if (setup[0] == "startpos") {
        if (setup.size() > 1)
            return Invalid{"position: unexpected '" + printable(setup[1]) + "' after startpos"};
        position.fen = START_FEN;
    } else if (setup[0] == "fen") {
        position.fen = join(setup.subspan(1));
    } else {
        return Invalid{"position: expected startpos or fen, got '" + printable(setup[0]) + "'"};
    }
    return position;
}

bool is_go_keyword(std::string_view token) {
    constexpr std::string_view KEYWORDS[] = {"wtime",    "btime",    "winc",   "binc",
                                             "movestogo", "movetime", "depth",  "nodes",
                                             "mate",     "infinite", "ponder", "searchmoves",
                                             "perft"};
    return std::find(std::begin(KEYWORDS), std::end(KEYWORDS), token) != std::end(KEYWORDS);
}

Command parse_perft(Tokens tokens) {
    if (tokens.size() != 3) return Invalid{"go perft: expected one depth, as in 'go perft 5'"};
    const std::optional<i64> depth = read_number(tokens[2]);
    if (!depth || *depth < 1 || *depth > MAX_PERFT_DEPTH)
        return Invalid{"go perft: depth must be a number from 1 to " +
                       std::to_string(MAX_PERFT_DEPTH) + ", got '" + printable(tokens[2]) + "'"};
    return Perft{static_cast<i32>(*depth)};
}

// Step 1 reads the flags and the search moves; step 2 the numbers, each at most once.
Command parse_go(Tokens tokens) {
    if (tokens.size() > 1 && tokens[1] == "perft") return parse_perft(tokens);
    GoParams go;
    std::vector<std::string_view> seen;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string_view key = tokens[i];
        if (!is_go_keyword(key) || key == "perft")
            return Invalid{"go: unknown parameter '" + printable(key) + "'"};
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return Invalid{"go: " + std::string(key) + " given twice"};
        seen.push_back(key);

        // 1. Flags and the move list.
        if (key == "infinite" || key == "ponder") {
            (key == "infinite" ? go.infinite : go.ponder) = true;
            continue;
        }
        if (key == "searchmoves") {
            while (i + 1 < tokens.size() && !is_go_keyword(tokens[i + 1]))
                go.search_moves.emplace_back(tokens[++i]);
            if (go.search_moves.empty()) return Invalid{"go: searchmoves names no move"};
            continue;
        }

        // 2. Numbers.
        const std::optional<i64> value =
            i + 1 < tokens.size() ? read_number(tokens[i + 1]) : std::nullopt;
        if (!value) {
            return Invalid{"go: " + std::string(key) + " needs a number" +
                           (i + 1 < tokens.size() ? ", got '" + printable(tokens[i + 1]) + "'"
                                                  : std::string())};
        }
        ++i;
        const i64 v = *value;
        const u64 at_least_zero = static_cast<u64>(std::max<i64>(v, 0));
        if (key == "wtime" || key == "btime") {
            // A GUI may report a clock that has just gone below zero: no time left.
            go.time[key == "wtime" ? 0 : 1] = at_least_zero;
            continue;
        }
        if (v < 0) return Invalid{"go: " + std::string(key) + " must not be negative"};
        if (key == "winc" || key == "binc") {
            go.increment[key == "winc" ? 0 : 1] = at_least_zero;
        } else if (key == "movestogo") {
            // Zero moves to go is what some GUIs send for sudden death.
            if (v > 0) go.moves_to_go = at_least_zero;
        } else if (key == "movetime") {
            go.move_time = at_least_zero;
        } else if (key == "depth") {
            go.depth = static_cast<i32>(std::min(v, MAX_PLIES_ASKED));
        } else if (key == "nodes") {
            if (v == 0) return Invalid{"go: nodes must be at least 1"};
            go.nodes = at_least_zero;
        } else {
            if (v == 0) return Invalid{"go: mate must be at least 1"};
            go.mate = static_cast<i32>(std::min(v, MAX_PLIES_ASKED));
        }
    }
    return Go{std::move(go)};
}

// `bench` alone searches to the depth of the signature.
Command parse_bench(Tokens tokens) {
    if (tokens.size() == 1) return Bench{engine::BENCH_DEPTH};
    if (tokens.size() > 2) return Invalid{"bench: expected at most one depth, as in 'bench " +
                       std::to_string(engine::BENCH_DEPTH) + "'"};
    const std::optional<i64> depth = read_number(tokens[1]);
    if (!depth || *depth < 1 || *depth > engine::MAX_DEPTH)
        return Invalid{"bench: depth must be a number from 1 to " +
                       std::to_string(engine::MAX_DEPTH) + ", got '" + printable(tokens[1]) + "'"};
    return Bench{static_cast<i32>(*depth)};
}

Command parse_setoption(Tokens tokens) {
    if (tokens.size() < 3 || tokens[1] != "name")
        return Invalid{"setoption: expected 'setoption name <name> [value <value>]'"};
    const auto value_at = std::find(tokens.begin() + 2, tokens.end(), "value");
    SetOption option{join(Tokens(tokens.begin() + 2, value_at)), ""};
    if (option.name.empty()) return Invalid{"setoption: the option has no name"};
    // The value as it stands between its first and last character, not rebuilt from tokens: a
    // file name may hold runs of spaces.
    if (value_at != tokens.end() && value_at + 1 != tokens.end()) {
        const char* first = value_at[1].data();
        option.value.assign(first, tokens.back().data() + tokens.back().size());
    }
    return option;
}

}  // namespace

Command parse_command(std::string_view line) {
    const std::vector<std::string_view> tokens = split(line);
    if (tokens.empty()) return Blank{};
    const std::string_view word = tokens[0];
    if (word == "uci") return no_arguments(tokens, Hello{});
    if (word == "isready") return no_arguments(tokens, IsReady{});
    if (word == "ucinewgame") return no_arguments(tokens, NewGame{});
    if (word == "position") return parse_position(tokens);
    if (word == "go") return parse_go(tokens);
    if (word == "stop") return no_arguments(tokens, Stop{});
    if (word == "ponderhit") return no_arguments(tokens, PonderHit{});
    if (word == "quit") return no_arguments(tokens, Quit{});
    if (word == "setoption") return parse_setoption(tokens);
    if (word == "debug") {
        if (tokens.size() == 2 && (tokens[1] == "on" || tokens[1] == "off")) return Debug{};
        return Invalid{"debug: expected 'debug on' or 'debug off'"};
    }
    if (word == "bench") return parse_bench(tokens);
    if (word == "d") return no_arguments(tokens, Display{});
    if (word == "eval") return no_arguments(tokens, Eval{});
    return Invalid{"unknown command '" + printable(word) + "'"};
}

std::string printable(std::string_view text, std::size_t limit) {
    std::string shown;
    for (const char c : text.substr(0, limit))
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    if (text.size() > limit) shown += "...";
    return shown;
}

}  // namespace kestrovane::uci
