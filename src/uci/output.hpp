// Standard output shared by the input thread and the search thread: every line is written whole
// and flushed at once, so a GUI never waits for buffered text nor sees two lines mixed.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>

namespace kestrovane::uci {

class Output {
public:
    // Where each whole line goes, without its line end; it may throw.
    using Sink = std::function<void(std::string_view line)>;

    // Writes to `file`, flushing after each line.
    explicit Output(std::FILE* file);
    explicit Output(Sink sink) : sink_(std::move(sink)) {}

    // Writes `text` and a line end, then flushes; `text` may hold several lines.
    void line(std::string_view text);

    // "info string <text>": how this program tells the GUI about a problem.
    void info_string(std::string_view text);

private:
    std::mutex mutex_;
    Sink sink_;
};

}  // namespace kestrovane::uci
