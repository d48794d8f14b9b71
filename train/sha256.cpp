/*
 * Computes the SHA-256 digest of a byte span, as raw bytes or as lowercase hex; run.cpp names
 * network files by the hex form. sha256 feeds the full 64-byte blocks to compress straight from
 * the input, then pads the rest in a small buffer and feeds that. Blocks must go in order, as each
 * call continues from the state the last one left.
 */
#include "sha256.hpp"

#include <bit>
#include <vector>

namespace kestrovane::train {
namespace {

constexpr std::array<u32, 64> ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Mixes one 64-byte block into the state.
void compress(std::array<u32, 8>& state, const u8* block) {
    // The first 16 words are the block itself, read big-endian whatever the machine's byte order;
    // the other 48 are each mixed from four earlier words.
    std::array<u32, 64> w;
    for (int i = 0; i < 16; ++i)
        w[i] = u32{block[4 * i]} << 24 | u32{block[4 * i + 1]} << 16 | u32{block[4 * i + 2]} << 8 |
               u32{block[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const u32 s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const u32 s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // A copy, not references: the rounds work on it while state keeps the old values for the
    // addition at the end.
    auto [a, b, c, d, e, f, g, h] = state;
    for (int i = 0; i < 64; ++i) {
        const u32 t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                       ((e & f) ^ (~e & g)) + ROUND_CONSTANTS[i] + w[i];
        const u32 t2 =
            (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten, and e reads d before d changes.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<u32, 8> add = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) state[i] += add[i];
}

}  // namespace

std::array<u8, 32> sha256(std::span<const std::byte> data) {
    std::array<u32, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* bytes = reinterpret_cast<const u8*>(data.data());
    const std::size_t whole = data.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) compress(state, bytes + at);

    // The tail, a one bit, zeros to 56 mod 64 and the message's length in bits, big-endian.
    std::vector<u8> tail(bytes + whole, bytes + data.size());
    // The tail ends up as one block or two. With 3 bytes left it fills to 56 and the length makes
    // 64; with 60 left, the 61 bytes are already past 56, so it fills to 120 and ends at 128.
    tail.push_back(0x80);
    while (tail.size() % 64 != 56) tail.push_back(0);
    const u64 bits = u64{data.size()} * 8;
    for (int i = 7; i >= 0; --i) tail.push_back(static_cast<u8>(bits >> (8 * i)));
    for (std::size_t at = 0; at < tail.size(); at += 64) compress(state, tail.data() + at);

    std::array<u8, 32> digest;
    // Writes each word high byte first: byte 5 comes from word 1, shifted right by 16.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<u8>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string sha256_hex(std::span<const std::byte> data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const u8 b : sha256(data)) {
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    return text;
}

}  // namespace kestrovane::train
