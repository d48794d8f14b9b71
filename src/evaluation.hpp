// Which static evaluation a search uses: the hand-written one (eval.hpp) or the network
// (nnue/). A search chooses once, at its start, and passes the choice down as a template
// parameter, so that the classical search is compiled as if the network did not exist.
#pragma once

namespace kestrovane {

enum class Evaluation { Classical, Network };

}  // namespace kestrovane
