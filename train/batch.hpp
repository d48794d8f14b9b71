// One optimiser step on a batch of records, on every thread, with a result that does not depend
// on how many threads there are:
//   1. forward and backward per sample, in fixed chunks of CHUNK samples: each chunk sums the
//      small layers' gradient and the loss in its own slot, and keeps each sample's two
//      accumulator gradients;
//   2. for each input, the list of (sample, half) that use it, in sample order (a counting sort
//      over the chunks, whose counts say where each chunk writes);
//   3. per input, the column's gradient summed along that list and AdamW applied to it; the
//      small layers' slots summed in chunk order and AdamW applied to them.
// Only the ~32 active columns per half are read in 1 and summed in 3; every parameter is
// updated each step (AdamW's moments decay even where a gradient is zero).
#pragma once

#include <span>
#include <vector>

#include "data.hpp"
#include "kernels.hpp"
#include "model.hpp"
#include "pool.hpp"

namespace kestrovane::train {

// AdamW's moments, per parameter, and the steps taken.
struct Optimiser {
    std::vector<float> m = std::vector<float>(PARAMETER_COUNT);
    std::vector<float> v = std::vector<float>(PARAMETER_COUNT);
    u64 steps = 0;
};

struct StepSettings {
    float lr;
    float weight_decay;  // on the weights; biases are not decayed
    TargetBlend blend;
};

// Summed squared errors of the prediction sigmoid(output * SCALE / score_scale): against the
// target, and against each of its parts alone, which measure networks trained with different
// blends on one scale.
struct Losses {
    double target = 0.0;
    double score = 0.0;
    double result = 0.0;

    Losses& operator+=(const Losses& other) {
        target += other.target;
        score += other.score;
        result += other.result;
        return *this;
    }
};

// The losses of one sample.
Losses sample_losses(const Model& model, const Sample& sample, const TargetBlend& blend);

class BatchTrainer {
public:
    // Buffers for batches of up to `batch_size` records, allocated once.
    explicit BatchTrainer(std::size_t batch_size);

    // One AdamW step on the records `batch` indexes; returns their summed loss before the step.
    double train_batch(Model& model, Optimiser& optimiser,
                       std::span<const datagen::TrainingRecord> records,
                       std::span<const u32> batch, const StepSettings& settings, WorkerPool& pool);

private:
    struct ChunkSums {
        std::array<float, HIDDEN> feature_bias;
        std::array<float, 2 * HIDDEN> output_weights;
        float output_bias;
        double loss;
    };

    void forward_backward(std::size_t chunk, const Model& model,
                          std::span<const datagen::TrainingRecord> records,
                          std::span<const u32> batch, const TargetBlend& blend);
    void index_inputs(std::size_t chunks, std::size_t samples, WorkerPool& pool);
    void update_columns(Model& model, Optimiser& optimiser, const AdamStep& step, float decay,
                        WorkerPool& pool);
    void update_small_layers(Model& model, Optimiser& optimiser, const AdamStep& step,
                             float decay, std::size_t chunks);

    std::vector<Sample> samples_;
    std::vector<float> acc_gradients_;   // per sample, the side to move's half then the other's
    std::vector<ChunkSums> chunk_sums_;
    std::vector<u32> counts_;            // per chunk and input: its uses; then where they go
    std::vector<u32> input_begin_;       // where each input's list starts in uses_
    std::vector<u32> uses_;              // sample * 2 + half, by input, in sample order
};

// The summed losses of the records `indices` names, with no step.
Losses loss_sum(const Model& model, std::span<const datagen::TrainingRecord> records,
                std::span<const u32> indices, const TargetBlend& blend, WorkerPool& pool);

}  // namespace kestrovane::train
