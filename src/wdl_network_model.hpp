// The network's win/draw/loss model, written by tools/wdl_fit.py from the network's own games:
// fitted again, not edited (`make wdl-fit`, documented with the model). How it was made:
//
// Games: python tools/wdl_games.py --games 3200 --concurrency 6 --option
//     EvalFile=kv-309e87fa3289.nnue --output build/wdl/network-games.csv
//   played by: network kv-309e87fa3289.nnue
// Fit: python tools/wdl_fit.py --data build/wdl/network-games.csv --header
//     src/wdl_network_model.hpp
//
// 3200 games, 366091 positions with a centipawn score (2551 mate scores left out);
// training on 1920 games (220660 positions), choosing on 640 games (72256 positions), reporting on
//     640 games (73175 positions)
// report positions: side to move won 0.331, drew 0.336, lost 0.333
//
// report log-loss per position      three-way   expected score
//   logistic 1/(1+e^(-cp/250))              -   0.5545
//   model, phase material          0.7820   0.5366
//   model, phase move number       0.7456   0.5259
//   model, phase none              0.8784   0.5538
//
// choice log-loss per position (three-way): phase material 0.7786, phase move number 0.7484
// chosen phase: move number; over its range shift 116.7 to 969.0 cp, scale 149.7 to 283.1 cp
#pragma once

#include "wdl_model.hpp"

namespace kestrovane {

inline constexpr WdlModel NETWORK_WDL_MODEL = {
    WdlPhaseKind::MoveNumber, 5, 100,
    {163.8890, -508.8884, 1383.9455, -69.9077},
    {324.1263, -886.3872, 1359.1869, -557.8389},
};

}  // namespace kestrovane
