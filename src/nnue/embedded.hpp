// The default network, built into every program of the core so that no file has to be found at
// run time. The build embeds the one file of nets/ (or the file its KESTROVANE_NETWORK names).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "nnue/network.hpp"

namespace kestrovane::nnue {

// The embedded network, read from its bytes at the first call.
const Network& embedded_network();

// Its file name, kv-<12 hex digits of its SHA-256>.nnue.
std::string_view embedded_network_name();

// Its file's bytes.
std::span<const std::byte> embedded_network_bytes();

// What the build generates from the network file.
namespace embedded {
extern const unsigned char BYTES[];
extern const std::size_t SIZE;
extern const char NAME[];
}  // namespace embedded

}  // namespace kestrovane::nnue
