// The network's win/draw/loss model, written by tools/wdl_fit.py from the network's own games:
// fitted again, not edited (`make wdl-fit`, documented with the model). How it was made:
//
// Games: python tools/wdl_games.py --eval network --games 3200 --concurrency 5 --output
//     build/wdl/network-games.csv
//   played by: network kv-488e0e8a6526.nnue
// Fit: python tools/wdl_fit.py --data build/wdl/network-games.csv --header
//     src/wdl_network_model.hpp
//
// 3200 games, 360473 positions with a centipawn score (2050 mate scores left out);
// training on 1920 games (215376 positions), choosing on 640 games (73007 positions), reporting on
//     640 games (72090 positions)
// report positions: side to move won 0.337, drew 0.324, lost 0.339
//
// report log-loss per position      three-way   expected score
//   logistic 1/(1+e^(-cp/250))              -   0.5448
//   model, phase material          0.7598   0.5286
//   model, phase move number       0.7382   0.5192
//   model, phase none              0.8686   0.5462
//
// choice log-loss per position (three-way): phase material 0.7830, phase move number 0.7683
// chosen phase: move number; over its range shift 113.4 to 1055.1 cp, scale 143.1 to 358.8 cp
#pragma once

#include "wdl_model.hpp"

namespace kestrovane {

inline constexpr WdlModel NETWORK_WDL_MODEL = {
    WdlPhaseKind::MoveNumber, 5, 100,
    {123.5707, -147.8797, 451.5183, 627.8821},
    {234.9349, -297.6025, 36.9808, 384.4786},
};

}  // namespace kestrovane
