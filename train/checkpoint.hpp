// What a training run keeps between epochs, so that a killed run resumes where its last epoch
// ended and makes the same network as a run never stopped: the model, AdamW's moments and steps,
// the figures of the epochs so far, and the canonical command, which must match to resume.
//
//   offset  size  field (little-endian)
//   0       8     magic "KVTRAIN\1"
//   8       4     command length C, u32
//   12      C     the canonical command
//   12+C    4     epochs done, u32
//   ...     8     optimiser steps, u64
//   ...     4     history rows H, u32
//   ...     56*H  per row: epoch u32, train loss f64, held-out losses f64 (against the target,
//                 the score's part, the result's part), rate f32, seconds f64, positions per
//                 second f64 (train loss NaN for epoch 0, before training)
//   ...     4*P   parameters f32, then AdamW's m f32 and v f32 (P = PARAMETER_COUNT each)
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "batch.hpp"
#include "model.hpp"

namespace kestrovane::train {

struct EpochFigures {
    u32 epoch;
    double train_loss;
    double heldout_loss;
    double heldout_score_loss;
    double heldout_result_loss;
    float lr;
    double seconds;
    double positions_per_second;
};

struct Checkpoint {
    std::string command;
    u32 epochs_done = 0;
    Model model;
    Optimiser optimiser;
    std::vector<EpochFigures> history;
};

// Writes the checkpoint to `path` through a temporary file, so a kill leaves the old one whole.
// The reason when it cannot, or nullopt.
std::optional<std::string> save_checkpoint(const std::string& path, const Checkpoint& checkpoint);

// The checkpoint at `path`, or why it cannot be read.
std::variant<Checkpoint, std::string> load_checkpoint(const std::string& path);

}  // namespace kestrovane::train
