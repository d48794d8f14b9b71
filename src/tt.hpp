// The transposition table: one direct-mapped entry per slot, keyed by the position hash, holding
// what the last search of that position found.
#pragma once

#include <array>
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
//   byte 11     epoch       the table's epoch when written; any other epoch marks an empty slot
struct TTEntry {
    u32 key;
    Move move;
    i16 score;
    i8 depth;
    Bound bound;
    u8 generation;
    u8 epoch;
};
static_assert(sizeof(TTEntry) == 12);

inline constexpr TTEntry EMPTY_TT_ENTRY{0, NO_MOVE, 0, -1, Bound::None, 0, 0};

// Mate scores go into the table relative to the storing node, so a mate found at one ply stays
// right when the same position is met at another; saturated to the i16 field.
i32 score_to_tt(i32 score, i32 ply);
i32 score_from_tt(i32 score, i32 ply);

class TranspositionTable {
public:
    static constexpr std::size_t ENTRY_COUNT = 0x800000;
    static constexpr u64 MASK = ENTRY_COUNT - 1;
    // Slots are tracked as written in blocks of 256 (3 KiB): the 4 KiB of bits stay in the
    // first-level cache, where every store sets one.
    static constexpr std::size_t BLOCK_SLOTS = 256;

    // Allocates every slot at once and empties it; there is no smaller fallback.
    TranspositionTable();
    ~TranspositionTable();
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;

    // The entry stored for this position, as stored (score not yet converted), or nothing.
    std::optional<TTEntry> probe(u64 hash) const {
        const TTEntry& e = entries_[hash & MASK];
        if (!occupied(e) || e.key != static_cast<u32>(hash >> 32)) return std::nullopt;
        return e;
    }

    // Writes a search result unless the slot holds a much deeper result of the current search
    // for another position.
    void store(u64 hash, Move move, i32 score, i32 depth, Bound bound, i32 ply) {
        const std::size_t slot = hash & MASK;
        TTEntry& e = entries_[slot];
        const u32 key = static_cast<u32>(hash >> 32);
        const bool live = occupied(e);
        if (live && e.key != key && e.generation == generation_ && e.depth - 2 > depth) return;
        const Move kept = move != NO_MOVE ? move : live && e.key == key ? e.move : NO_MOVE;
        e = TTEntry{key, kept, static_cast<i16>(score_to_tt(score, ply)), static_cast<i8>(depth),
                    bound, generation_, epoch_};
        written_[slot / BLOCK_SLOTS / 64] |= u64{1} << (slot / BLOCK_SLOTS % 64);
    }

    // Starts loading the slot of this position into the cache, for a probe soon after.
    void prefetch(u64 hash) const { __builtin_prefetch(&entries_[hash & MASK]); }

    // Marks the start of a search; entries of earlier searches stay usable.
    void new_search() { ++generation_; }

    // Empties every slot and restarts the generation count (a new game). Starting a new epoch
    // empties the slots at once; only when the epoch count wraps, once in 255 clears, is memory
    // written, and then only the blocks written since the last wrap.
    void clear();

    u8 generation() const { return generation_; }

    // How full the table is in permille, from the first 1000 slots: entries the current search
    // wrote. A sample, so that asking after every iteration costs nothing noticeable.
    int hashfull() const;

private:
    // A slot holds a result of this epoch; every other slot reads as EMPTY_TT_ENTRY does.
    bool occupied(const TTEntry& e) const { return e.epoch == epoch_ && e.bound != Bound::None; }

    // Writes EMPTY_TT_ENTRY into every block written since the last wipe and starts epoch 1.
    void wipe();

    TTEntry* entries_;
    u8 generation_ = 0;
    u8 epoch_ = 1;
    // One bit per block of slots, set by every write: short searches write a few thousand
    // slots, and a wipe after them writes those blocks instead of 96 MiB.
    std::array<u64, ENTRY_COUNT / BLOCK_SLOTS / 64> written_{};
};

}  // namespace kestrovane
