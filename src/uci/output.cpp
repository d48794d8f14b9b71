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
}

void Output::info_string(std::string_view text) {
    std::string line = "info string ";
    line += text;
    this->line(line);
}

}  // namespace kestrovane::uci
