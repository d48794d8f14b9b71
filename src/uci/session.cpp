#include "session.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "display.hpp"
#include "engine.hpp"
#include "eval.hpp"
#include "fen.hpp"

namespace kestrovane::uci {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// How GUIs write an empty string option's value, and how `uci` shows one.
constexpr std::string_view EMPTY_STRING = "<empty>";

// A string option's value, with EMPTY_STRING read as the empty string it stands for.
std::string string_value(const SetOption& command) {
    return command.value == EMPTY_STRING ? std::string() : command.value;
}

Position start_position() { return std::get<Position>(Position::from_fen(START_FEN)); }

// Strength Seed's range: what every GUI's spin control holds.
constexpr u64 MAX_STRENGTH_SEED = 2147483647;

// Whether standard chess reads the position's castling rights as they are: its kings and
// castling rooks stand where standard chess starts them.
bool has_standard_castling(const Position& pos) {
    const std::variant<Position, FenError> standard = Position::from_fen(to_fen(pos));
    const Position* read = std::get_if<Position>(&standard);
    return read != nullptr && read->castling == pos.castling;
}

// A numeric option as `uci` lists it.
std::string spin_option(std::string_view name, u64 value, u64 min, u64 max) {
    return "option name " + std::string(name) + " type spin default " + std::to_string(value) +
           " min " + std::to_string(min) + " max " + std::to_string(max);
}

// The number a spin option is set to, or nothing with the reason said.
std::optional<u64> spin_value(Output& out, const SetOption& command, std::string_view name,
                              u64 min, u64 max) {
    u64 value = 0;
    const char* end = command.value.data() + command.value.size();
    const auto [stop, error] = std::from_chars(command.value.data(), end, value);
    if (command.value.empty() || error != std::errc() || stop != end || value < min ||
        value > max) {
        out.info_string("setoption: " + std::string(name) + " takes a number from " +
                        std::to_string(min) + " to " + std::to_string(max) + ", got '" +
                        printable(command.value) + "'");
        return std::nullopt;
    }
    return value;
}

// The value a check option is set to, or nothing with the reason said.
std::optional<bool> check_value(Output& out, const SetOption& command, std::string_view name) {
    if (command.value == "true") return true;
    if (command.value == "false") return false;
    out.info_string("setoption: " + std::string(name) + " takes true or false, got '" +
                    printable(command.value) + "'");
    return std::nullopt;
}

// Starts or stops the Debug Log File; a file that cannot be opened is said, and play goes on.
void set_debug_log(Output& out, const std::string& path) {
    if (path.empty()) {
        out.stop_log();
    } else if (const std::optional<std::string> failure = out.start_log(path)) {
        out.info_string("Debug Log File: cannot open '" + printable(path) + "' (" + *failure +
                        "), not logging");
    }
}

}  // namespace

// The table is allocated here, not by the first go, whose clock would pay for it.
Session::Session(Output& out)
    : out_(out), position_(start_position()), game_seed_(fresh_seed()), searcher_(out) {
    engine::warm_up();
}

bool Session::handle(std::string_view line) { return handle(parse_command(line)); }

bool Session::handle(const Command& command) {
    try {
        std::visit([this](const auto& c) { on(c); }, command);
    } catch (const InternalError& error) {
        // A bug, not bad input: say so on both streams and keep serving what still works.
        std::fprintf(stderr, "internal failure: %s\n", error.text.c_str());
        out_.info_string("internal failure: " + error.text);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failure: %s\n", error.what());
        out_.info_string(std::string("failure: ") + error.what());
    }
    return !std::holds_alternative<Quit>(command);
}

void Session::quit() {
    searcher_.quit();
    searcher_.drain_and_join();
}

void Session::end_of_input() {
    searcher_.stop_unending();
    searcher_.drain_and_join();
}

