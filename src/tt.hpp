// The transposition table: one direct-mapped entry per slot, keyed by the position hash, holding
// what the last search of that position found. Every search thread reads and writes it at once,
// without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "score.hpp"
#include "types.hpp"

namespace kestrovane {

enum class Bound : u8 { None = 0, Exact = 1, Lower = 2, Upper = 3 };

// One entry as a probe returns it and a store writes it.
struct TTEntry {
    u32 key;  // upper 32 bits of the position hash
    Move move;
    i16 score;  // mate scores relative to the storing node
    i8 depth;   // remaining depth of the search that wrote it
    Bound bound;  // None marks an empty slot
    u8 generation;  // the table's generation when written
    u8 epoch;       // the table's epoch when written; any other epoch marks an empty slot
};

inline constexpr TTEntry EMPTY_TT_ENTRY{0, NO_MOVE, 0, -1, Bound::None, 0, 0};

// Mate and tablebase scores go into the table relative to the storing node, so a result found at
// one ply stays right when the same position is met at another; saturated to the i16 field.
i32 score_to_tt(i32 score, i32 ply);
i32 score_from_tt(i32 score, i32 ply);

// An entry in memory, 12 bytes in three words that threads load and store one at a time:
//   byte  0-3   check       key ^ word 1 ^ word 2
//   byte  4-5   move        best move, NO_MOVE for none
//   byte  6-7   score       i16
//   byte  8     depth       i8
//   byte  9     bound       Bound
//   byte 10     generation
//   byte 11     epoch
// A reader may meet words of two different stores when threads race on one slot. The check
// word then fails to give the key back, and the torn entry reads as a miss, as a foreign one
// does: mixing words passes the check only as rarely as two positions share a key.
struct TTSlot {
    std::atomic<u32> check;
    std::atomic<u32> data;  // move, score
    std::atomic<u32> info;  // depth, bound, generation, epoch
};
static_assert(sizeof(TTSlot) == 12 && std::atomic<u32>::is_always_lock_free);

class TranspositionTable {
public:
    // 96 MiB: 0x800000 slots.
    static constexpr std::size_t DEFAULT_MIB = 96;
    // The bitmap of written slots has this many bits whatever the size: 4 KiB, which stays in
    // the first-level cache, where every store sets one.
    static constexpr std::size_t WRITTEN_BLOCKS = std::size_t{1} << 15;

    // The largest power-of-two slot count whose slots fit in `mib` MiB (at least one slot).
    static constexpr std::size_t slots_for(std::size_t mib) {
        const std::size_t fitting = mib * (std::size_t{1} << 20) / sizeof(TTSlot);
        std::size_t slots = 1;
        while (slots <= fitting / 2) slots *= 2;
        return slots;
    }

    // Allocates and empties a table of `mib` MiB; there is no smaller fallback (std::bad_alloc).
    explicit TranspositionTable(std::size_t mib = DEFAULT_MIB);
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;

    // Replaces the table by an empty one of `mib` MiB; false, with the table as it was, when that
    // much memory cannot be had, or when `abandon` (asked between parts of the emptying of the
    // new memory) says to give up. No search may run meanwhile.
    bool resize(std::size_t mib, bool (*abandon)(void* context) = nullptr,
                void* context = nullptr);

    std::size_t slot_count() const { return mask_ + 1; }

    // The entry stored for this position, as stored (score not yet converted), or nothing.
    std::optional<TTEntry> probe(u64 hash) const {
        const TTEntry e = read(slots_[hash & mask_]);
        if (!occupied(e) || e.key != static_cast<u32>(hash >> 32)) return std::nullopt;
        return e;
    }

    // Writes a search result unless the slot holds a much deeper result of the current search
    // for another position.
    void store(u64 hash, Move move, i32 score, i32 depth, Bound bound, i32 ply) {
        const std::size_t index = hash & mask_;
        TTSlot& slot = slots_[index];
        const TTEntry e = read(slot);
        const u32 key = static_cast<u32>(hash >> 32);
        const bool live = occupied(e);
        if (live && e.key != key && e.generation == generation_ && e.depth - 2 > depth) return;
        const Move kept = move != NO_MOVE ? move : live && e.key == key ? e.move : NO_MOVE;
        write(slot, {key, kept, static_cast<i16>(score_to_tt(score, ply)), static_cast<i8>(depth),
                     bound, generation_, epoch_});
        mark_written(index >> block_shift_);
    }

