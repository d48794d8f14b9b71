#include "strength.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include "eval.hpp"
#include "makemove.hpp"
#include "random.hpp"
#include "score.hpp"
#include "see.hpp"

namespace kestrovane {

namespace {

// Level 0 searches about 64 nodes, which is depth 1 and its captures; the budget doubles every
// 4/3 of a level, to about 1.2 million nodes at level 19.
constexpr double LEVEL_0_NODES = 64.0;
constexpr double DOUBLINGS_PER_LEVEL = 0.75;
// Blindness: whole at level 0, it fades out over the levels below BLIND_LEVELS.
constexpr double BLIND_LEVELS = 10.0;
constexpr double BLIND_PERCENT_PER_LEVEL = 10.0;
// Carelessness: every move at level 0, none from CARELESS_LEVELS up.
constexpr double CARELESS_LEVELS = 4.0;
constexpr double CARELESS_PERCENT_PER_LEVEL = 25.0;
// Sets the draw of a careless move apart from the candidates' bonuses.
constexpr u64 CARELESS_DRAW = 0x6A09E667F3BCC909ULL;

// A move a player would consider: it does not hand over the piece it moves, or what it
// captures, for less than it gets. Castling and promotions always qualify.
bool plausible(const Position& pos, Move m) {
    const MoveFlag flag = m.flag();
    if (m.is_promotion() || flag == MoveFlag::KingCastle || flag == MoveFlag::QueenCastle)
        return true;
    return see_at_least(pos, m, 0);
}

// What a glance at the position after m shows the side that plays it.
i32 glance(Position& pos, Move m) {
    make_move(pos, m);
    const i32 seen = -evaluate(pos);
    unmake_move(pos);
    return seen;
}

constexpr bool rising(std::span<const RatedLevel> levels) {
    for (std::size_t i = 1; i < levels.size(); ++i)
        if (levels[i].level <= levels[i - 1].level || levels[i].elo <= levels[i - 1].elo)
            return false;
    return true;
}
static_assert(RATED_LEVELS.size() >= 2 && rising(RATED_LEVELS),
              "a higher rating is a higher level, below full strength");
static_assert(RATED_LEVELS.front().level == MIN_SKILL && RATED_LEVELS.back().level < MAX_SKILL);

}  // namespace

Strength Strength::from_skill(i32 skill) {
    return {static_cast<double>(std::clamp(skill, MIN_SKILL, MAX_SKILL))};
}

Strength Strength::from_elo(i32 elo) {
    const i32 rating = std::clamp(elo, MIN_ELO, MAX_ELO);
    const auto above = std::find_if(RATED_LEVELS.begin() + 1, RATED_LEVELS.end() - 1,
                                    [rating](const RatedLevel& r) { return r.elo >= rating; });
    const RatedLevel& below = *(above - 1);
    const double share = double(rating - below.elo) / (above->elo - below.elo);
    return {below.level + share * (above->level - below.level)};
}

Weakness weakness_at(double level) {
    const double l = std::clamp(level, double{MIN_SKILL}, double{MAX_SKILL});
    const double gap = MAX_SKILL - l;
    const double square = gap * gap;
    const double cube = square * gap;
    return {
        static_cast<u64>(std::llround(LEVEL_0_NODES * std::exp2(DOUBLINGS_PER_LEVEL * l))),
        static_cast<u32>(2 + std::lround(square / 18.0)),
        static_cast<i32>(std::lround(8.0 + 0.6 * square + 0.04 * cube)),
        static_cast<i32>(std::lround(30.0 + 2.0 * square + 0.1 * cube)),
        static_cast<i32>(std::lround(std::max(0.0, BLIND_LEVELS - l) * BLIND_PERCENT_PER_LEVEL)),
        static_cast<i32>(
            std::lround(std::max(0.0, CARELESS_LEVELS - l) * CARELESS_PERCENT_PER_LEVEL)),
    };
}

Move choose_move(Position& pos, std::span<const RootLine> lines, const Weakness& weakness,
                 u64 seed) {
    if (lines.empty()) return NO_MOVE;
    const i32 best_score = lines[0].score;
    const u64 draw_key = mix64(seed ^ pos.hash);
    const auto bonus_range = static_cast<u64>(std::max(weakness.noise_cp, 0)) + 1;
    const bool careless = static_cast<i32>(mix64(draw_key ^ CARELESS_DRAW) % 100) <
                          weakness.careless_percent;
    Move chosen = lines[0].move;
    i32 chosen_value = -INFINITE_SCORE * 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto [move, score] = lines[i];
        // The best line is always a candidate: whatever it risks, the search found it sound.
        if (i > 0 && (best_score - score > weakness.max_loss_cp ||
                      (!careless && !plausible(pos, move))))
            continue;
        const i32 judged =
            ((100 - weakness.blind_percent) * score + weakness.blind_percent * glance(pos, move)) /
            100;
        const auto bonus = static_cast<i32>(mix64(draw_key + move.raw) % bonus_range);
        if (judged + bonus > chosen_value) {
            chosen_value = judged + bonus;
            chosen = move;
        }
    }
    return chosen;
}

u64 fresh_seed() {
    std::random_device device;
    return (u64{device()} << 32) ^ device();
}

}  // namespace kestrovane
