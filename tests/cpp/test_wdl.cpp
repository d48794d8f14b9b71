// The win/draw/loss models, one for each evaluation: the game phase each reads, the fixed-point
// figures against each model's own formula (the figures the README publishes are pinned by the
// Python suite), and the properties every front end relies on: no figure is negative, a score
// and its negation swap win and loss, more score never means less winning, and mates are certain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "support.hpp"
#include "wdl.hpp"
#include "wdl_model.hpp"
#include "wdl_network_model.hpp"

namespace kestrovane {
namespace {

using testing::parse;

struct PhaseCase {
    const char* name;
    const char* fen;
    i32 phase;     // the move number
    i32 material;  // both sides' pieces at 1/3/3/5/9
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name << ": " << c.fen; }

class Phase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(Phase, OfTheClassicalModelIsTheMoveNumber) {
    EXPECT_EQ(wdl_phase(parse(GetParam().fen), Evaluation::Classical),
              (WdlPhase{Evaluation::Classical, GetParam().phase}));
}

TEST_P(Phase, OfTheNetworksModelIsWhatItsFitChose) {
    const Position pos = parse(GetParam().fen);
    const i32 expected =
        NETWORK_WDL_MODEL.phase == WdlPhaseKind::MoveNumber ? GetParam().phase : GetParam().material;
    EXPECT_EQ(wdl_phase(pos, Evaluation::Network), (WdlPhase{Evaluation::Network, expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Phase,
    ::testing::Values(
        PhaseCase{"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 78},
        PhaseCase{"black to move", "4k3/8/8/8/8/8/7P/RNB1K3 b - - 0 40", 40, 12},
        PhaseCase{"counters left out", "4k3/8/8/8/8/8/7P/RNB1K3 w - -", 1, 12},
        PhaseCase{"queens and pawns", "3qk3/pp6/8/8/8/8/7P/3QK3 w - - 3 57", 57, 21}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

const WdlModel& model_of(Evaluation evaluation) {
    return evaluation == Evaluation::Network ? NETWORK_WDL_MODEL : CLASSICAL_WDL_MODEL;
}

// The model as the fit states it, in floating point.
double model_chance(const WdlModel& model, i32 score, i32 phase) {
    const double u =
        std::clamp(phase, model.phase_min, model.phase_max) / static_cast<double>(model.phase_max);
    double shift = 0.0;
    double scale = 0.0;
    for (std::size_t i = WDL_TERMS; i-- > 0;) {
        shift = shift * u + model.shift[i];
        scale = scale * u + model.scale[i];
    }
    return 1.0 / (1.0 + std::exp(-(score - shift) / scale));
}

constexpr i32 SCORES[] = {-3000, -1200, -600, -301, -150, -80, -35, -1, 0, 1, 35,
                          80,    150,   301,  600,  1200, 3000, 29487};
// Phases of both kinds: move numbers and amounts of material, in and beyond the ranges.
constexpr i32 PHASES[] = {-5, 0, 5, 6, 12, 20, 31, 44, 58, 70, 78, 85, 100, 300};

struct FigureCase {
    Evaluation evaluation;
    i32 phase;
};

void PrintTo(const FigureCase& c, std::ostream* os) {
    *os << (c.evaluation == Evaluation::Network ? "network" : "classical") << " at " << c.phase;
}

class Figures : public ::testing::TestWithParam<FigureCase> {
protected:
    WdlPhase phase() const { return {GetParam().evaluation, GetParam().phase}; }
};

TEST_P(Figures, FollowTheirModelWithinAPerMille) {
    const WdlModel& model = model_of(GetParam().evaluation);
    for (const i32 score : SCORES) {
        const WinDrawLoss figures = win_draw_loss(score, phase());
        EXPECT_NEAR(figures.win, 1000 * model_chance(model, score, GetParam().phase), 1.0)
            << score;
        EXPECT_NEAR(figures.loss, 1000 * model_chance(model, -score, GetParam().phase), 1.0)
            << score;
    }
}

TEST_P(Figures, AreNeverNegativeAndSwapWithTheScoresSign) {
    for (const i32 score : SCORES) {
        const WinDrawLoss figures = win_draw_loss(score, phase());
        EXPECT_GE(figures.win, 0);
        EXPECT_GE(figures.draw, 0);
        EXPECT_GE(figures.loss, 0);
        const WinDrawLoss negated = win_draw_loss(-score, phase());
        EXPECT_EQ((WinDrawLoss{negated.loss, negated.draw, negated.win}), figures) << score;
    }
}

TEST_P(Figures, NeverWinLessOrLoseMoreWithAHigherScore) {
    WinDrawLoss previous = win_draw_loss(-4000, phase());
    for (i32 score = -3999; score <= 4000; ++score) {
        const WinDrawLoss figures = win_draw_loss(score, phase());
        ASSERT_GE(figures.win, previous.win) << score;
        ASSERT_LE(figures.loss, previous.loss) << score;
        previous = figures;
    }
}

TEST_P(Figures, MatesAreCertain) {
    for (const i32 score : {MATE_SCORE - 1, MATE_THRESHOLD, MATE_SCORE})
        EXPECT_EQ(win_draw_loss(score, phase()), (WinDrawLoss{1000, 0, 0})) << score;
    for (const i32 score : {-MATE_SCORE + 2, -MATE_THRESHOLD, -MATE_SCORE})
        EXPECT_EQ(win_draw_loss(score, phase()), (WinDrawLoss{0, 0, 1000})) << score;
}

std::vector<FigureCase> figure_cases() {
    std::vector<FigureCase> cases;
    for (const Evaluation evaluation : {Evaluation::Classical, Evaluation::Network})
        for (const i32 phase : PHASES)
            cases.push_back({evaluation, phase});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, Figures, ::testing::ValuesIn(figure_cases()));

class Model : public ::testing::TestWithParam<Evaluation> {};

TEST_P(Model, CountsPhasesBeyondItsRangeAsItsEdge) {
    const WdlModel& model = model_of(GetParam());
    for (const i32 score : SCORES) {
        EXPECT_EQ(win_draw_loss(score, {GetParam(), model.phase_min - 1}),
                  win_draw_loss(score, {GetParam(), model.phase_min}));
        EXPECT_EQ(win_draw_loss(score, {GetParam(), model.phase_max + 1}),
                  win_draw_loss(score, {GetParam(), model.phase_max}));
    }
}

INSTANTIATE_TEST_SUITE_P(Evaluations, Model,
                         ::testing::Values(Evaluation::Classical, Evaluation::Network),
                         [](const auto& info) {
                             return info.param == Evaluation::Network ? "network" : "classical";
                         });

// The two models differ: a network's score read by the classical model would say other chances.
TEST(WinDrawLoss, TheTwoEvaluationsHaveTheirOwnModels) {
    int differing = 0;
    for (const i32 phase : PHASES)
        for (const i32 score : SCORES)
            differing += win_draw_loss(score, {Evaluation::Classical, phase}) !=
                         win_draw_loss(score, {Evaluation::Network, phase});
    EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace kestrovane
