// The UCI program's work once the processor check has passed: the input loop and its session, or
// one command given on the command line.
#pragma once

#include <span>

namespace kestrovane::uci {

// With no arguments, reads commands from standard input and answers on standard output until
// quit or end of input. With arguments, carries out the one command they spell, as test
// frameworks call engines (`bench [DEPTH]`), to its end. The program's exit status.
int run(std::span<char* const> args);

}  // namespace kestrovane::uci
