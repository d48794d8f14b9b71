#include "pv.hpp"

#include <algorithm>

#include "makemove.hpp"
#include "movegen.hpp"

namespace kestrovane {

namespace {

bool is_legal(const Position& pos, Move m) {
    if (m == NO_MOVE) return false;
    MoveList legal;
    generate_moves(pos, legal, GenMode::All);
    return std::find(legal.begin(), legal.end(), m) != legal.end();
}

// Whether the position equals one reached earlier, by the game or by the line: a table line
// beyond it would loop.
bool repeats(const Position& pos) {
    return std::any_of(pos.undo_stack.begin(), pos.undo_stack.end(),
                       [&](const UndoRecord& record) { return record.hash == pos.hash; });
}

}  // namespace

std::vector<Move> read_pv(const TranspositionTable& tt, const Position& root, Move best) {
    std::vector<Move> pv;
    Position pos = root;
    Move next = best;
    while (pv.size() < MAX_PV_LENGTH && is_legal(pos, next)) {
        pv.push_back(next);
        make_move(pos, next);
        if (repeats(pos)) break;
        const std::optional<TTEntry> entry = tt.probe(pos.hash);
        if (!entry) break;
        next = entry->move;
    }
    return pv;
}

}  // namespace kestrovane
