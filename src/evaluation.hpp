// Which static evaluation a search uses: the hand-written one (eval.hpp) or the network
// (nnue/). A search chooses once, at its start, and passes the choice down as a template
// parameter, so that the classical search is compiled as if the network did not exist.
#pragma once

#include <algorithm>

#include "score.hpp"

namespace kestrovane {

enum class Evaluation { Classical, Network };

// A network's output is any i32; the search takes it held below the tablebase results and the
// mates, which every static score must stay under, as the classical one does by its make-up.
inline constexpr i32 NETWORK_SCORE_LIMIT = TB_WIN_THRESHOLD - 1;

constexpr i32 bounded_network_score(i32 raw) {
    return std::clamp(raw, -NETWORK_SCORE_LIMIT, NETWORK_SCORE_LIMIT);
}

}  // namespace kestrovane
