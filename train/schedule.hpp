// The learning rate of each step: a linear warm-up, then either steps (multiplied by lr_gamma
// after each epoch of lr_drops) or a cosine from lr down to final_lr over the whole run.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "options.hpp"

namespace kestrovane::train {

// The rate of step `step` (0 first) of a run of `per_epoch` steps per epoch.
inline float learning_rate(const Options& o, u64 step, u64 per_epoch) {
    double rate = o.lr;
    if (o.schedule == Schedule::Step) {
        const u64 epoch = step / per_epoch;  // 0 is the first epoch
        for (const int drop : o.lr_drops)
            if (epoch >= u64(drop)) rate *= o.lr_gamma;
    } else {
        const double progress = double(step) / (double(per_epoch) * o.epochs);
        rate =
            o.final_lr + (o.lr - o.final_lr) * 0.5 * (1.0 + std::cos(std::numbers::pi * progress));
    }
    if (u64(o.warmup) > step) rate *= double(step + 1) / o.warmup;
    return static_cast<float>(rate);
}

}  // namespace kestrovane::train
