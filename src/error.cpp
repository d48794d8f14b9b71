#include "error.hpp"

#include <utility>

namespace kestrovane {

void fail(std::string text, std::source_location where) {
    throw InternalError{std::move(text), where};
}

void fail_index(std::size_t length, std::size_t index, std::source_location where) {
    fail("index out of bounds: the len is " + std::to_string(length) + " but the index is " +
             std::to_string(index),
         where);
}

void fail_missing(std::source_location where) {
    fail("called on a missing value", where);
}

}  // namespace kestrovane
