// A small cache of static evaluations for the search. A search meets the same position again
// and again (every iteration walks the last one's tree once more, and transpositions arrive by
// other move orders), and about a quarter of its evaluations are of a position evaluated a
// moment earlier.
#pragma once

#include <array>

#include "error.hpp"
#include "eval.hpp"
#include "position.hpp"
#include "types.hpp"

namespace kestrovane {

class EvalCache {
public:
    // Each slot starts with a key that no position stored there can have: a position's slot is
    // its hash's low bits, and the initial key differs from the slot's index in every one of
    // them.
    EvalCache() { clear(); }

    // Forgets every score.
    void clear() {
        for (u64 slot = 0; slot < SLOTS; ++slot) entries_[slot] = {~slot, 0};
    }

    // compute() (the static evaluation of pos), from the cache when this position was
    // evaluated last in its slot. The whole 64-bit hash is compared, so a wrong hit needs two
    // positions with one hash, a risk the transposition table takes with fewer bits. A cache
    // holds one evaluation's scores: whoever changes the evaluation clears it.
    template <class Compute>
    i32 evaluate(const Position& pos, Compute compute) {
        Entry& e = entries_[pos.hash & (SLOTS - 1)];
        if (e.key == pos.hash) {
#ifdef KESTROVANE_CHECK_INVARIANTS
            if (e.value != compute()) [[unlikely]]
                fail("cached evaluation differs from the position's");
#endif
            return e.value;
        }
        e = {pos.hash, compute()};
        return e.value;
    }

    // The classical evaluation, kestrovane::evaluate(pos), through the cache.
    i32 evaluate(const Position& pos) {
        return evaluate(pos, [&pos] { return kestrovane::evaluate(pos); });
    }

    // Starts loading the slot of this position into the cache, for an evaluation soon after.
    void prefetch(u64 hash) const { __builtin_prefetch(&entries_[hash & (SLOTS - 1)]); }

private:
    // 512 KiB: most hits are of positions met shortly before, and a cache that stays in the
    // second-level cache beside the search's other data keeps nearly all of them.
    static constexpr u64 SLOTS = u64{1} << 15;

    struct Entry {
        u64 key;
        i32 value;
    };
    std::array<Entry, SLOTS> entries_;
};

}  // namespace kestrovane
