// A whole training run: the data loaded and split, the epochs with their figures (printed, and
// in <out>/loss.csv), a checkpoint after each, and at the end the quantised network in <out>,
// named by its content, with a JSON file beside it that says how it was made.
#pragma once

#include <ostream>
#include <string>
#include <variant>

#include "options.hpp"

namespace kestrovane::train {

struct RunResult {
    std::string network;  // the network file's path; empty when the run stopped early
    double heldout_loss;  // after the last epoch trained
};

// Trains as the options say, printing progress to `log`; or the reason it cannot.
std::variant<RunResult, std::string> run_training(const Options& options, std::ostream& log);

}  // namespace kestrovane::train
