// The win/draw/loss model: the game phase it reads, the fixed-point figures against the
// model's own formula (the figures the README publishes are pinned by the Python suite), and the
// properties every front end relies on: no figure is negative, a score and its negation swap win
// and loss, more score never means less winning, and mates are certain.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "support.hpp"
#include "wdl.hpp"
#include "wdl_model.hpp"

namespace kestrovane {
namespace {

using testing::parse;

struct PhaseCase {
    const char* name;
    const char* fen;
    i32 phase;
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name << ": " << c.fen; }

class Phase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(Phase, IsTheMoveNumber) {
    EXPECT_EQ(wdl_phase(parse(GetParam().fen)), GetParam().phase);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Phase,
    ::testing::Values(
        PhaseCase{"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1},
        PhaseCase{"black to move", "4k3/8/8/8/8/8/7P/RNB1K3 b - - 0 40", 40},
        PhaseCase{"counters left out", "4k3/8/8/8/8/8/7P/RNB1K3 w - -", 1}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// The model as the fit states it, in floating point.
double model_chance(i32 score, i32 phase) {
    const double u = std::clamp(phase, WDL_PHASE_MIN, WDL_PHASE_MAX) /
                     static_cast<double>(WDL_PHASE_MAX);
    double shift = 0.0;
    double scale = 0.0;
    for (std::size_t i = WDL_SHIFT.size(); i-- > 0;) {
        shift = shift * u + WDL_SHIFT[i];
        scale = scale * u + WDL_SCALE[i];
    }
    return 1.0 / (1.0 + std::exp(-(score - shift) / scale));
}

constexpr i32 SCORES[] = {-3000, -1200, -600, -301, -150, -80, -35, -1, 0, 1, 35,
                          80,    150,   301,  600,  1200, 3000, 29487};
constexpr i32 PHASES[] = {-5, 0, WDL_PHASE_MIN, 5, 12, 20, 31, 44, 58, 70, 85, WDL_PHASE_MAX,
                          300};

class Figures : public ::testing::TestWithParam<i32> {};

TEST_P(Figures, FollowTheModelWithinAPerMille) {
    const i32 phase = GetParam();
    for (const i32 score : SCORES) {
        const WinDrawLoss figures = win_draw_loss(score, phase);
        EXPECT_NEAR(figures.win, 1000 * model_chance(score, phase), 1.0) << score;
        EXPECT_NEAR(figures.loss, 1000 * model_chance(-score, phase), 1.0) << score;
    }
}

TEST_P(Figures, AreNeverNegativeAndSwapWithTheScoresSign) {
    const i32 phase = GetParam();
    for (const i32 score : SCORES) {
        const WinDrawLoss figures = win_draw_loss(score, phase);
        EXPECT_GE(figures.win, 0);
        EXPECT_GE(figures.draw, 0);
        EXPECT_GE(figures.loss, 0);
        const WinDrawLoss negated = win_draw_loss(-score, phase);
        EXPECT_EQ((WinDrawLoss{negated.loss, negated.draw, negated.win}), figures) << score;
    }
}

TEST_P(Figures, NeverWinLessOrLoseMoreWithAHigherScore) {
    const i32 phase = GetParam();
    WinDrawLoss previous = win_draw_loss(-4000, phase);
    for (i32 score = -3999; score <= 4000; ++score) {
        const WinDrawLoss figures = win_draw_loss(score, phase);
        ASSERT_GE(figures.win, previous.win) << score;
        ASSERT_LE(figures.loss, previous.loss) << score;
        previous = figures;
    }
}

TEST_P(Figures, MatesAreCertain) {
    const i32 phase = GetParam();
    for (const i32 score : {MATE_SCORE - 1, MATE_THRESHOLD, MATE_SCORE})
        EXPECT_EQ(win_draw_loss(score, phase), (WinDrawLoss{1000, 0, 0})) << score;
    for (const i32 score : {-MATE_SCORE + 2, -MATE_THRESHOLD, -MATE_SCORE})
        EXPECT_EQ(win_draw_loss(score, phase), (WinDrawLoss{0, 0, 1000})) << score;
}

INSTANTIATE_TEST_SUITE_P(Phases, Figures, ::testing::ValuesIn(PHASES));

TEST(WinDrawLoss, PhasesBeyondTheFittedRangeCountAsItsEdge) {
    for (const i32 score : SCORES) {
        EXPECT_EQ(win_draw_loss(score, WDL_PHASE_MIN - 1), win_draw_loss(score, WDL_PHASE_MIN));
        EXPECT_EQ(win_draw_loss(score, WDL_PHASE_MAX + 1), win_draw_loss(score, WDL_PHASE_MAX));
    }
}

}  // namespace
}  // namespace kestrovane
