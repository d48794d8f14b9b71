// Playing strengths below full: how a level weakens the search, and how the move to play is
// chosen among the best lines a weakened search found.
//
// A level runs from 0 (a beginner's opponent) to MAX_SKILL (full strength, the plain search),
// and may be fractional, as a rating maps to it. Four things weaken the play, each the same
// on any clock and machine:
// - tactics: a node budget per move, looked at between iterations, that doubles every 4/3 of a
//   level, so a low level sees few plies and finishes its move at once;
// - judgement: the move is chosen among the best few root moves (a MultiPV search), each
//   candidate's score raised by a random bonus whose spread grows as the level falls; a
//   candidate that loses more than a cap against the best line is never played, and the cap
//   narrows as the level rises, so a mid level drops a pawn, not a piece;
// - blindness, below level 10 only: the candidates are judged by what a glance sees, the static
//   evaluation after the move, which ignores the opponent's reply (wholly at level 0, less and
//   less above it), so a low level can miss that a piece is left hanging or that a fork is
//   coming, as beginners do;
// - carelessness, below level 4 only: from level 4 up, a candidate never puts the piece it moves
//   where it is lost for nothing (the static exchange on its target square), unless the search
//   itself found that move best, so those levels miss threats but do not throw pieces away.
//   Below it, on a share of the moves that grows to every move at level 0, the player does not
//   look at where its piece lands, and may leave it to be taken, as a beginner does.
#pragma once

#include <array>
#include <span>

#include "position.hpp"
#include "hooks.hpp"

namespace kestrovane {

inline constexpr i32 MIN_SKILL = 0;
inline constexpr i32 MAX_SKILL = 20;

// The rating of a level as measured against Stockfish's skill levels at their published ratings,
// 5+0.05 (tools/strength_ladder.py; docs/strength.md gives the matches and the
// intervals): levels 4 and up from 200 to 300 games each against those anchors; levels 0 to 3,
// which score next to nothing against the lowest of them, from a joint fit of their games against
// one another, against level 4 and against the two lowest anchors. The ratings a level may be
// asked for run from the first to the last, and a rating between two is played at the level
// between them in proportion.
struct RatedLevel {
    double level;
    i32 elo;
};
inline constexpr std::array<RatedLevel, 11> RATED_LEVELS{{
    {0.0, 326},
    {1.0, 509},
    {2.0, 673},
    {3.0, 808},
    {4.0, 974},
    {8.0, 1307},
    {9.0, 1485},
    {10.0, 1662},
    {13.0, 2019},
    {16.0, 2466},
    {19.0, 2552},
}};
inline constexpr i32 MIN_ELO = RATED_LEVELS.front().elo;
inline constexpr i32 MAX_ELO = RATED_LEVELS.back().elo;

// A playing strength: full (the default), or a level in MIN_SKILL..MAX_SKILL, where MAX_SKILL is
// full strength again.
struct Strength {
    double level = MAX_SKILL;

    bool full() const { return level >= MAX_SKILL; }

    // Levels outside the ranges are brought into them.
    static Strength from_skill(i32 skill);
    static Strength from_elo(i32 elo);
};

// What a level below full strength plays with.
struct Weakness {
    u64 nodes;            // node budget per move, looked at between iterations
    u32 lines;            // root moves searched as lines and so candidates, at least 2
    i32 noise_cp;         // the random bonus of a candidate lies in 0..noise_cp
    i32 max_loss_cp;      // a candidate that scores this much below the best line is never played
    i32 blind_percent;    // the share of the static evaluation in a candidate's judgement
    i32 careless_percent; // the share of moves in which the candidates' safety is not looked at
};

// The settings of a level below MAX_SKILL (clamped to MIN_SKILL..MAX_SKILL).
Weakness weakness_at(double level);

// The move a weakened search plays among `lines` (best first, scores from the side to move's
// view, as the search reports them for `pos`): the same for the same seed and position. The
// first line's move when there is one line; NO_MOVE when there is none. The position is the
// same afterwards.
Move choose_move(Position& pos, std::span<const RootLine> lines, const Weakness& weakness,
                 u64 seed);

// A seed for callers that want a different game each time.
u64 fresh_seed();

}  // namespace kestrovane