    // Starts loading the slot of this position into the cache, for a probe soon after.
    void prefetch(u64 hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

    // Marks the start of a search; entries of earlier searches stay usable. Between searches.
    void new_search() { ++generation_; }

    // Empties every slot and restarts the generation count (a new game). Starting a new epoch
    // empties the slots at once; only when the epoch count wraps, once in 255 clears, is memory
    // written, and then only the blocks written since the last wrap. Between searches.
    void clear();

    u8 generation() const { return generation_; }

    // How full the table is in permille, from the first 1000 slots: entries the current search
    // wrote. A sample, so that asking after every iteration costs nothing noticeable.
    int hashfull() const;

private:
    struct Free {
        void operator()(TTSlot* slots) const;
    };
    using Slots = std::unique_ptr<TTSlot[], Free>;

    // Memory for `count` empty slots, or nullptr (also when `abandon` said to give up).
    static Slots allocate(std::size_t count, bool (*abandon)(void*) = nullptr,
                          void* context = nullptr);

    // One relaxed load per word: a torn entry fails the key check of the caller.
    static TTEntry read(const TTSlot& slot) {
        const u32 data = slot.data.load(std::memory_order_relaxed);
        const u32 info = slot.info.load(std::memory_order_relaxed);
        const u32 check = slot.check.load(std::memory_order_relaxed);
        return {check ^ data ^ info,
                Move(static_cast<u16>(data)),
                static_cast<i16>(data >> 16),
                static_cast<i8>(info),
                static_cast<Bound>(info >> 8),
                static_cast<u8>(info >> 16),
                static_cast<u8>(info >> 24)};
    }

    static void write(TTSlot& slot, const TTEntry& e) {
        const u32 data = u32{e.move.raw} | u32{static_cast<u16>(e.score)} << 16;
        const u32 info = u32{static_cast<u8>(e.depth)} | u32{static_cast<u8>(e.bound)} << 8 |
                         u32{e.generation} << 16 | u32{e.epoch} << 24;
        slot.data.store(data, std::memory_order_relaxed);
        slot.info.store(info, std::memory_order_relaxed);
        slot.check.store(e.key ^ data ^ info, std::memory_order_relaxed);
    }

    // A slot holds a result of this epoch; every other slot reads as EMPTY_TT_ENTRY does.
    bool occupied(const TTEntry& e) const { return e.epoch == epoch_ && e.bound != Bound::None; }

    // Nearly every store finds its block marked already: a load, and no write to the shared line.
    void mark_written(std::size_t block) {
        std::atomic<u64>& word = written_[block / 64];
        const u64 bit = u64{1} << (block % 64);
        if ((word.load(std::memory_order_relaxed) & bit) == 0)
            word.fetch_or(bit, std::memory_order_relaxed);
    }

    // Writes EMPTY_TT_ENTRY into every block written since the last wipe and starts epoch 1.
    void wipe();

    // Takes over `slots`, `count` of them, all empty.
    void adopt(Slots slots, std::size_t count);

    // The fields below are plain, not atomic: only the engine lock's holder writes them, between
    // searches, and the helper threads read them during a search. HelperThreads::start() takes
    // its mutex after those writes and each helper takes it before it runs, which orders every
    // write before the helpers' reads; the main thread wrote them itself.
    Slots slots_;
    u64 mask_ = 0;
    // log2 of the slots per block of the written bitmap.
    int block_shift_ = 0;
    u8 generation_ = 0;
    u8 epoch_ = 1;
    // One bit per block of slots, set by every write: short searches write a few thousand
    // slots, and a wipe after them writes those blocks instead of the whole table.
    std::array<std::atomic<u64>, WRITTEN_BLOCKS / 64> written_{};
};

}  // namespace kestrovane
