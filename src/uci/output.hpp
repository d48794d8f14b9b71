// Standard output shared by the input thread and the search thread: every line is written whole
// and flushed at once, so a GUI never waits for buffered text nor sees two lines mixed. Every
// line in and out passes here, so the Debug Log File is kept here too, under the same lock: the
// log then holds the lines in the order they went, whichever thread wrote them.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "debuglog.hpp"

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

    // The Debug Log File: from now on every line written here, and every line read that
    // received() is given, is appended to the file at `path` too. The reason when it cannot be
    // opened; nothing is logged then.
    std::optional<std::string> start_log(const std::string& path);
    void stop_log();

    // Logs a line read from the GUI, exactly as read, when a log is kept. Costs one load when
    // none is.
    void received(std::string_view line);

private:
    // Under mutex_: appends to the log, and on a write failure ends it and says why.
    void log(Direction direction, std::string_view text);

    std::mutex mutex_;
    Sink sink_;
    DebugLog log_;  // guarded by mutex_
    // Whether log_ is open, for the input thread's test without the lock; set under the lock.
    std::atomic<bool> logging_{false};
};

}  // namespace kestrovane::uci
