// One UCI conversation: the position the GUI set up, the options, and the search thread. The
// input thread hands it every line and it answers at once: what needs the engine goes to the
// search thread's queue, in order, and never blocks the input thread, which so keeps answering
// isready, stop, ponderhit and quit during any search. Nothing it is told can break the last
// valid state.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "command.hpp"
#include "engine.hpp"
#include "options.hpp"
#include "output.hpp"
#include "searcher.hpp"

namespace kestrovane::uci {

class Session {
public:
    explicit Session(Output& out);

    // Carries out one input line; false once it was quit.
    bool handle(std::string_view line);
    bool handle(const Command& command);

    // Quit: every job is stopped, each search still writes its bestmove, and the search thread
    // ends.
    void quit();

    // End of input: what ends by itself runs to its end and writes its result; a search that
    // cannot (go infinite, an unanswered go ponder) is stopped with its bestmove. Then the search
    // thread ends.
    void end_of_input();

private:
    void on(const Hello&);
    void on(const IsReady&);
    void on(const NewGame&);
    void on(const SetPosition& command);
    void on(const Go& command);
    void on(const Perft& command);
    void on(const Stop&);
    void on(const PonderHit&);
    void on(const SetOption& command);
    void on(const Bench& command);
    void on(const Display&);
    void on(const Eval&);
    void on(const Invalid& command);
    void on(const Quit&) {}
    void on(const Debug&) {}
    void on(const Blank&) {}

    void set_variant(Variant variant);
    // Has the search thread say which evaluation the searches use, when it has not been said
    // since it last changed: at the first isready, go or bench, and after Use NNUE or EvalFile.
    void announce_evaluation();

    // The options, each declared once with what setting it does (options.cpp).
    static std::span<const Option> options();

    Output& out_;
    Position position_;
    Settings settings_;
    engine::TablebaseOptions tablebase_options_;  // as the engine starts: SyzygyProbeDepth, ...
    u64 game_seed_;                               // the seed of this game's weakened choices
    Variant variant_ = Variant::Standard;  // UCI_Chess960: how positions and moves are read
    std::optional<Evaluation> announced_;  // the evaluation said last; none since EvalFile
    Searcher searcher_;
};

}  // namespace kestrovane::uci
