// The network file: what the trainer writes and the engine loads. A network file comes from
// outside the program: every field is checked in order, and a file that fails a check is
// refused with the reason, never loaded in part.
//
// All little-endian:
//
//     offset  size  field
//     0       8     magic "KVNNUE\0\1" (bytes 4B 56 4E 4E 55 45 00 01)
//     8       4     format version, u32 = 2
//     12      4     inputs, u32 = 768
//     16      4     hidden, u32 = HIDDEN (the build's width)
//     20      4     output buckets, u32 = OUTPUT_BUCKETS (the build's)
//     24      4     mirroring, u32 = 1 if the inputs are mirrored by the king's file, else 0
//                   (the build's MIRRORED)
//     28      4     activation, u32 = 1 (squared clipped ReLU)
//     32      4     QA, u32 = 255
//     36      4     QB, u32 = 64
//     40      4     SCALE, u32 = 400
//     44      4     description length D, u32 (at most 4096)
//     48      D     description: UTF-8 text saying how the network was made (the data's
//                   command, seed and count, the training command, the held-out loss)
//     48+D    ...   payload: feature weights i16[768 * HIDDEN] (input by input), feature
//                   bias i16[HIDDEN], output weights i16[OUTPUT_BUCKETS * 2 * HIDDEN] (bucket
//                   by bucket, each within +-127), output biases i32[OUTPUT_BUCKETS]
//     end-8   8     checksum, u64: FNV-1a 64 of every byte before it
//
// Version 1 had neither the bucket nor the mirroring field: one output neuron, inputs not
// mirrored.
//
// A network file is named by its content: kv-<the first 12 hex digits of the SHA-256 of the
// whole file>.nnue.
//
// The reasons of a refusal, exactly:
//     "empty file"                          no bytes at all
//     "not a network file"                  another file's magic
//     "format version N, expected 2"
//     "architecture IxHxB, expected 768x512x8"  inputs x hidden x output buckets
//     "mirroring N, expected M"             M is the build's: 1 mirrored, 0 not
//     "activation N, expected 1"
//     "quantisation A/B/S, expected 255/64/400"   QA/QB/SCALE
//     "description of N bytes, more than 4096"
//     "truncated"                           fewer bytes than the header says
//     "trailing bytes"                      more bytes than the header says
//     "checksum mismatch"
//     "description not UTF-8"
//     "output weight N is W, outside +-127"
// and, from load_network only:
//     "no such file"
//     "is a directory"
//     "cannot read: <the system's reason>"
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nnue/network.hpp"

namespace kestrovane::nnue {

inline constexpr std::array<u8, 8> FILE_MAGIC = {0x4B, 0x56, 0x4E, 0x4E, 0x55, 0x45, 0x00, 0x01};
inline constexpr u32 FILE_VERSION = 2;
inline constexpr std::size_t MAX_DESCRIPTION = 4096;
inline constexpr std::size_t HEADER_SIZE = 48;
inline constexpr std::size_t PAYLOAD_SIZE =
    2 * (std::size_t{INPUTS} * HIDDEN + HIDDEN + std::size_t{OUTPUT_BUCKETS} * 2 * HIDDEN) +
    4 * std::size_t{OUTPUT_BUCKETS};
inline constexpr std::size_t CHECKSUM_SIZE = 8;

// The size of a file whose description has `description_length` bytes.
constexpr std::size_t file_size(std::size_t description_length) {
    return HEADER_SIZE + description_length + PAYLOAD_SIZE + CHECKSUM_SIZE;
}

// Why a network file was refused: one of the reasons above.
struct NetworkError {
    std::string reason;
};

using NetworkOrError = std::variant<std::unique_ptr<Network>, NetworkError>;

// FNV-1a 64 of the bytes: the file's checksum.
u64 fnv1a64(std::span<const std::byte> bytes);

// The network in `bytes`, or why they are not one.
NetworkOrError read_network(std::span<const std::byte> bytes);

// The network in the file at `path`, or why it is not one.
NetworkOrError load_network(const std::string& path);

// The bytes of a network file holding `net` and `description` (UTF-8, at most 4096 bytes; an
// internal failure otherwise, as is an output weight beyond +-127).
std::vector<std::byte> write_network(const Network& net, std::string_view description);

}  // namespace kestrovane::nnue