void Session::on(const Hello&) {
    out_.line(std::string("id name ") + engine::NAME + " " + engine::VERSION);
    out_.line(std::string("id author the ") + engine::NAME + " authors");
    out_.line(spin_option("Threads", engine::DEFAULT_THREADS, engine::MIN_THREADS,
                          engine::MAX_THREADS));
    out_.line(spin_option("Hash", engine::DEFAULT_TABLE_MIB, engine::MIN_TABLE_MIB,
                          engine::MAX_TABLE_MIB));
    out_.line("option name Clear Hash type button");
    out_.line(
        spin_option("MultiPV", engine::DEFAULT_LINES, engine::MIN_LINES, engine::MAX_LINES));
    out_.line(spin_option("Move Overhead", DEFAULT_MOVE_OVERHEAD_MS, 0, MAX_MOVE_OVERHEAD_MS));
    out_.line("option name Debug Log File type string default " + std::string(EMPTY_STRING));
    out_.line("option name Ponder type check default false");
    out_.line("option name UCI_Chess960 type check default false");
    out_.line("option name UCI_ShowWDL type check default false");
    out_.line("option name SyzygyPath type string default " + std::string(EMPTY_STRING));
    out_.line(spin_option("SyzygyProbeDepth", engine::MIN_PROBE_DEPTH, engine::MIN_PROBE_DEPTH,
                          engine::MAX_PROBE_DEPTH));
    out_.line("option name Syzygy50MoveRule type check default true");
    out_.line(spin_option("SyzygyProbeLimit", engine::MAX_PROBE_LIMIT, 0,
                          engine::MAX_PROBE_LIMIT));
    out_.line(spin_option("Skill Level", MAX_SKILL, MIN_SKILL, MAX_SKILL));
    out_.line("option name UCI_LimitStrength type check default false");
    out_.line(spin_option("UCI_Elo", MAX_ELO, MIN_ELO, MAX_ELO));
    out_.line(spin_option("Strength Seed", 0, 0, MAX_STRENGTH_SEED));
    out_.line("uciok");
}

void Session::on(const IsReady&) { searcher_.answer_ready(); }

// A new game plays new weakened choices, unless Strength Seed fixes them.
void Session::on(const NewGame&) {
    game_seed_ = fresh_seed();
    searcher_.submit(NewGameJob{});
}

// A GUI that sets up a position during an analysis or a ponder search has moved on from it, so
// that search ends. A move this program cannot play ends the game there: the position before it
// is one the GUI's game went through, while the one set up before may be many moves behind.
void Session::on(const SetPosition& command) {
    searcher_.stop_unending();
    std::variant<Position, FenError> set_up = Position::from_fen(command.fen, variant_);
    if (const auto* error = std::get_if<FenError>(&set_up)) {
        out_.info_string("bad fen: " + error->reason);
        return;
    }
    Position& pos = std::get<Position>(set_up);
    if (const std::optional<engine::IllegalMove> illegal =
            engine::play_moves(pos, command.moves, variant_))
        out_.info_string("illegal move " + printable(illegal->text) +
                         ": the moves from it on are ignored");
    position_ = std::move(pos);
}

// The moves of searchmoves that are not legal here are said and left out; when none is legal,
// every move is searched, as without the list.
void Session::on(const Go& command) {
    const Clock::time_point received = Clock::now();
    engine::RootMoveChoice root =
        engine::choose_root_moves(position_, command.params.search_moves, variant_);
    for (const std::string& text : root.illegal)
        out_.info_string("searchmoves: " + printable(text) + " is not legal here, ignored");
    if (!command.params.search_moves.empty() && root.moves.empty())
        out_.info_string("searchmoves: no legal move named, searching every move");
    // GUIs often send Skill Level and the rating both: the rating governs once it is switched on.
    const Strength strength =
        limit_strength_ ? Strength::from_elo(elo_) : Strength::from_skill(skill_);
    searcher_.submit(SearchJob{
        position_, plan_search(command.params, position_.side_to_move, move_overhead_ms_),
        received, std::move(root.moves), lines_, show_wdl_, strength,
        strength_seed_ != 0 ? strength_seed_ : game_seed_, variant_});
}

void Session::on(const Perft& command) {
    searcher_.submit(PerftJob{position_, command.depth, variant_});
}

void Session::on(const Stop&) { searcher_.stop(); }

void Session::on(const PonderHit&) {
    if (!searcher_.ponderhit()) out_.info_string("ponderhit: no search is pondering");
}

