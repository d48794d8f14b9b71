// SHA-256, which names a network file by its content: kv-<first 12 hex digits>.nnue.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "types.hpp"

namespace kestrovane::train {

std::array<u8, 32> sha256(std::span<const std::byte> data);

// The digest as lower-case hexadecimal, 64 digits.
std::string sha256_hex(std::span<const std::byte> data);

}  // namespace kestrovane::train
