#include "wdl.hpp"

#include <algorithm>
#include <cstddef>

#include "wdl_model.hpp"

namespace kestrovane {

namespace {

// The model's shift and scale are tabled per phase in sixteenths of a centipawn; the
// logistic curve in 1/65536 at every 1/32 of its argument from 0 to 16, beyond which it is 1 to
// within a per mille's rounding. Linear interpolation between its entries is off by under
// 2e-5, far below the per mille the figures are given in.
constexpr i32 FRACTION = 16;
constexpr i32 STEPS = 32;
constexpr i32 STEP_ENTRIES = 512;
constexpr i64 ONE = 65536;
constexpr int INTERPOLATION_BITS = 8;

template <std::size_t N>
constexpr double polynomial(const std::array<double, N>& coefficients, double u) {
    double value = 0.0;
    for (auto c = coefficients.rbegin(); c != coefficients.rend(); ++c)
        value = value * u + *c;
    return value;
}

// e^-x for x >= 0, at compile time, where the library's exp is not available: halved into the
// range where a short series is accurate far beyond the table's 1/65536, then squared back.
constexpr double exp_negative(double x) {
    int halvings = 0;
    for (; x > 0.125; x /= 2)
        ++halvings;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 14; ++k) {
        term *= -x / k;
        sum += term;
    }
    for (; halvings > 0; --halvings)
        sum *= sum;
    return sum;
}

using PhaseTable = std::array<i64, WDL_PHASE_MAX - WDL_PHASE_MIN + 1>;

template <std::size_t N>
constexpr PhaseTable phase_table(const std::array<double, N>& coefficients) {
    PhaseTable table{};
    for (i32 phase = WDL_PHASE_MIN; phase <= WDL_PHASE_MAX; ++phase) {
        const double u = static_cast<double>(phase) / WDL_PHASE_MAX;
        table[phase - WDL_PHASE_MIN] =
            static_cast<i64>(polynomial(coefficients, u) * FRACTION + 0.5);
    }
    return table;
}

constexpr PhaseTable SHIFT = phase_table(WDL_SHIFT);
constexpr PhaseTable SCALE = phase_table(WDL_SCALE);

// A shift of at least 0 keeps P(win) + P(loss) within 1 (at a score of 0 neither passes a half);
// a scale of a centipawn at least keeps the division meaningful.
static_assert(std::ranges::all_of(SHIFT, [](i64 shift) { return shift >= 0; }));
static_assert(std::ranges::all_of(SCALE, [](i64 scale) { return scale >= FRACTION; }));

constexpr std::array<i64, STEP_ENTRIES + 1> LOGISTIC = [] {
    std::array<i64, STEP_ENTRIES + 1> table{};
    for (i32 k = 0; k <= STEP_ENTRIES; ++k)
        table[k] = static_cast<i64>(ONE / (1.0 + exp_negative(static_cast<double>(k) / STEPS)) +
                                    0.5);
    return table;
}();

// 1 / (1 + e^(-numerator / denominator)) in 1/65536, for a positive denominator. Negative
// arguments mirror positive ones, so the curve is exactly symmetric: L(-x) = 1 - L(x).
i64 logistic(i64 numerator, i64 denominator) {
    if (numerator < 0)
        return ONE - logistic(-numerator, denominator);
    const i64 position = (numerator * STEPS << INTERPOLATION_BITS) / denominator;
    const i64 step = position >> INTERPOLATION_BITS;
    if (step >= STEP_ENTRIES)
        return LOGISTIC[STEP_ENTRIES];
    const i64 fraction = position & ((1 << INTERPOLATION_BITS) - 1);
    return LOGISTIC[step] +
           (((LOGISTIC[step + 1] - LOGISTIC[step]) * fraction) >> INTERPOLATION_BITS);
}

i32 per_mille(i64 chance) {
    return static_cast<i32>((chance * 1000 + ONE / 2) / ONE);
}

}  // namespace

i32 wdl_phase(const Position& pos) {
    return pos.fullmove_number;
}

WinDrawLoss win_draw_loss(i32 score, i32 phase) {
    if (is_mate_score(score))
        return score > 0 ? WinDrawLoss{1000, 0, 0} : WinDrawLoss{0, 0, 1000};
    const i32 row = std::clamp(phase, WDL_PHASE_MIN, WDL_PHASE_MAX) - WDL_PHASE_MIN;
    const i64 scaled = i64{score} * FRACTION;
    i32 win = per_mille(logistic(scaled - SHIFT[row], SCALE[row]));
    i32 loss = per_mille(logistic(-scaled - SHIFT[row], SCALE[row]));
    // With a shift of at least 0 the two chances sum to at most 1, so their roundings exceed
    // 1000 by one at most; the smaller gives it back, which keeps win(s) = loss(-s).
    if (win + loss > 1000)
        (win < loss ? win : loss) -= 1;
    return {win, 1000 - win - loss, loss};
}

}  // namespace kestrovane
