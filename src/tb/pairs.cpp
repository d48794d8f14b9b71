#include "tb/pairs.hpp"

namespace kestrovane::tb {

namespace {

constexpr u16 LEAF = 0xFFF;
// No block holds more values than its u16 size entry can count, so neither can one symbol;
// a file that claims more is corrupt, and the bound keeps the sums far from overflow.
constexpr u32 MAX_EXPANSION = 1u << 17;

struct SymbolPair {
    u16 left, right;
};

SymbolPair pair_at(const TableBytes& file, std::size_t symbols, u32 symbol) {
    const std::size_t at = symbols + 3 * std::size_t{symbol};
    const u8 b0 = file.u8_at(at), b1 = file.u8_at(at + 1), b2 = file.u8_at(at + 2);
    return {static_cast<u16>((b1 & 0xF) << 8 | b0), static_cast<u16>(b2 << 4 | b1 >> 4)};
}

// The values each symbol stands for, from the leaves up; a pair that refers to itself through
// other pairs would never end, and is refused. States: 0 unseen, 1 on the path, 2 done.
void measure_symbol(const TableBytes& file, PairsData& d, u32 symbol, std::vector<u8>& state) {
    state[symbol] = 1;
    const SymbolPair pair = pair_at(file, d.symbols, symbol);
    if (pair.right == LEAF) {
        d.expansion[symbol] = 0;
    } else {
        u32 total = 0;
        for (const u16 part : {pair.left, pair.right}) {
            if (part >= d.expansion.size()) refuse("corrupt: a symbol pair names no symbol");
            if (state[part] == 1) refuse("corrupt: a symbol pair refers to itself");
            if (state[part] == 0) measure_symbol(file, d, part, state);
            total += d.expansion[part] + 1;
        }
        if (total > MAX_EXPANSION) refuse("corrupt: a symbol stands for too many values");
        d.expansion[symbol] = total - 1;
    }
    state[symbol] = 2;
}

}  // namespace

std::size_t read_pairs(const TableBytes& file, std::size_t offset, u64 entries, bool dtz,
                       PairsData& d) {
    d.entries = entries;
    d.flags = file.u8_at(offset);
    if (d.flags & PAIRS_CONSTANT) {
        d.constant = true;
        d.constant_value = dtz ? 0 : file.u8_at(offset + 1);
        return offset + 2;
    }
    d.block_log = file.u8_at(offset + 1);
    d.index_bits = file.u8_at(offset + 2);
    d.data_blocks = file.le32(offset + 4);
    d.size_entries = u64{d.data_blocks} + file.u8_at(offset + 3);
    d.max_length = file.u8_at(offset + 8);
    d.min_length = file.u8_at(offset + 9);
    // Codes are read from a 64-bit window refilled 32 bits at a time: no code may be longer.
    if (d.min_length < 1 || d.min_length > d.max_length || d.max_length > 32)
        refuse("corrupt: code lengths out of range");
    if (d.block_log > 30 || d.index_bits < 1 || d.index_bits > 40)
        refuse("corrupt: block or index size out of range");

    const std::size_t lengths = d.max_length - d.min_length + 1u;
    d.first_symbols = offset + 10;
    const u16 symbol_count = file.le16(d.first_symbols + 2 * lengths);
    if (symbol_count == 0 || symbol_count > LEAF) refuse("corrupt: symbol count out of range");
    d.symbols = d.first_symbols + 2 * lengths + 2;
    const std::size_t end = d.symbols + 3u * symbol_count + (symbol_count & 1u);
    file.require(offset, end - offset);

    d.expansion.assign(symbol_count, 0);
    std::vector<u8> state(symbol_count, 0);
    for (u32 s = 0; s < symbol_count; ++s)
        if (state[s] == 0) measure_symbol(file, d, s, state);

    // Canonical code: the codes of one length are consecutive numbers, the first of each length
    // following from the symbol counts of the longer ones. Arithmetic is modulo 2^64 as in the
    // generator, so a corrupt file gives wrong numbers, never undefined ones.
    d.base.assign(lengths, 0);
    for (std::size_t i = lengths - 1; i-- > 0;)
        d.base[i] = (d.base[i + 1] + file.le16(d.first_symbols + 2 * i) -
                     file.le16(d.first_symbols + 2 * i + 2)) /
                    2;
    for (std::size_t i = 0; i < lengths; ++i) d.base[i] <<= 64 - (d.min_length + i);

    d.index_table_bytes = 6 * ((entries + (u64{1} << d.index_bits) - 1) >> d.index_bits);
    d.size_table_bytes = 2 * d.size_entries;
    d.data_bytes = u64{d.data_blocks} << d.block_log;
    return end;
}

u16 decode(const TableBytes& file, const PairsData& d, u64 index) {
    if (d.constant) return d.constant_value;
    if (index >= d.entries) refuse("corrupt: index past the sub-table");

    // Step 1: the block holding the value, from the index table's nearby entry.
    const std::size_t entry = d.index_table + 6 * (index >> d.index_bits);
    u64 block = file.le32(entry);
    i64 offset = static_cast<i64>(index & ((u64{1} << d.index_bits) - 1)) -
                 (i64{1} << (d.index_bits - 1)) + file.le16(entry + 4);
    while (offset < 0) {
        if (block == 0) refuse("corrupt: index entry before the first block");
        --block;
        offset += file.le16(d.size_table + 2 * block) + 1;
    }
    while (offset > file.le16(d.size_table + 2 * block)) {
        offset -= file.le16(d.size_table + 2 * block) + 1;
        if (++block >= d.size_entries) refuse("corrupt: index entry past the last block");
    }
    if (block >= d.data_blocks) refuse("corrupt: value in a padding block");

    // Step 2: the code whose run of values holds it, reading the block's bit stream.
    std::size_t at = d.data + (block << d.block_log);
    u64 code = file.be64(at);
    at += 8;
    int free_bits = 0;
    u32 symbol = 0;
    for (;;) {
        std::size_t length = 0;
        while (length + 1 < d.base.size() && code < d.base[length]) ++length;
        symbol = file.le16(d.first_symbols + 2 * length) +
                 static_cast<u32>((code - d.base[length]) >> (64 - (d.min_length + length)));
        if (symbol >= d.expansion.size()) refuse("corrupt: code names no symbol");
        if (offset < i64{d.expansion[symbol]} + 1) break;
        offset -= i64{d.expansion[symbol]} + 1;
        code <<= d.min_length + length;
        free_bits += static_cast<int>(d.min_length + length);
        if (free_bits >= 32) {
            free_bits -= 32;
            code |= u64{file.be32(at)} << free_bits;
            at += 4;
        }
    }

    // Step 3: down the symbol's pairs to the one value.
    while (d.expansion[symbol] != 0) {
        const SymbolPair pair = pair_at(file, d.symbols, symbol);
        if (offset < i64{d.expansion[pair.left]} + 1) {
            symbol = pair.left;
        } else {
            offset -= i64{d.expansion[pair.left]} + 1;
            symbol = pair.right;
        }
    }
    return pair_at(file, d.symbols, symbol).left;
}

}  // namespace kestrovane::tb
