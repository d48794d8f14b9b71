// The training data in memory: every record of the data files as stored (32 bytes each, 100
// million in 3.2 GB), the held-out split, and the decoding of one record into the network's
// inputs and its training target, done per batch as it is trained.
#pragma once

#include <array>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "datagen/record.hpp"
#include "nnue/features.hpp"
#include "pool.hpp"

namespace kestrovane::train {

// One path given on the command line (a run directory or one data file) and its record count.
struct DataSource {
    std::string path;
    std::size_t records;
};

struct DataSet {
    std::vector<datagen::TrainingRecord> records;  // in the order of the paths, then file names
    std::vector<std::size_t> file_starts;          // the index of each file's first record
    std::vector<DataSource> sources;
};

// Every record of the `unit-*.kvrecs` files of each directory (in name order) and of each file
// named, each file's header checked and each record decoded once to prove it sound; or why not,
// naming the file: "no such file or directory", "no unit-*.kvrecs files", "cannot read",
// datagen's header reasons ("truncated", ...), "record N is corrupt", "more than 2^32 records".
std::variant<DataSet, std::string> load_data(std::span<const std::string> paths, WorkerPool& pool);

// The records that train and the records held out to measure, by index into the data set.
// Whole games are held out: positions of one game share its result and much of their
// placement, so a game with records on both sides would let the held-out loss see what was
// trained. A game's records follow each other in its file with rising plies; a game is held out
// by a hash of its number and the seed alone, so the same data and seed hold out the same
// records, and adding files after the others leaves the earlier choice alone.
struct Split {
    std::vector<u32> train;
    std::vector<u32> heldout;
};
Split split_data(const DataSet& data, u64 seed, double heldout_fraction);

// How a record's score and result become the value the network is trained to predict:
// target = (1 - result_weight) * sigmoid(score / score_scale) + result_weight * result, both from
// the side to move's view (result 1 won, 0.5 drawn, 0 lost).
struct TargetBlend {
    float result_weight;
    float score_scale;
};

// A position as the network reads it: the active inputs of both halves, the side to move's first.
struct Sample {
    std::array<u16, datagen::MAX_RECORD_PIECES> us;
    std::array<u16, datagen::MAX_RECORD_PIECES> them;
    int count;
    Color side_to_move;
    float target;
    float expected;  // sigmoid(score / score_scale): the score's part of the target
    float result;    // the game result's part
};

// The sample of a record that load_data accepted.
Sample make_sample(const datagen::TrainingRecord& record, const TargetBlend& blend);

// The inputs alone, for a position given by its pieces and side to move.
void set_features(Sample& sample, const std::array<Piece, SQUARE_COUNT>& board, Color side);

}  // namespace kestrovane::train
