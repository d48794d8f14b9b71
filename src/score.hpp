// Score constants shared by the table, the search and its driver. Scores are i32 centipawns from
// the side to move's point of view; a side checkmated at ply p scores p - MATE_SCORE.
#pragma once

#include "types.hpp"

namespace kestrovane {

inline constexpr i32 MATE_SCORE = 30000;
inline constexpr i32 INFINITE_SCORE = 30001;
// Scores this close to MATE_SCORE (within 512 plies) are mates; 512 is far beyond MAX_PLY.
inline constexpr i32 MATE_THRESHOLD = 29488;
inline constexpr i32 MAX_PLY = 127;

// Tablebase wins and losses: a win the tables prove at ply p scores TB_WIN_SCORE - p, a loss
// p - TB_WIN_SCORE. The band lies below every mate, which is surer still, and far above every
// evaluation, which stays within a few thousand centipawns even with every pawn promoted.
inline constexpr i32 TB_WIN_SCORE = 20000;
inline constexpr i32 TB_WIN_THRESHOLD = TB_WIN_SCORE - 512;

constexpr bool is_mate_score(i32 score) {
    return score >= MATE_THRESHOLD || score <= -MATE_THRESHOLD;
}

// A result the tables prove, below the mates.
constexpr bool is_tablebase_score(i32 score) {
    return (score >= TB_WIN_THRESHOLD || score <= -TB_WIN_THRESHOLD) && !is_mate_score(score);
}

// The moves (not plies) to the mate a mate score announces, as UCI's "score mate N" counts them:
// positive when the side to move mates, negative when it is mated, rounded up either way; 0 for
// a score that is no mate.
constexpr i32 moves_to_mate(i32 score) {
    if (score >= MATE_THRESHOLD) return (MATE_SCORE - score + 1) / 2;
    if (score <= -MATE_THRESHOLD) return -((MATE_SCORE + score + 1) / 2);
    return 0;
}

// A middle-game and an end-game value, blended by the game phase at the end of the evaluation.
struct PhaseScore {
    i32 mg = 0;
    i32 eg = 0;

    constexpr PhaseScore& operator+=(PhaseScore other) {
        mg += other.mg;
        eg += other.eg;
        return *this;
    }
    constexpr PhaseScore& operator-=(PhaseScore other) {
        mg -= other.mg;
        eg -= other.eg;
        return *this;
    }
    friend constexpr bool operator==(PhaseScore, PhaseScore) = default;
};

}  // namespace kestrovane
