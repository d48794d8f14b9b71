#include "batch.hpp"

#include <algorithm>
#include <cmath>

namespace kestrovane::train {
namespace {

// Samples per chunk of phase 1: a fixed number, so the sums' grouping ignores the thread count;
// 64 chunks in a batch of 16384, enough to keep 15 threads busy to the end of the phase.
constexpr std::size_t CHUNK = 256;
// Inputs per item of phase 2.
constexpr std::size_t COLUMNS_PER_ITEM = 8;
constexpr float BETA1 = 0.9f;
constexpr float BETA2 = 0.999f;
constexpr float EPSILON = 1e-8f;

constexpr std::size_t chunks_of(std::size_t samples) { return (samples + CHUNK - 1) / CHUNK; }

// sigmoid(output * SCALE / score_scale): the expected result the network predicts.
float prediction(float output, float output_scale) {
    return 1.0f / (1.0f + std::exp(-output * output_scale));
}

float output_scale_of(const TargetBlend& blend) { return nnue::SCALE / blend.score_scale; }

}  // namespace

Losses sample_losses(const Model& model, const Sample& sample, const TargetBlend& blend) {
    const double p = prediction(model_output(model, sample), output_scale_of(blend));
    const auto square = [](double x) { return x * x; };
    return {square(p - sample.target), square(p - sample.expected), square(p - sample.result)};
}

BatchTrainer::BatchTrainer(std::size_t batch_size)
    : chunk_sums_(chunks_of(batch_size)),
      column_sums_(chunks_of(batch_size) * INPUTS * HIDDEN),
      touched_(chunks_of(batch_size) * INPUTS) {}

void BatchTrainer::forward_backward(std::size_t chunk, const Model& model,
                                    std::span<const datagen::TrainingRecord> records,
                                    std::span<const u32> batch, const TargetBlend& blend) {
    ChunkSums& sums = chunk_sums_[chunk];
    sums = ChunkSums{};
    float* columns = column_sums_.data() + chunk * INPUTS * HIDDEN;
    u8* touched = touched_.data() + chunk * INPUTS;
    std::fill(touched, touched + INPUTS, 0);
    // Adds a half's accumulator gradient to the column slot of each of its inputs.
    const auto add_to_columns = [&](const auto& inputs, int count, const float* gradient) {
        for (int n = 0; n < count; ++n) {
            float* slot = columns + std::size_t{inputs[n]} * HIDDEN;
            if (!touched[inputs[n]]) {
                std::fill(slot, slot + HIDDEN, 0.0f);
                touched[inputs[n]] = 1;
            }
            add_to(slot, gradient);
        }
    };
    const float output_scale = output_scale_of(blend);
    // The mean loss's gradient: each sample weighs 1 / batch size.
    const float weight = 1.0f / static_cast<float>(batch.size());
    alignas(64) std::array<float, HIDDEN> us, them, us_gradient, them_gradient;

    const std::size_t end = std::min(batch.size(), (chunk + 1) * CHUNK);
    for (std::size_t s = chunk * CHUNK; s < end; ++s) {
        const Sample sample = make_sample(records[batch[s]], blend);
        accumulate(model, sample.us.data(), sample.count, us.data());
        accumulate(model, sample.them.data(), sample.count, them.data());
        const int bucket = nnue::output_bucket(sample.count);
        const float p =
            prediction(output_of(model, us.data(), them.data(), bucket), output_scale);
        const float error = p - sample.target;
        sums.loss += double{error} * error;

        // d loss / d output through the square and the sigmoid.
        const float g = 2.0f * error * p * (1.0f - p) * output_scale * weight;
        sums.output_bias[bucket] += g;
        const float* w = model.output_weights(bucket);
        float* w_gradient = sums.output_weights.data() + std::size_t(bucket) * 2 * HIDDEN;
        backward_half(w, us.data(), g, w_gradient, us_gradient.data());
        backward_half(w + HIDDEN, them.data(), g, w_gradient + HIDDEN, them_gradient.data());
        add_to(sums.feature_bias.data(), us_gradient.data());
        add_to(sums.feature_bias.data(), them_gradient.data());
        add_to_columns(sample.us, sample.count, us_gradient.data());
        add_to_columns(sample.them, sample.count, them_gradient.data());
    }
}

void BatchTrainer::update_columns(Model& model, Optimiser& optimiser, const AdamStep& step,
                                  float decay, std::size_t chunks, WorkerPool& pool) {
    pool.for_each(INPUTS / COLUMNS_PER_ITEM, [&](std::size_t item) {
        alignas(64) std::array<float, HIDDEN> gradient;
        for (std::size_t f = item * COLUMNS_PER_ITEM; f < (item + 1) * COLUMNS_PER_ITEM; ++f) {
            gradient.fill(0.0f);
            for (std::size_t c = 0; c < chunks; ++c)
                if (touched_[c * INPUTS + f])
                    add_to(gradient.data(), column_sums_.data() + (c * INPUTS + f) * HIDDEN);
            const std::size_t at = FEATURE_WEIGHTS_AT + f * HIDDEN;
            adamw(model.parameters.data() + at, optimiser.m.data() + at, optimiser.v.data() + at,
                  gradient.data(), HIDDEN, step, decay, FEATURE_LIMIT);
        }
    });
}

void BatchTrainer::update_small_layers(Model& model, Optimiser& optimiser, const AdamStep& step,
                                       float decay, std::size_t chunks) {
    ChunkSums total{};
    for (std::size_t c = 0; c < chunks; ++c) {
        const ChunkSums& sums = chunk_sums_[c];
        add_to(total.feature_bias.data(), sums.feature_bias.data());
        for (std::size_t at = 0; at < OUTPUT_WEIGHT_COUNT; at += HIDDEN)
            add_to(total.output_weights.data() + at, sums.output_weights.data() + at);
        for (int b = 0; b < BUCKETS; ++b) total.output_bias[b] += sums.output_bias[b];
    }
    float* w = model.parameters.data();
    float* m = optimiser.m.data();
    float* v = optimiser.v.data();
    // The output bias is kept within what the file's i32 holds many times over.
    constexpr float OUTPUT_BIAS_LIMIT = 1000.0f;
    adamw(w + FEATURE_BIAS_AT, m + FEATURE_BIAS_AT, v + FEATURE_BIAS_AT, total.feature_bias.data(),
          HIDDEN, step, 0.0f, FEATURE_LIMIT);
    adamw(w + OUTPUT_WEIGHTS_AT, m + OUTPUT_WEIGHTS_AT, v + OUTPUT_WEIGHTS_AT,
          total.output_weights.data(), OUTPUT_WEIGHT_COUNT, step, decay, OUTPUT_LIMIT);
    adamw(w + OUTPUT_BIAS_AT, m + OUTPUT_BIAS_AT, v + OUTPUT_BIAS_AT, total.output_bias.data(),
          BUCKETS, step, 0.0f, OUTPUT_BIAS_LIMIT);
}

double BatchTrainer::train_batch(Model& model, Optimiser& optimiser,
                                 std::span<const datagen::TrainingRecord> records,
                                 std::span<const u32> batch, const StepSettings& settings,
                                 WorkerPool& pool) {
    const std::size_t chunks = chunks_of(batch.size());
    pool.for_each(chunks, [&](std::size_t chunk) {
        forward_backward(chunk, model, records, batch, settings.blend);
    });

    ++optimiser.steps;
    const double t = static_cast<double>(optimiser.steps);
    const AdamStep step{settings.lr,
                        BETA1,
                        BETA2,
                        static_cast<float>(1.0 / (1.0 - std::pow(double{BETA1}, t))),
                        static_cast<float>(1.0 / (1.0 - std::pow(double{BETA2}, t))),
                        EPSILON};
    update_columns(model, optimiser, step, settings.weight_decay, chunks, pool);
    update_small_layers(model, optimiser, step, settings.weight_decay, chunks);

    double loss = 0.0;
    for (std::size_t c = 0; c < chunks; ++c) loss += chunk_sums_[c].loss;
    return loss;
}

Losses loss_sum(const Model& model, std::span<const datagen::TrainingRecord> records,
                std::span<const u32> indices, const TargetBlend& blend, WorkerPool& pool) {
    std::vector<Losses> sums(chunks_of(indices.size()));
    pool.for_each(sums.size(), [&](std::size_t chunk) {
        const std::size_t end = std::min(indices.size(), (chunk + 1) * CHUNK);
        for (std::size_t i = chunk * CHUNK; i < end; ++i)
            sums[chunk] += sample_losses(model, make_sample(records[indices[i]], blend), blend);
    });
    Losses total;
    for (const Losses& sum : sums) total += sum;
    return total;
}

}  // namespace kestrovane::train
