// kestrovane-uci: the engine as a UCI program. The input thread reads and answers commands; what
// needs the engine runs on the search thread, so isready, stop and quit are answered at once.
// `kestrovane-uci bench [DEPTH]` runs the bench and exits.
//
// This file is compiled for baseline x86-64 without link-time optimisation, like the processor
// check it calls: on a processor without the x86-64-v2 instructions the program must say so and
// exit, not die of an illegal instruction.
#include <cstddef>
#include <cstdio>
#include <span>

#include "cpu.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    const kestrovane::cpu::MissingFeatures missing = kestrovane::cpu::missing_cpu_features();
    if (missing.names[0] != '\0') {
        std::fprintf(stderr,
                     "kestrovane-uci needs a processor with the x86-64-v2 instructions; "
                     "this one lacks %s\n",
                     missing.names);
        return 1;
    }
    const std::span<char* const> words(argv, static_cast<std::size_t>(argc));
    return kestrovane::uci::run(words.empty() ? words : words.subspan(1));
}
