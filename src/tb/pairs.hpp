// The compressed values of one sub-table of a tablebase file (one side to move, and for tables with
// pawns one file of the leading pawn): the header that describes its code, and the decoding of the
// value at one index.
//
// A sub-table stores its values in blocks of a fixed size, each block a stream of canonical
// Huffman codes. A code names a symbol, and a symbol stands either for one value or for a pair
// of symbols (so one code may expand to a run of values). An index table with one entry per
// 2^index_bits values says in which block a value's neighbourhood starts; the size table gives
// the number of values in each block, so the decoder walks from there to the right block.
//
// Sub-table header, at an even offset:
//   byte  0      flags; bit 7 set: every value equals byte 1 (nothing else follows)
//   byte  1      log2 of the block size in bytes
//   byte  2      index_bits
//   byte  3      padding blocks in the size table
//   byte  4-7    blocks holding data (little endian)
//   byte  8      longest code length
//   byte  9      shortest code length
//   byte 10-     per code length, shortest first: the first symbol of that length (u16)
//   then         the symbol count (u16) and 3 bytes per symbol: two 12-bit symbol numbers, the
//                second 0xFFF for a symbol that stands for one value (the low 12 bits of the
//                first then hold the value)
#pragma once

#include <cstddef>
#include <vector>

#include "tb/file.hpp"

namespace kestrovane::tb {

inline constexpr u8 PAIRS_CONSTANT = 0x80;

struct PairsData {
    u8 flags = 0;
    bool constant = false;
    u16 constant_value = 0;
    u8 block_log = 0;
    u8 index_bits = 0;
    u8 min_length = 0;
    u8 max_length = 0;
    u32 data_blocks = 0;
    u64 size_entries = 0;  // data blocks and padding blocks
    u64 entries = 0;       // values the sub-table holds: the index range of its encoding
    std::size_t first_symbols = 0;  // the u16 table of first symbols, one per code length
    std::size_t symbols = 0;        // the 3-byte symbol pairs
    std::vector<u64> base;          // per code length: the smallest code, left-aligned in 64 bits
    std::vector<u32> expansion;     // per symbol: the number of values it stands for, minus one

    // Where the tables that follow every header in the file lie, and their lengths in bytes.
    std::size_t index_table = 0, size_table = 0, data = 0;
    u64 index_table_bytes = 0, size_table_bytes = 0, data_bytes = 0;
};

// Reads the sub-table header at `offset`, for a sub-table of `entries` values; returns the offset
// just past it. `dtz` says whether a constant sub-table holds byte 1 (WDL) or zero (DTZ).
std::size_t read_pairs(const TableBytes& file, std::size_t offset, u64 entries, bool dtz,
                       PairsData& out);

// The value at `index` (below d.entries): the 12-bit number of its symbol.
u16 decode(const TableBytes& file, const PairsData& d, u64 index);

}  // namespace kestrovane::tb
