// Standard output shared by the input thread and the search thread: every line is written whole
// and flushed at once, so a GUI never waits for buffered text nor sees two lines mixed.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrovane::uci {

class Output {
public:
    explicit Output(std::FILE* file) : file_(file) {}

    // Writes `text` and a line end, then flushes; `text` may hold several lines.
    void line(std::string_view text);

    // "info string <text>": how this program tells the GUI about a problem.
    void info_string(std::string_view text);

private:
    std::mutex mutex_;
    std::FILE* file_;
};

}  // namespace kestrovane::uci
