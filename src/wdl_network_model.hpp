// The network's win/draw/loss model, written by tools/wdl_fit.py from the network's own games:
// fitted again, not edited (`make wdl-fit`, documented with the model). How it was made:
//
// Games: python tools/wdl_games.py --eval network --games 3200 --concurrency 4 --output
//     build/wdl/network-games.csv
//   played by: network kv-106df9fb52c4.nnue
// Fit: python tools/wdl_fit.py --data build/wdl/network-games.csv --header
//     src/wdl_network_model.hpp
//
// 3200 games, 365743 positions with a centipawn score (1896 mate scores left out);
// training on 1920 games (220436 positions), choosing on 640 games (71101 positions), reporting on
//     640 games (74206 positions)
// report positions: side to move won 0.313, drew 0.372, lost 0.315
//
// report log-loss per position      three-way   expected score
//   logistic 1/(1+e^(-cp/250))              -   0.5498
//   model, phase material          0.7412   0.5382
//   model, phase move number       0.7243   0.5328
//   model, phase none              0.8505   0.5503
//
// choice log-loss per position (three-way): phase material 0.7346, phase move number 0.7362
// chosen phase: material; over its range shift 76.3 to 493.9 cp, scale 129.5 to 158.6 cp
#pragma once

#include "wdl_model.hpp"

namespace kestrovane {

inline constexpr WdlModel NETWORK_WDL_MODEL = {
    WdlPhaseKind::Material, 6, 78,
    {667.7583, -2531.6981, 3666.5412, -1726.2516},
    {176.5957, -278.0065, 494.7231, -234.6650},
};

}  // namespace kestrovane
