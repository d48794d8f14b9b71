// The UCI program's work once the processor check has passed: the input loop and its session.
#pragma once

namespace kestrovane::uci {

// Reads commands from standard input and answers on standard output until quit or end of input;
// the program's exit status.
int run();

}  // namespace kestrovane::uci
