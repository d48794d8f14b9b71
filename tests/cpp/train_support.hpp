// Helpers of the trainer's tests: data files of positions from random legal play, scored by
// their material, a target any network of the architecture can learn; and scratch directories.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datagen/record.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "support.hpp"
#include "train/rng.hpp"

namespace kestrovane::testing {

inline constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// White's material minus Black's, in centipawns.
inline i16 material_balance(const Position& pos) {
    static constexpr std::array<int, PIECE_KIND_COUNT> VALUE = {100, 300, 300, 500, 900, 0};
    int balance = 0;
    for (int k = 0; k < PIECE_KIND_COUNT; ++k)
        balance += VALUE[k] * (std::popcount(pos.of(Color::White, PieceKind(k))) -
                               std::popcount(pos.of(Color::Black, PieceKind(k))));
    return static_cast<i16>(balance);
}

// A position reached by random legal play, kept with its record.
struct PlayedPosition {
    Position position;
    datagen::TrainingRecord record;
};

// Positions from `games` games of up to `plies` random legal moves (seeded), each after its
// eighth ply, scored by material and "won" by the side ahead in material.
inline std::vector<PlayedPosition> random_positions(int games, u64 seed, int plies = 160) {
    std::vector<PlayedPosition> positions;
    train::Rng rng{seed};
    for (int g = 0; g < games; ++g) {
        Position pos = parse(START_FEN);
        for (u16 ply = 0; ply < plies; ++ply) {
            MoveList moves;
            generate_moves(pos, moves, GenMode::All);
            if (moves.length == 0) break;
            if (ply >= 8) {
                const i16 score = material_balance(pos);
                const auto result = score > 0   ? datagen::GameResult::WhiteWon
                                    : score < 0 ? datagen::GameResult::BlackWon
                                                : datagen::GameResult::Draw;
                positions.push_back(
                    {pos, datagen::TrainingRecord::encode(pos, score, result, ply)});
            }
            make_move(pos, moves.moves[rng.below(moves.length)]);
        }
    }
    return positions;
}

// A directory of the test's own, removed with it.
struct ScratchDir {
    std::filesystem::path path;

    explicit ScratchDir(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("kv-train-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void write_bytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A data file: the header, then the records.
inline std::vector<u8> data_file(const std::vector<PlayedPosition>& positions) {
    const auto header = datagen::file_header();
    std::vector<u8> bytes(header.begin(), header.end());
    for (const PlayedPosition& p : positions)
        bytes.insert(bytes.end(), p.record.bytes.begin(), p.record.bytes.end());
    return bytes;
}

inline std::vector<u8> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrovane::testing
