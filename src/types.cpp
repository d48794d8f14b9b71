#include "types.hpp"

namespace kestrovane {

int write_uci(Move m, char* out) {
    out[0] = static_cast<char>('a' + file_of(m.from()));
    out[1] = static_cast<char>('1' + rank_of(m.from()));
    out[2] = static_cast<char>('a' + file_of(m.to()));
    out[3] = static_cast<char>('1' + rank_of(m.to()));
    if (!m.is_promotion())
        return 4;
    out[4] = "nbrq"[(m.raw >> 12) & 3];
    return 5;
}

std::string move_to_uci(Move m) {
    char text[5];
    return std::string(text, static_cast<std::size_t>(write_uci(m, text)));
}

void MoveList::fail_capacity() {
    fail("move list capacity of " + std::to_string(CAPACITY) + " moves exceeded");
}

}  // namespace kestrovane
