#include "session.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "display.hpp"
#include "engine.hpp"
#include "fen.hpp"

namespace kestrovane::uci {

namespace {

Position start_position() { return std::get<Position>(Position::from_fen(START_FEN)); }

// Whether standard chess reads the position's castling rights as they are: its kings and
// castling rooks stand where standard chess starts them.
bool has_standard_castling(const Position& pos) {
    const std::variant<Position, FenError> standard = Position::from_fen(to_fen(pos));
    const Position* read = std::get_if<Position>(&standard);
    return read != nullptr && read->castling == pos.castling;
}

}  // namespace

// The table is allocated here, not by the first go, whose clock would pay for it.
Session::Session(Output& out)
    : out_(out),
      position_(start_position()),
      settings_(default_settings(options())),
      game_seed_(fresh_seed()),
      searcher_(out) {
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
    for (const Option& option : options()) out_.line(declaration(option));
    out_.line("uciok");
}

void Session::on(const IsReady&) {
    announce_evaluation();
    searcher_.answer_ready();
}

void Session::announce_evaluation() {
    if (announced_ == settings_.evaluation) return;
    announced_ = settings_.evaluation;
    searcher_.submit(EvaluationJob{settings_.evaluation});
}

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
    const Strength strength = settings_.limit_strength ? Strength::from_elo(settings_.elo)
                                                       : Strength::from_skill(settings_.skill);
    announce_evaluation();
    searcher_.submit(SearchJob{
        position_,
        plan_search(command.params, position_.side_to_move, settings_.move_overhead_ms),
        received, std::move(root.moves), settings_.lines, settings_.show_wdl, strength,
        settings_.strength_seed != 0 ? settings_.strength_seed : game_seed_, variant_,
        settings_.evaluation});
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
    const Option* option = find_option(options(), command.name);
    if (option == nullptr) {
        out_.info_string("setoption: unknown option '" + printable(command.name) + "'");
        return;
    }
    set_option(*option, command.value, settings_, *this, out_);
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

void Session::on(const Bench& command) {
    announce_evaluation();
    searcher_.submit(BenchJob{command.depth, settings_.evaluation});
}

void Session::on(const Display&) { out_.line(board_text(position_)); }

void Session::on(const Eval&) { searcher_.submit(EvalJob{position_}); }

void Session::on(const Invalid& command) { out_.info_string(command.reason); }

}  // namespace kestrovane::uci
