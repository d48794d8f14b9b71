// One optimiser step on a batch of records, on every thread, with a result that does not depend
// on how many threads there are:
//   1. forward and backward per sample, in fixed chunks of CHUNK samples: each chunk sums, in
//      sample order and in slots of its own, the loss, the small layers' gradient and the
//      gradient of each feature column its samples use;
//   2. per input, the column's gradient summed over the chunks in chunk order and AdamW applied
//      to it; the small layers' slots summed in chunk order and AdamW applied to them.
// A chunk's column slots are the size of the feature layer (1.5 MB at 512 wide, in the shared
// cache rather than a core's own: a sample's ~60 column additions are what bounds a step's
// time); a slot no sample of the chunk touched is neither cleared nor read.
// Every parameter is updated each step (AdamW's moments decay even where a gradient is zero).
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
                       std::span<const datagen::TrainingRecord> records, std::span<const u32> batch,
                       const StepSettings& settings, WorkerPool& pool);

private:
    struct ChunkSums {
        std::array<float, HIDDEN> feature_bias;
        std::array<float, OUTPUT_WEIGHT_COUNT> output_weights;
        std::array<float, BUCKETS> output_bias;
        double loss;
    };

    void forward_backward(std::size_t chunk, const Model& model,
                          std::span<const datagen::TrainingRecord> records,
                          std::span<const u32> batch, const TargetBlend& blend);
    void update_columns(Model& model, Optimiser& optimiser, const AdamStep& step, float decay,
                        std::size_t chunks, WorkerPool& pool);
    void update_small_layers(Model& model, Optimiser& optimiser, const AdamStep& step, float decay,
                             std::size_t chunks);

    std::vector<ChunkSums> chunk_sums_;
    std::vector<float> column_sums_;  // per chunk, a feature layer's worth of column gradients
    std::vector<u8> touched_;         // per chunk and input: whether its column slot is in use
};

// The summed losses of the records `indices` names, with no step.
Losses loss_sum(const Model& model, std::span<const datagen::TrainingRecord> records,
                std::span<const u32> indices, const TargetBlend& blend, WorkerPool& pool);

}  // namespace kestrovane::train
