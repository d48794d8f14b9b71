#include "zobrist.hpp"

#include <mutex>

namespace kestrovane {

ZobristKeys ZOBRIST;

void init_zobrist_keys() {
    static std::once_flag once;
    std::call_once(once, [] {
        // xorshift64 (13, 7, 17); key i is the (i + 1)-th output, in index order.
        u64 x = 0x9E3779B97F4A7C15;
        for (u64& key : ZOBRIST) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            key = x;
        }
    });
}

}  // namespace kestrovane
