// How every harness reports an internal failure: the check that failed and where, then a crash,
// which libFuzzer keeps as a finding with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "error.hpp"

namespace kestrovane::fuzz {

[[noreturn]] inline void crash_on(const InternalError& failure) {
    std::fprintf(stderr, "internal failure: %s\n    at %s:%u in %s\n", failure.text.c_str(),
                 failure.where.file_name(), static_cast<unsigned>(failure.where.line()),
                 failure.where.function_name());
    std::abort();
}

}  // namespace kestrovane::fuzz
