// kestrovane-uci: the engine as a UCI program. The input thread reads and answers commands; a
// `go` searches on the search thread, so isready, stop and quit are answered at once.
//
// This file is compiled for baseline x86-64 without link-time optimisation, like the processor
// check it calls: on a processor without the x86-64-v2 instructions the program must say so and
// exit, not die of an illegal instruction.
#include <cstdio>

#include "cpu.hpp"
#include "run.hpp"

int main() {
    const kestrovane::cpu::MissingFeatures missing = kestrovane::cpu::missing_cpu_features();
    if (missing.names[0] != '\0') {
        std::fprintf(stderr,
                     "kestrovane-uci needs a processor with the x86-64-v2 instructions; "
                     "this one lacks %s\n",
                     missing.names);
        return 1;
    }
    return kestrovane::uci::run();
}
