// Internal failures: a broken precondition inside the engine. Only the host call boundary
// catches them; everything below it just throws.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>

namespace kestrovane {

struct InternalError {
    std::string text;
    std::source_location where;
};

// Abandons the current request with an internal failure.
[[noreturn]] void fail(std::string text,
                       std::source_location where = std::source_location::current());

// The failure of a table read with an index past its end.
[[noreturn]] void fail_index(std::size_t length, std::size_t index,
                             std::source_location where = std::source_location::current());

// The generic failure of an absent value (an empty stack, an empty square read as a piece).
[[noreturn]] void fail_missing(std::source_location where = std::source_location::current());

}  // namespace kestrovane
