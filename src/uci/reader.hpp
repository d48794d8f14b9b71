// Input lines with a bound on their length: a line that never ends cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kestrovane::uci {

// Far more than the longest game a GUI sends as one `position ... moves` line.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 16;

enum class ReadStatus { Line, TooLong, End };

class LineReader {
public:
    LineReader(std::FILE* file, std::size_t max_bytes) : file_(file), max_bytes_(max_bytes) {}

    // The next line without its line end. A line longer than the bound is read to its end and
    // dropped (TooLong); a last line without a line end still counts; End at the end of input.
    ReadStatus next(std::string& line);

private:
    std::FILE* file_;
    std::size_t max_bytes_;
};

}  // namespace kestrovane::uci
