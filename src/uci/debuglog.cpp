#include "debuglog.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace kestrovane::uci {

namespace {

// "2027-01-02T23:30:01.123456Z": UTC, so that logs from anywhere compare, to the microsecond,
// since the gaps between a go and its bestmove are what a time loss is read from.
struct Timestamp {
    char text[32];
};

Timestamp timestamp_now() {
    namespace chrono = std::chrono;
    const chrono::system_clock::time_point now = chrono::system_clock::now();
    const auto whole = chrono::floor<chrono::seconds>(now);
    const auto micros = chrono::duration_cast<chrono::microseconds>(now - whole).count();
    const std::time_t since_epoch = chrono::system_clock::to_time_t(whole);
    std::tm utc{};
    gmtime_r(&since_epoch, &utc);
    Timestamp stamp{};
    const std::size_t length = std::strftime(stamp.text, sizeof stamp.text, "%FT%T", &utc);
    std::snprintf(stamp.text + length, sizeof stamp.text - length, ".%06lldZ",
                  static_cast<long long>(micros));
    return stamp;
}

}  // namespace

std::optional<std::string> DebugLog::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) return std::string(std::strerror(errno));
    return std::nullopt;
}

void DebugLog::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

std::optional<std::string> DebugLog::write(Direction direction, std::string_view text) {
    if (file_ == nullptr) return std::nullopt;
    const Timestamp stamp = timestamp_now();
    const char* label = direction == Direction::In ? "in " : "out";
    for (std::size_t begin = 0;;) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = text.substr(begin, end - begin);
        std::fprintf(file_, "%s %s ", stamp.text, label);
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fputc('\n', file_);
        if (end == text.size()) break;
        begin = end + 1;
    }
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        std::string reason = std::strerror(errno);
        close();
        return reason;
    }
    return std::nullopt;
}

}  // namespace kestrovane::uci