// Options change between searches, as with every command that needs the engine: a search that
// cannot end by itself ends first.
void Session::on(const SetOption& command) {
    searcher_.stop_unending();
    if (same_name(command.name, "Threads")) {
        if (const auto count = spin_value(out_, command, "Threads", engine::MIN_THREADS,
                                          engine::MAX_THREADS))
            searcher_.submit(ThreadsJob{*count});
    } else if (same_name(command.name, "Hash")) {
        if (const auto mib = spin_value(out_, command, "Hash", engine::MIN_TABLE_MIB,
                                        engine::MAX_TABLE_MIB))
            searcher_.submit(TableJob{*mib});
    } else if (same_name(command.name, "Clear Hash")) {
        searcher_.submit(NewGameJob{});
    } else if (same_name(command.name, "MultiPV")) {
        if (const auto lines =
                spin_value(out_, command, "MultiPV", engine::MIN_LINES, engine::MAX_LINES))
            lines_ = static_cast<u32>(*lines);
    } else if (same_name(command.name, "Move Overhead")) {
        if (const auto overhead =
                spin_value(out_, command, "Move Overhead", 0, MAX_MOVE_OVERHEAD_MS))
            move_overhead_ms_ = *overhead;
    } else if (same_name(command.name, "Debug Log File")) {
        set_debug_log(out_, string_value(command));
    } else if (same_name(command.name, "Ponder")) {
        // The GUI's permission to send go ponder; the time rule is the same either way.
        check_value(out_, command, "Ponder");
    } else if (same_name(command.name, "UCI_Chess960")) {
        if (const auto chess960 = check_value(out_, command, "UCI_Chess960"))
            set_variant(*chess960 ? Variant::Chess960 : Variant::Standard);
    } else if (same_name(command.name, "UCI_ShowWDL")) {
        if (const auto show = check_value(out_, command, "UCI_ShowWDL")) show_wdl_ = *show;
    } else if (same_name(command.name, "SyzygyPath")) {
        // No path, the default, closes the tables.
        searcher_.submit(TablebaseJob{string_value(command)});
    } else if (same_name(command.name, "SyzygyProbeDepth")) {
        if (const auto depth = spin_value(out_, command, "SyzygyProbeDepth",
                                          engine::MIN_PROBE_DEPTH, engine::MAX_PROBE_DEPTH)) {
            tablebase_options_.probe_depth = static_cast<i32>(*depth);
            searcher_.submit(TablebaseOptionsJob{tablebase_options_});
        }
    } else if (same_name(command.name, "Syzygy50MoveRule")) {
        if (const auto counted = check_value(out_, command, "Syzygy50MoveRule")) {
            tablebase_options_.fifty_move_rule = *counted;
            searcher_.submit(TablebaseOptionsJob{tablebase_options_});
        }
    } else if (same_name(command.name, "SyzygyProbeLimit")) {
        if (const auto limit =
                spin_value(out_, command, "SyzygyProbeLimit", 0, engine::MAX_PROBE_LIMIT)) {
            tablebase_options_.probe_limit = static_cast<i32>(*limit);
            searcher_.submit(TablebaseOptionsJob{tablebase_options_});
        }
    } else if (same_name(command.name, "Skill Level")) {
        if (const auto skill = spin_value(out_, command, "Skill Level", MIN_SKILL, MAX_SKILL))
            skill_ = static_cast<i32>(*skill);
    } else if (same_name(command.name, "UCI_LimitStrength")) {
        if (const auto limit = check_value(out_, command, "UCI_LimitStrength"))
            limit_strength_ = *limit;
    } else if (same_name(command.name, "UCI_Elo")) {
        if (const auto elo = spin_value(out_, command, "UCI_Elo", MIN_ELO, MAX_ELO))
            elo_ = static_cast<i32>(*elo);
    } else if (same_name(command.name, "Strength Seed")) {
        if (const auto seed = spin_value(out_, command, "Strength Seed", 0, MAX_STRENGTH_SEED))
            strength_seed_ = *seed;
    } else {
        out_.info_string("setoption: unknown option '" + printable(command.name) + "'");
    }
}

// A position keeps the rules it was read with, whatever the option says later, and its moves
// are written in the new notation from here on: turning Chess960 on keeps the game, standard
// chess being a case of it. A Chess960 castling right has no place in standard chess, though,
// so turning Chess960 off gives such a position up for the start position.
void Session::set_variant(Variant variant) {
    if (variant == variant_) return;
    variant_ = variant;
    if (variant == Variant::Standard && !has_standard_castling(position_)) {
        position_ = start_position();
        out_.info_string("UCI_Chess960 off: the position's castling is not standard chess's, "
                         "so the start position replaces it");
    }
}

void Session::on(const Bench& command) { searcher_.submit(BenchJob{command.depth}); }

void Session::on(const Display&) { out_.line(board_text(position_)); }

void Session::on(const Eval&) {
    const i32 score = evaluate(position_);
    const i32 white = position_.side_to_move == Color::White ? score : -score;
    out_.line("Static evaluation: " + std::to_string(score) + " cp (side to move), " +
              std::to_string(white) + " cp (White)");
}

void Session::on(const Invalid& command) { out_.info_string(command.reason); }

}  // namespace kestrovane::uci
