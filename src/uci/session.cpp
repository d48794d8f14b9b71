#include "session.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <variant>

#include "bench.hpp"
#include "display.hpp"
#include "engine.hpp"
#include "eval.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "perft.hpp"

namespace kestrovane::uci {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

Position start_position() { return std::get<Position>(Position::from_fen(START_FEN)); }

}  // namespace

// The table is allocated here, not by the first go, whose clock would pay for it.
Session::Session(Output& out) : out_(out), position_(start_position()), searcher_(out) {
    engine::warm_up();
}

bool Session::handle(std::string_view line) {
    const Command command = parse_command(line);
    try {
        std::visit([this](const auto& c) { on(c); }, command);
    } catch (const InternalError& error) {
        // A bug, not bad input: say so on both streams and keep serving what still works.
        std::fprintf(stderr, "internal failure: %s\n", error.text.c_str());
        out_.info_string("internal failure: " + error.text);
    }
    return !std::holds_alternative<Quit>(command);
}

void Session::close() {
    searcher_.stop();
    searcher_.wait();
}

bool Session::refuse_while_searching(std::string_view what) {
    if (!searcher_.busy()) return false;
    out_.info_string(std::string(what) + " refused: a search is running (send stop first)");
    return true;
}

void Session::on(const Hello&) {
    out_.line(std::string("id name ") + engine::NAME + " " + engine::VERSION);
    out_.line(std::string("id author the ") + engine::NAME + " authors");
    out_.line("option name Move Overhead type spin default " +
              std::to_string(DEFAULT_MOVE_OVERHEAD_MS) + " min 0 max " +
              std::to_string(MAX_MOVE_OVERHEAD_MS));
    out_.line("option name Ponder type check default false");
    out_.line("uciok");
}

void Session::on(const IsReady&) { out_.line("readyok"); }

void Session::on(const NewGame&) {
    if (refuse_while_searching("ucinewgame")) return;
    engine::clear_table();
}

void Session::on(const SetPosition& command) {
    std::variant<Position, FenError, engine::IllegalMove> game =
        engine::play_game(command.fen, command.moves);
    if (const auto* error = std::get_if<FenError>(&game))
        out_.info_string("bad fen: " + error->reason);
    else if (const auto* illegal = std::get_if<engine::IllegalMove>(&game))
        out_.info_string("illegal move " + printable(illegal->text) + ": position unchanged");
    else
        position_ = std::get<Position>(std::move(game));
}

void Session::on(const Go& command) {
    if (refuse_while_searching("go")) return;
    if (!command.params.search_moves.empty())
        out_.info_string("searchmoves is not supported: searching every move");
    searcher_.start(position_,
                    plan_search(command.params, position_.side_to_move, move_overhead_ms_));
}

void Session::on(const Perft& command) {
    if (refuse_while_searching("go perft")) return;
    MoveList moves;
    generate_moves(position_, moves, false);
    u64 total = 0;
    for (const Move m : moves) {
        make_move(position_, m);
        const u64 count = perft(position_, static_cast<u32>(command.depth - 1));
        unmake_move(position_);
        total += count;
        out_.line(move_to_uci(m) + ": " + std::to_string(count));
    }
    out_.line("\nNodes searched: " + std::to_string(total));
}

void Session::on(const Stop&) { searcher_.stop(); }

void Session::on(const PonderHit&) {
    if (!searcher_.ponderhit()) out_.info_string("ponderhit: no search is pondering");
}

void Session::on(const SetOption& command) {
    if (same_name(command.name, "Move Overhead")) {
        u64 value = 0;
        const char* end = command.value.data() + command.value.size();
        const auto [stop, error] = std::from_chars(command.value.data(), end, value);
        if (command.value.empty() || error != std::errc() || stop != end ||
            value > MAX_MOVE_OVERHEAD_MS) {
            out_.info_string("setoption: Move Overhead takes a number from 0 to " +
                             std::to_string(MAX_MOVE_OVERHEAD_MS) + ", got '" +
                             printable(command.value) + "'");
            return;
        }
        move_overhead_ms_ = value;
    } else if (same_name(command.name, "Ponder")) {
        // The GUI's permission to send go ponder; the time rule is the same either way.
        if (command.value != "true" && command.value != "false")
            out_.info_string("setoption: Ponder takes true or false, got '" +
                             printable(command.value) + "'");
    } else {
        out_.info_string("setoption: unknown option '" + printable(command.name) + "'");
    }
}

void Session::on(const Bench&) {
    if (refuse_while_searching("bench")) return;
    const engine::BenchResult result = engine::bench();
    out_.line("Total time (ms): " + std::to_string(result.elapsed_ms));
    out_.line("Nodes searched: " + std::to_string(result.nodes));
    out_.line("Nodes/second: " +
              std::to_string(result.nodes * 1000 / std::max<u64>(result.elapsed_ms, 1)));
}

void Session::on(const Display&) { out_.line(board_text(position_)); }

void Session::on(const Eval&) {
    const i32 score = evaluate(position_);
    const i32 white = position_.side_to_move == Color::White ? score : -score;
    out_.line("Static evaluation: " + std::to_string(score) + " cp (side to move), " +
              std::to_string(white) + " cp (White)");
}

void Session::on(const Invalid& command) { out_.info_string(command.reason); }

}  // namespace kestrovane::uci
