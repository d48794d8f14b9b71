#include "perft.hpp"

#include "makemove.hpp"
#include "movegen.hpp"

namespace kestrovane {

u64 perft(Position& pos, u32 depth) {
    if (depth == 0)
        return 1;
    // Bulk counting: the moves of the last ply are counted, not made nor even listed.
    if (depth == 1)
        return count_moves(pos);
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    u64 nodes = 0;
    for (const Move m : list) {
        make_move(pos, m);
        nodes += perft(pos, depth - 1);
        unmake_move(pos);
    }
    return nodes;
}

}  // namespace kestrovane
