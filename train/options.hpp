// The trainer's command line: every setting with its default, read from the arguments, and the
// canonical command that a network's description records.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "types.hpp"

namespace kestrovane::train {

enum class Schedule : u8 { Step, Cosine };

struct Options {
    std::vector<std::string> data;  // run directories or data files
    std::string out;                // the output directory
    int epochs = 40;
    int batch_size = 16384;
    float lr = 0.001f;
    Schedule schedule = Schedule::Step;
    std::vector<int> lr_drops;  // Step: the epochs after which the rate is multiplied by lr_gamma
    float lr_gamma = 0.1f;
    float final_lr = 1e-5f;  // Cosine: the rate at the end
    int warmup = 200;        // batches over which the rate rises linearly to lr
    float weight_decay = 0.01f;
    // Networks of 0.1 beat those of 0.25 and of 0 in matches (docs/training.md); a larger share
    // of the result inflates the scores the search's margins are set for.
    float result_weight = 0.1f;
    // The engine's own self-play scores predict its games' results best as sigmoid(score / K)
    // near K = 200 (mean squared error 0.0755 at 200, 0.0818 at 400, on 636,501 positions of
    // 5000-node games): with it, the score's part and the result's part of the target speak of
    // the same centipawns.
    float score_scale = 200.0f;
    float heldout = 0.01f;  // the share of games held out
    u64 seed = 1;
    int threads = 0;  // 0: every core
    bool resume = false;
    int stop_after = 0;  // 0: train every epoch; else stop after this one (to resume later)
};

// The options the arguments give, or the reason they give none. Without --lr-drop, the step
// schedule drops once, after three quarters of the epochs.
std::variant<Options, std::string> parse_options(std::span<const std::string> args);

// The usage text of --help and of an argument error.
std::string usage();

// The command that trains the same network: every option that shapes it, with its value, the
// defaults included; not --out, --threads, --resume or --stop-after, which do not.
std::string canonical_command(const Options& options);

}  // namespace kestrovane::train
