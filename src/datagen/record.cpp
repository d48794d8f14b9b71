/*
 * Packs a position, score, result and ply into a fixed 32-byte record and unpacks it again, and
 * builds and checks the header of a data file. Fields go through put and get at shared offsets, so
 * both directions agree on the layout. Decoding validates the bytes before turning them into enums
 * or pieces.
 */
#include "datagen/record.hpp"

#include <algorithm>
#include <bit>

#include "error.hpp"

namespace kestrovane::datagen {
namespace {

constexpr std::size_t OCCUPIED_AT = 0;
constexpr std::size_t PIECES_AT = 8;
constexpr std::size_t SCORE_AT = 24;
constexpr std::size_t RESULT_AT = 26;
constexpr std::size_t SIDE_AT = 27;
constexpr std::size_t PLY_AT = 28;
constexpr std::size_t PADDING_AT = 30;

// Shifts make the bytes little-endian on any host: a u16 of 300 is stored as 2C 01. T sets the
// width written, and nothing checks that it fits.
template <typename T>
void put(std::span<u8> out, std::size_t at, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[at + i] = static_cast<u8>(static_cast<u64>(value) >> (8 * i));
}

template <typename T>
T get(std::span<const u8> in, std::size_t at) {
    // Each byte is widened to u64 first, as shifting a promoted int by 32 or more would be
    // undefined.
    u64 value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= u64{in[at + i]} << (8 * i);
    return static_cast<T>(value);
}

// Nibble 5, for example, is the high half of byte 10.
constexpr u8 nibble(std::span<const u8> in, int n) {
    return (in[PIECES_AT + n / 2] >> (4 * (n % 2))) & 0xF;
}

// Masks off the colour bit, so 0-5 and 8-13 pass.
constexpr bool is_piece_nibble(u8 n) { return (n & 7) <= idx(PieceKind::King); }

}  // namespace

TrainingRecord TrainingRecord::encode(const Position& pos, i16 score_white, GameResult result,
                                      u16 ply) {
    const Bitboard occupied = pos.occupied();
    // A 33rd piece would land in byte 24, the score.
    if (std::popcount(occupied) > MAX_RECORD_PIECES)
        fail("a training record holds at most 32 pieces");
    // Must start zeroed: nibbles are ORed in, and decode refuses nonzero padding.
    TrainingRecord record{};
    put(record.bytes, OCCUPIED_AT, occupied);
    int n = 0;
    for (Bitboard rest = occupied; rest != 0; ++n) {
        const u8 piece = static_cast<u8>(pos.board[idx(pop_lowest(rest))]);
        record.bytes[PIECES_AT + n / 2] |= static_cast<u8>(piece << (4 * (n % 2)));
    }
    put(record.bytes, SCORE_AT, static_cast<u16>(score_white));
    record.bytes[RESULT_AT] = static_cast<u8>(result);
    record.bytes[SIDE_AT] = static_cast<u8>(pos.side_to_move);
    put(record.bytes, PLY_AT, ply);
    return record;
}

void TrainingRecord::set_result(GameResult result) { bytes[RESULT_AT] = static_cast<u8>(result); }

std::optional<DecodedRecord> decode(const TrainingRecord& record) {
    const std::span<const u8> in = record.bytes;
    const Bitboard occupied = get<u64>(in, OCCUPIED_AT);
    const int count = std::popcount(occupied);
    // The piece count must be bounded before any nibble is read by index.
    if (count > MAX_RECORD_PIECES || in[RESULT_AT] > static_cast<u8>(GameResult::WhiteWon) ||
        in[SIDE_AT] > idx(Color::Black) || get<u16>(in, PADDING_AT) != 0)
        return std::nullopt;
    for (int n = count; n < MAX_RECORD_PIECES; ++n)
        if (nibble(in, n) != 0) return std::nullopt;

    DecodedRecord decoded{};
    decoded.board.fill(NO_PIECE);
    int n = 0;
    for (Bitboard rest = occupied; rest != 0; ++n) {
        const u8 piece = nibble(in, n);
        if (!is_piece_nibble(piece)) return std::nullopt;
        decoded.board[idx(pop_lowest(rest))] = Piece(piece);
    }
    decoded.side_to_move = Color(in[SIDE_AT]);
    decoded.score_white = static_cast<i16>(get<u16>(in, SCORE_AT));
    decoded.result = GameResult(in[RESULT_AT]);
    decoded.ply = get<u16>(in, PLY_AT);
    return decoded;
}

std::array<u8, HEADER_SIZE> file_header() {
    std::array<u8, HEADER_SIZE> header{};
    std::copy(RECORD_MAGIC.begin(), RECORD_MAGIC.end(), header.begin());
    put(header, 8, RECORD_VERSION);
    // The cast keeps this to four bytes; an eight-byte size_t would run past the header's end.
    put(header, 12, static_cast<u32>(RECORD_SIZE));
    return header;
}

std::optional<std::string> file_problem(std::span<const u8> file) {
    if (file.size() < HEADER_SIZE) return "truncated";
    if (!std::equal(RECORD_MAGIC.begin(), RECORD_MAGIC.end(), file.begin()))
        return "not a record file";
    if (const u32 version = get<u32>(file, 8); version != RECORD_VERSION)
        return "version " + std::to_string(version) + ", expected " +
               std::to_string(RECORD_VERSION);
    if (const u32 size = get<u32>(file, 12); size != RECORD_SIZE)
        return "record size " + std::to_string(size) + ", expected " + std::to_string(RECORD_SIZE);
    // The size check above keeps the subtraction from wrapping. A header alone passes as zero
    // records.
    if ((file.size() - HEADER_SIZE) % RECORD_SIZE != 0) return "truncated";
    return std::nullopt;
}

}  // namespace kestrovane::datagen
