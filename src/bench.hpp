// The bench: a fixed list of positions searched to a fixed depth after clearing the table. Its
// total node count, the bench signature, fingerprints search, evaluation and move ordering; every
// front end and benchmark takes the list from here.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engine.hpp"

namespace kestrovane::engine {

inline constexpr i32 BENCH_DEPTH = 8;

// The bench positions as FEN text, in the order they are searched.
std::span<const std::string_view> bench_fens();

struct BenchResult {
    u64 nodes;  // the signature
    u64 elapsed_ms;
};

// Clears the table, then searches every bench position to BENCH_DEPTH, one after the other, by
// `evaluation`. The classical evaluation's count is bench/SIGNATURE, the embedded network's
// bench/SIGNATURE_NNUE.
BenchResult bench(Evaluation evaluation = Evaluation::Classical);

// The same to `depth`, with `hooks` taking part in every search and asked between them; nullopt
// when they stopped it, since a part of the count fingerprints nothing.
std::optional<BenchResult> bench(i32 depth, const SearchHooks& hooks,
                                 Evaluation evaluation = Evaluation::Classical);

}  // namespace kestrovane::engine
