// Helpers of the network tests: random networks in memory and in files, and file fields
// rewritten in place.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "nnue/file.hpp"
#include "random_network.hpp"

namespace kestrovane::testing {

// Wider than a trained network: accumulators spread well past both ends of the clamp, and the
// output weights reach their limit, so that every kernel's edge is exercised.
inline constexpr nnue::RandomRanges EXTREME{120, -200, 400, 127, 100 * nnue::QA* nnue::QB};

inline void put_u32(std::vector<std::byte>& bytes, std::size_t at, u32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// A valid checksum again after a change, so that a refusal is the changed field's own.
inline void reseal(std::vector<std::byte>& bytes) {
    const std::size_t body = bytes.size() - nnue::CHECKSUM_SIZE;
    const u64 sum = nnue::fnv1a64(std::span<const std::byte>(bytes).first(body));
    for (std::size_t i = 0; i < nnue::CHECKSUM_SIZE; ++i)
        bytes[body + i] = static_cast<std::byte>(sum >> (8 * i));
}

// The network the bytes hold; the test fails through the exception when they are refused.
inline std::unique_ptr<nnue::Network> expect_network(nnue::NetworkOrError result) {
    if (auto* error = std::get_if<nnue::NetworkError>(&result))
        throw std::runtime_error("network refused: " + error->reason);
    return std::get<std::unique_ptr<nnue::Network>>(std::move(result));
}

}  // namespace kestrovane::testing
