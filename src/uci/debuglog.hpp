// The Debug Log File: every line this program reads and writes, each with the time and its
// direction, appended to a file that users attach to a bug report. The log itself takes no lock:
// Output, which every line in or out passes, guards it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovane::uci {

enum class Direction { In, Out };

class DebugLog {
public:
    DebugLog() = default;
    ~DebugLog() { close(); }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Appends from now on to the file at `path`, after closing the one before, if any; the
    // reason when it cannot be opened, and then nothing is logged.
    std::optional<std::string> open(const std::string& path);
    void close();
    bool is_open() const { return file_ != nullptr; }

    // Appends each line of `text` as "2027-01-02T23:30:01.123456Z in  <line>" (or "out"), the
    // line exactly as it went, and flushes, so that the file is whole up to a crash. On a write
    // failure the file is closed and the reason returned.
    std::optional<std::string> write(Direction direction, std::string_view text);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace kestrovane::uci
