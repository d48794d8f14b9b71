// One UCI conversation: the position the GUI set up, the options, and the search thread. The
// input thread hands it every line; nothing it is told can break the last valid state.
#pragma once

#include <string_view>

#include "command.hpp"
#include "output.hpp"
#include "searcher.hpp"

namespace kestrovane::uci {

class Session {
public:
    explicit Session(Output& out);

    // Carries out one input line; false once it was quit.
    bool handle(std::string_view line);

    // Quit or end of input: a running search is stopped and its bestmove written.
    void close();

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
    void on(const Bench&);
    void on(const Display&);
    void on(const Eval&);
    void on(const Invalid& command);
    void on(const Quit&) {}
    void on(const Debug&) {}
    void on(const Blank&) {}

    // The commands that need the engine to themselves refuse to run beside a search.
    bool refuse_while_searching(std::string_view what);

    Output& out_;
    Position position_;
    u64 move_overhead_ms_ = DEFAULT_MOVE_OVERHEAD_MS;
    Searcher searcher_;
};

}  // namespace kestrovane::uci
