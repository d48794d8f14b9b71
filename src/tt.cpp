#include "tt.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <new>

namespace kestrovane {

namespace {

// A table of whole 2 MiB pages can sit on huge pages: one TLB entry then covers 2 MiB of random
// probes instead of 4 KiB.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
static_assert(TranspositionTable::slots_for(TranspositionTable::DEFAULT_MIB) == 0x800000);

}  // namespace

i32 score_to_tt(i32 score, i32 ply) {
    if (score >= TB_WIN_THRESHOLD)
        score += ply;
    else if (score <= -TB_WIN_THRESHOLD)
        score -= ply;
    return std::clamp<i32>(score, std::numeric_limits<i16>::min(), std::numeric_limits<i16>::max());
}

i32 score_from_tt(i32 score, i32 ply) {
    if (score >= TB_WIN_THRESHOLD) return score - ply;
    if (score <= -TB_WIN_THRESHOLD) return score + ply;
    return score;
}

void TranspositionTable::Free::operator()(TTSlot* slots) const { std::free(slots); }

TranspositionTable::Slots TranspositionTable::allocate(std::size_t count, bool (*abandon)(void*),
                                                      void* context) {
    const std::size_t bytes = count * sizeof(TTSlot);
    const bool huge = bytes % HUGE_PAGE == 0;
    void* memory = std::aligned_alloc(huge ? HUGE_PAGE : alignof(TTSlot), bytes);
    if (memory == nullptr) return nullptr;
    // Asked for before the first touch, so the fill below faults the table in as huge pages.
    // Every node prefetches and probes a random slot; on small pages nearly each of those is a
    // TLB miss and a page walk, which cost the search several per cent. The price is paid once,
    // here: on a machine whose memory is fragmented the kernel may first have to compact.
    if (huge) madvise(memory, bytes, MADV_HUGEPAGE);
    Slots slots(static_cast<TTSlot*>(memory));
    // A large table takes seconds to fill; between parts of 32 MiB the caller may give up.
    constexpr std::size_t PART = (std::size_t{32} << 20) / sizeof(TTSlot);
    for (std::size_t first = 0; first < count; first += PART) {
        if (abandon != nullptr && abandon(context)) return nullptr;
        for (std::size_t i = first; i < std::min(first + PART, count); ++i)
            write(*new (slots.get() + i) TTSlot, EMPTY_TT_ENTRY);
    }
    return slots;
}

TranspositionTable::TranspositionTable(std::size_t mib) {
    const std::size_t count = slots_for(mib);
    Slots slots = allocate(count);
    if (!slots) throw std::bad_alloc();
    adopt(std::move(slots), count);
}

bool TranspositionTable::resize(std::size_t mib, bool (*abandon)(void*), void* context) {
    const std::size_t count = slots_for(mib);
    // The new table is had before the old one goes, so that a failure leaves the old in place.
    Slots slots = allocate(count, abandon, context);
    if (!slots) return false;
    adopt(std::move(slots), count);
    return true;
}

void TranspositionTable::adopt(Slots slots, std::size_t count) {
    slots_ = std::move(slots);
    mask_ = count - 1;
    block_shift_ = std::max(0, std::countr_zero(count) - std::countr_zero(WRITTEN_BLOCKS));
    generation_ = 0;
    epoch_ = 1;
    for (std::atomic<u64>& word : written_) word.store(0, std::memory_order_relaxed);
}

int TranspositionTable::hashfull() const {
    // Every table has at least this many slots but the degenerate one of a zero size.
    const std::size_t sample = std::min<std::size_t>(1000, slot_count());
    std::size_t current = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        const TTEntry e = read(slots_[i]);
        current += occupied(e) && e.generation == generation_;
    }
    return static_cast<int>(current * 1000 / sample);
}

void TranspositionTable::clear() {
    generation_ = 0;
    // Epoch 0 is the wiped slots' own, so a wrapped count writes the memory once in 255 clears.
    if (++epoch_ == 0) wipe();
}

void TranspositionTable::wipe() {
    const std::size_t block_slots = std::size_t{1} << block_shift_;
    for (std::size_t word = 0; word < written_.size(); ++word) {
        for (u64 bits = written_[word].load(std::memory_order_relaxed); bits != 0;
             bits &= bits - 1) {
            const std::size_t block = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t first = block * block_slots;
            for (std::size_t i = first; i < std::min(first + block_slots, slot_count()); ++i)
                write(slots_[i], EMPTY_TT_ENTRY);
        }
        written_[word].store(0, std::memory_order_relaxed);
    }
    epoch_ = 1;
}

}  // namespace kestrovane
