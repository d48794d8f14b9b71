#include "output.hpp"

namespace kestrovane::uci {

Output::Output(std::FILE* file)
    : sink_([file](std::string_view text) {
          std::fwrite(text.data(), 1, text.size(), file);
          std::fputc('\n', file);
          std::fflush(file);
      }) {}

void Output::line(std::string_view text) {
    const std::lock_guard lock(mutex_);
    sink_(text);
    log(Direction::Out, text);
}

void Output::info_string(std::string_view text) {
    std::string line = "info string ";
    line += text;
    this->line(line);
}

std::optional<std::string> Output::start_log(const std::string& path) {
    const std::lock_guard lock(mutex_);
    std::optional<std::string> failure = log_.open(path);
    logging_.store(log_.is_open(), std::memory_order_relaxed);
    return failure;
}

void Output::stop_log() {
    const std::lock_guard lock(mutex_);
    log_.close();
    logging_.store(false, std::memory_order_relaxed);
}

void Output::received(std::string_view line) {
    if (!logging_.load(std::memory_order_relaxed)) return;
    const std::lock_guard lock(mutex_);
    log(Direction::In, line);
}

void Output::log(Direction direction, std::string_view text) {
    if (!log_.is_open()) return;
    if (const std::optional<std::string> failure = log_.write(direction, text)) {
        logging_.store(false, std::memory_order_relaxed);
        sink_("info string Debug Log File: writing failed (" + *failure + "), logging stopped");
    }
}

}  // namespace kestrovane::uci
