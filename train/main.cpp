// kestrovane-train: trains the engine's network on the records of its own self-play games.
#include <iostream>
#include <string>
#include <vector>

#include "options.hpp"
#include "run.hpp"

// Exit status is 0 for success or help, 1 when the run fails and 2 for a bad command line, the one
// failure that also prints the usage.
int main(int argc, char** argv) {
    using namespace kestrovane::train;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Looked for before parsing, so help is given even beside arguments that parse_options would
    // refuse.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return 0;
        }
    const auto options = parse_options(args);
    if (const auto* problem = std::get_if<std::string>(&options)) {
        std::cerr << "kestrovane-train: " << *problem << "\n" << usage();
        return 2;
    }
    const auto result = run_training(std::get<Options>(options), std::cout);
    if (const auto* problem = std::get_if<std::string>(&result)) {
        std::cerr << "kestrovane-train: " << *problem << "\n";
        return 1;
    }
    return 0;
}
