#include "wdl.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "wdl_model.hpp"
#include "wdl_network_model.hpp"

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

constexpr double polynomial(const std::array<double, WDL_TERMS>& coefficients, double u) {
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

// Every model's phase range lies within 0..PHASE_LIMIT, so that one table size fits them all.
constexpr i32 PHASE_LIMIT = 128;
using PhaseTable = std::array<i64, PHASE_LIMIT + 1>;

constexpr PhaseTable phase_table(const WdlModel& model,
                                 const std::array<double, WDL_TERMS>& coefficients) {
    PhaseTable table{};
    for (i32 phase = model.phase_min; phase <= model.phase_max; ++phase) {
        const double u = static_cast<double>(phase) / model.phase_max;
        table[phase] = static_cast<i64>(polynomial(coefficients, u) * FRACTION + 0.5);
    }
    return table;
}

// A model's shift and scale at every phase of its range.
struct ModelTables {
    WdlModel model;
    PhaseTable shift;
    PhaseTable scale;
};

constexpr ModelTables tables_of(const WdlModel& model) {
    return {model, phase_table(model, model.shift), phase_table(model, model.scale)};
}

// A shift of at least 0 keeps P(win) + P(loss) within 1 (at a score of 0 neither passes a half);
// a scale of a centipawn at least keeps the division meaningful.
constexpr bool sound(const ModelTables& tables) {
    const WdlModel& model = tables.model;
    if (model.phase_min < 0 || model.phase_max > PHASE_LIMIT || model.phase_min > model.phase_max)
        return false;
    for (i32 phase = model.phase_min; phase <= model.phase_max; ++phase)
        if (tables.shift[phase] < 0 || tables.scale[phase] < FRACTION) return false;
    return true;
}

// One table per evaluation, in the order of Evaluation.
constexpr std::array<ModelTables, 2> MODELS = {tables_of(CLASSICAL_WDL_MODEL),
                                               tables_of(NETWORK_WDL_MODEL)};
static_assert(static_cast<std::size_t>(Evaluation::Classical) == 0 &&
              static_cast<std::size_t>(Evaluation::Network) == 1);
static_assert(sound(MODELS[0]), "the classical model gives no chances somewhere in its range");
static_assert(sound(MODELS[1]), "the network's model gives no chances somewhere in its range");

const ModelTables& tables_for(Evaluation evaluation) {
    return MODELS[static_cast<std::size_t>(evaluation)];
}

// Both sides' pieces at 1/3/3/5/9: 78 at the start.
i32 material(const Position& pos) {
    constexpr std::array<std::pair<PieceKind, i32>, 5> VALUES = {{{PieceKind::Pawn, 1},
                                                                  {PieceKind::Knight, 3},
                                                                  {PieceKind::Bishop, 3},
                                                                  {PieceKind::Rook, 5},
                                                                  {PieceKind::Queen, 9}}};
    i32 total = 0;
    for (const auto& [kind, value] : VALUES)
        total += value * std::popcount(pos.pieces[idx(kind)]);
    return total;
}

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

WdlPhase wdl_phase(const Position& pos, Evaluation evaluation) {
    const WdlModel& model = tables_for(evaluation).model;
    return {evaluation,
            model.phase == WdlPhaseKind::Material ? material(pos) : pos.fullmove_number};
}

WinDrawLoss win_draw_loss(i32 score, WdlPhase phase) {
    if (is_mate_score(score))
        return score > 0 ? WinDrawLoss{1000, 0, 0} : WinDrawLoss{0, 0, 1000};
    const ModelTables& tables = tables_for(phase.evaluation);
    const i32 row = std::clamp(phase.phase, tables.model.phase_min, tables.model.phase_max);
    const i64 scaled = i64{score} * FRACTION;
    i32 win = per_mille(logistic(scaled - tables.shift[row], tables.scale[row]));
    i32 loss = per_mille(logistic(-scaled - tables.shift[row], tables.scale[row]));
    // With a shift of at least 0 the two chances sum to at most 1, so their roundings exceed
    // 1000 by one at most; the smaller gives it back, which keeps win(s) = loss(-s).
    if (win + loss > 1000)
        (win < loss ? win : loss) -= 1;
    return {win, 1000 - win - loss, loss};
}

}  // namespace kestrovane
