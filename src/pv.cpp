#include "pv.hpp"

#include <algorithm>

#include "draws.hpp"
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

// Whether the line must stop here: it loops, or the game is over by the fifty-move rule or for
// want of mating material, and a move beyond that is one no game could play (tournament managers
// flag such a line).
bool line_ends(const Position& pos) {
    return repeats(pos) || fifty_move_draw(pos) || insufficient_material(pos);
}

}  // namespace

std::vector<Move> read_pv(const TranspositionTable& tt, const Position& root, Move best) {
    std::vector<Move> pv;
    Position pos = root;
    Move next = best;
    while (pv.size() < MAX_PV_LENGTH && is_legal(pos, next)) {
        pv.push_back(next);
        make_move(pos, next);
        if (line_ends(pos)) break;
        const std::optional<TTEntry> entry = tt.probe(pos.hash);
        if (!entry) break;
        next = entry->move;
    }
    return pv;
}

}  // namespace kestrovane
