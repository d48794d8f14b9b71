// The training record: one position of a self-play game with the search's score and the game's
// result, in 32 bytes, as the data files hold it and the trainer reads it.
//
// A data file is a 16-byte header, then 32-byte records until the end of the file:
//
//   header
//   bytes 0-7    magic "KVRECS\0\1" (4B 56 52 45 43 53 00 01)
//   bytes 8-11   version: u32 = 1
//   bytes 12-15  record size: u32 = 32
//
//   record (every field little-endian)
//   bytes 0-7    occupied: u64, bit = square (a1 = 0, h8 = 63)
//   bytes 8-23   pieces: one nibble per set bit of occupied, lowest square first, the low nibble
//                of each byte first; nibble = colour * 8 + kind (White 0, Black 1; pawn 0,
//                knight 1, bishop 2, rook 3, queen 4, king 5); unused nibbles zero
//   bytes 24-25  score: i16, the search's score in centipawns, White's view
//   byte  26     result: 0 Black won, 1 draw, 2 White won
//   byte  27     side to move: 0 White, 1 Black
//   bytes 28-29  ply: u16, plies since the game's start position
//   bytes 30-31  zero
//
// The nibble is the engine's own Piece value, so a record needs no table to be read. Castling
// rights, the en-passant square and the move counters are not kept: the network sees pieces only.
// Files are named unit-NNNNNNNN.kvrecs inside a run directory beside its run.json manifest.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "position.hpp"
#include "types.hpp"

namespace kestrovane::datagen {

inline constexpr std::size_t HEADER_SIZE = 16;
inline constexpr std::size_t RECORD_SIZE = 32;
inline constexpr u32 RECORD_VERSION = 1;
inline constexpr std::array<u8, 8> RECORD_MAGIC{0x4B, 0x56, 0x52, 0x45, 0x43, 0x53, 0x00, 0x01};
// 16 bytes of nibbles: two kings and at most 30 other pieces, as every legal position has.
inline constexpr int MAX_RECORD_PIECES = 32;

// The game's result, as the record stores it.
enum class GameResult : u8 { BlackWon = 0, Draw = 1, WhiteWon = 2 };

// The result for White of a game that `winner` won.
constexpr GameResult win_for(Color winner) {
    return winner == Color::White ? GameResult::WhiteWon : GameResult::BlackWon;
}

// One record's bytes.
struct TrainingRecord {
    std::array<u8, RECORD_SIZE> bytes;

    // The record of `pos` (at most MAX_RECORD_PIECES pieces) with its score from White's view,
    // its game's result and its ply in the game.
    static TrainingRecord encode(const Position& pos, i16 score_white, GameResult result, u16 ply);

    // A game's result is known only at its end, after its records are made.
    void set_result(GameResult result);

    friend bool operator==(const TrainingRecord&, const TrainingRecord&) = default;
};
static_assert(sizeof(TrainingRecord) == RECORD_SIZE);

// What a record says, as the trainer reads it.
struct DecodedRecord {
    std::array<Piece, SQUARE_COUNT> board;  // NO_PIECE on empty squares
    Color side_to_move;
    i16 score_white;
    GameResult result;
    u16 ply;

    friend bool operator==(const DecodedRecord&, const DecodedRecord&) = default;
};

// The record's fields; nullopt for bytes no encoder writes (more than MAX_RECORD_PIECES pieces,
// a nibble that is no piece, a used unused nibble, a result or side out of range, the zero bytes
// not zero): a file holding one is corrupt.
std::optional<DecodedRecord> decode(const TrainingRecord& record);

// The 16 bytes that start every data file.
std::array<u8, HEADER_SIZE> file_header();

// Why `file`, a whole data file's bytes, cannot be read as records, or nullopt when it is a
// header followed by whole records: "truncated" (shorter than a header, or a partial last
// record), "not a record file" (magic), "version N, expected 1", "record size N, expected 32".
std::optional<std::string> file_problem(std::span<const u8> file);

}  // namespace kestrovane::datagen
