// Writes a seeded random network file: the placeholder default network, which lets everything
// build and test before a trained one exists. Built on its own (make random-net), since the core
// embeds the network this writes.
//
//     random_network SEED OUTPUT
#include "random_network.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "nnue/file.hpp"

int main(int argc, char** argv) {
    using namespace kestrovane::nnue;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEED OUTPUT\n", argv[0]);
        return 2;
    }
    const unsigned long long seed = std::strtoull(argv[1], nullptr, 10);
    const std::string description = "untrained: uniform random weights from seed " +
                                    std::to_string(seed) +
                                    " (make random-net SEED=" + std::to_string(seed) +
                                    "), a placeholder until a trained network";
    const auto bytes = write_network(*random_network(seed, REALISTIC), description);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
