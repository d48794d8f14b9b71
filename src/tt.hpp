// The transposition table: one direct-mapped entry per slot, keyed by the position hash, holding
// what the last search of that position found.
#pragma once

#include <cstddef>
#include <optional>

#include "score.hpp"
#include "types.hpp"

namespace kestrovane {

enum class Bound : u8 { None = 0, Exact = 1, Lower = 2, Upper = 3 };

// One slot, 12 bytes:
//   byte  0-3   key         upper 32 bits of the position hash
//   byte  4-5   move        best move, NO_MOVE for none
//   byte  6-7   score       i16, mate scores relative to the storing node
//   byte  8     depth       i8, remaining depth of the search that wrote it
//   byte  9     bound       Bound; None marks an empty slot
//   byte 10     generation  the table's generation when written
//   byte 11     padding
struct TTEntry {
    u32 key;
    Move move;
    i16 score;
    i8 depth;
    Bound bound;
    u8 generation;
};
static_assert(sizeof(TTEntry) == 12);

inline constexpr TTEntry EMPTY_TT_ENTRY{0, NO_MOVE, 0, -1, Bound::None, 0};

// Mate scores go into the table relative to the storing node, so a mate found at one ply stays
// right when the same position is met at another; saturated to the i16 field.
i32 score_to_tt(i32 score, i32 ply);
i32 score_from_tt(i32 score, i32 ply);

class TranspositionTable {
public:
    static constexpr std::size_t ENTRY_COUNT = 0x800000;
    static constexpr u64 MASK = ENTRY_COUNT - 1;

    // Allocates every slot at once and empties it; there is no smaller fallback.
    TranspositionTable();
    ~TranspositionTable();
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;

    // The entry stored for this position, as stored (score not yet converted), or nothing.
    std::optional<TTEntry> probe(u64 hash) const {
        const TTEntry& e = entries_[hash & MASK];
        if (e.bound == Bound::None || e.key != static_cast<u32>(hash >> 32)) return std::nullopt;
        return e;
    }

    // Writes a search result unless the slot holds a much deeper result of the current search
    // for another position.
    void store(u64 hash, Move move, i32 score, i32 depth, Bound bound, i32 ply) {
        TTEntry& e = entries_[hash & MASK];
        const u32 key = static_cast<u32>(hash >> 32);
        if (e.bound != Bound::None && e.key != key && e.generation == generation_ &&
            e.depth - 2 > depth)
            return;
        const Move kept = move != NO_MOVE ? move : e.key == key ? e.move : NO_MOVE;
        e = TTEntry{key, kept, static_cast<i16>(score_to_tt(score, ply)), static_cast<i8>(depth),
                    bound, generation_};
    }

    // Starts loading the slot of this position into the cache, for a probe soon after.
    void prefetch(u64 hash) const { __builtin_prefetch(&entries_[hash & MASK]); }

    // Marks the start of a search; entries of earlier searches stay usable.
    void new_search() { ++generation_; }

    // Empties every slot and restarts the generation count (a new game).
    void clear();

    u8 generation() const { return generation_; }

private:
    TTEntry* entries_;
    u8 generation_ = 0;
};

}  // namespace kestrovane
