#include "output.hpp"

namespace kestrovane::uci {

void Output::line(std::string_view text) {
    const std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void Output::info_string(std::string_view text) {
    std::string line = "info string ";
    line += text;
    this->line(line);
}

}  // namespace kestrovane::uci
