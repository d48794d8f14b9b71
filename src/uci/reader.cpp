/*
 * Reads byte by byte, storing up to the bound and discarding the rest, so the next call starts on
 * a fresh line.
 */
#include "reader.hpp"

namespace kestrovane::uci {

ReadStatus LineReader::next(std::string& line) {
    line.clear();
    bool too_long = false;
    bool any = false;
    for (int c = std::getc(file_); c != EOF; c = std::getc(file_)) {
        any = true;
        if (c == '\n') return too_long ? ReadStatus::TooLong : ReadStatus::Line;
        // A line of exactly max_bytes_ still fits.
        if (line.size() < max_bytes_)
            line.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    if (!any) return ReadStatus::End;
    return too_long ? ReadStatus::TooLong : ReadStatus::Line;
}

}  // namespace kestrovane::uci
