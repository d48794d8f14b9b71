#include "tt.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <new>

namespace kestrovane {

namespace {
// The table is a whole number of 2 MiB pages, so it can sit on huge pages: one TLB entry then
// covers 2 MiB of random probes instead of 4 KiB.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t TABLE_BYTES = TranspositionTable::ENTRY_COUNT * sizeof(TTEntry);
static_assert(TABLE_BYTES % HUGE_PAGE == 0);
}  // namespace

i32 score_to_tt(i32 score, i32 ply) {
    if (score >= MATE_THRESHOLD)
        score += ply;
    else if (score <= -MATE_THRESHOLD)
        score -= ply;
    return std::clamp<i32>(score, std::numeric_limits<i16>::min(), std::numeric_limits<i16>::max());
}

i32 score_from_tt(i32 score, i32 ply) {
    if (score >= MATE_THRESHOLD) return score - ply;
    if (score <= -MATE_THRESHOLD) return score + ply;
    return score;
}

TranspositionTable::TranspositionTable() {
    void* memory = std::aligned_alloc(HUGE_PAGE, TABLE_BYTES);
    if (memory == nullptr) throw std::bad_alloc();
    entries_ = static_cast<TTEntry*>(memory);
    // Asked for before the first touch, so the fill below faults the table in as huge pages.
    // Every node prefetches and probes a random slot; on small pages nearly each of those is a
    // TLB miss and a page walk, which cost the search several per cent. The price is paid once,
    // at creation: on a machine whose memory is fragmented the kernel may first have to compact.
    madvise(memory, TABLE_BYTES, MADV_HUGEPAGE);
    std::fill_n(entries_, ENTRY_COUNT, EMPTY_TT_ENTRY);
}

TranspositionTable::~TranspositionTable() { std::free(entries_); }

int TranspositionTable::hashfull() const {
    constexpr std::size_t SAMPLE = 1000;
    static_assert(SAMPLE <= ENTRY_COUNT);
    return static_cast<int>(std::count_if(entries_, entries_ + SAMPLE, [this](const TTEntry& e) {
        return occupied(e) && e.generation == generation_;
    }));
}

void TranspositionTable::clear() {
    generation_ = 0;
    // Epoch 0 is the wiped slots' own, so a wrapped count writes the memory once in 255 clears.
    if (++epoch_ == 0) wipe();
}

void TranspositionTable::wipe() {
    for (std::size_t word = 0; word < written_.size(); ++word) {
        for (u64 bits = written_[word]; bits != 0; bits &= bits - 1) {
            const std::size_t block = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            std::fill_n(entries_ + block * BLOCK_SLOTS, BLOCK_SLOTS, EMPTY_TT_ENTRY);
        }
        written_[word] = 0;
    }
    epoch_ = 1;
}

}  // namespace kestrovane
