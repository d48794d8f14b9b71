// The UCI commands as values: one input line read into what it asks for, or why it cannot be
// read. Reading knows no engine state, so that every line can be checked (and fuzzed) alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fen.hpp"
#include "types.hpp"

namespace kestrovane::uci {

inline constexpr i32 MAX_PERFT_DEPTH = 7;

// The parameters of `go`. Clock times below zero (a flag already fallen) are read as zero.
struct GoParams {
    std::optional<u64> time[COLOR_COUNT];  // wtime, btime
    u64 increment[COLOR_COUNT] = {0, 0};   // winc, binc
    std::optional<u64> moves_to_go;        // absent for sudden death
    std::optional<u64> move_time;
    std::optional<i32> depth;
    std::optional<u64> nodes;
    std::optional<i32> mate;  // in moves
    bool infinite = false;
    bool ponder = false;
    std::vector<std::string> search_moves;
};

struct Hello {};          // uci
struct IsReady {};        // isready
struct NewGame {};        // ucinewgame
struct SetPosition {      // position startpos|fen <fen> [moves ...]
    std::string fen;
    std::vector<std::string> moves;
};
struct Go {
    GoParams params;
};
struct Perft {  // go perft N
    i32 depth;
};
struct Stop {};
struct PonderHit {};
struct Quit {};
struct SetOption {  // setoption name <name> [value <value>]
    std::string name;
    std::string value;  // as written from its first to its last character
};
struct Debug {};    // debug on|off: accepted, there is nothing more to say
struct Bench {       // bench [depth]
    i32 depth;
};
struct Display {};  // d
struct Eval {};     // eval
struct Blank {};    // an empty line
// A line that asks for nothing this program does, or asks it wrongly: the reason, for the user.
struct Invalid {
    std::string reason;
};

using Command = std::variant<Hello, IsReady, NewGame, SetPosition, Go, Perft, Stop, PonderHit,
                             Quit, SetOption, Debug, Bench, Display, Eval, Blank, Invalid>;

// Reads one line (without its line end). Tokens are separated by spaces, tabs and carriage
// returns. Nothing is guessed: an unknown word or a bad number makes the line Invalid.
Command parse_command(std::string_view line);

// At most the first `limit` bytes of untrusted text, with anything unprintable shown as '?', to
// quote in an answer. A file's path is quoted whole, up to PATH_QUOTE_LIMIT.
inline constexpr std::size_t QUOTE_LIMIT = 40;
inline constexpr std::size_t PATH_QUOTE_LIMIT = 1024;
std::string printable(std::string_view text, std::size_t limit = QUOTE_LIMIT);

}  // namespace kestrovane::uci
