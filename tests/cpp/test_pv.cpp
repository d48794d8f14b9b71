// The principal variation read from the table: legal from the root on, bounded, ended by a
// repetition, by the end of the game or by a move the table holds but the position does not
// allow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.hpp"
#include "makemove.hpp"
#include "pv.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

Move uci_move(const Position& pos, std::string_view text) {
    const Move m = move_from_uci(pos, text);
    EXPECT_NE(m, NO_MOVE) << text;
    return m;
}

// The table of a search: the line starts with the best move and every move is legal in turn.
TEST(ReadPv, FollowsTheSearchsLineWithLegalMoves) {
    Position pos = testing::parse(
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    engine::clear_table();
    const SearchResult result = engine::search(pos, engine::depth_limits(7));
    const std::vector<Move> pv = read_pv(lock_engine()->tt, pos, result.move);
    ASSERT_GE(pv.size(), 2u);
    EXPECT_EQ(pv.front(), result.move);
    Position walk = pos;
    for (const Move m : pv) {
        ASSERT_EQ(move_from_uci(walk, move_to_uci(m)), m);
        make_move(walk, m);
    }
}

TEST(ReadPv, EndsAtAnIllegalTableMoveAndAtARepetition) {
    TranspositionTable tt;
    Position pos = testing::parse("4k3/8/8/8/8/8/8/4K2R w - - 0 1");
    const Move best = uci_move(pos, "e1d1");
    // Not legal at the root: no line at all.
    EXPECT_TRUE(read_pv(tt, pos, Move(Square::A1, Square::A2, MoveFlag::Quiet)).empty());

    // e1d1 e8d8 d1e1 d8e8 comes back to the root: the line stops at the repeating move.
    Position walk = pos;
    for (const char* text : {"e1d1", "e8d8", "d1e1", "d8e8"}) {
        const Move m = uci_move(walk, text);
        if (walk.undo_stack.size() > 0) tt.store(walk.hash, m, 0, 1, Bound::Exact, 0);
        make_move(walk, m);
    }
    tt.store(walk.hash, uci_move(walk, "h1h8"), 0, 1, Bound::Exact, 0);
    const std::vector<Move> pv = read_pv(tt, pos, best);
    std::vector<std::string> texts;
    for (const Move m : pv) texts.push_back(move_to_uci(m));
    EXPECT_EQ(texts, (std::vector<std::string>{"e1d1", "e8d8", "d1e1", "d8e8"}));

    // A table move that is not legal where it is found ends the line before it.
    Position after = pos;
    make_move(after, best);
    tt.store(after.hash, Move(Square::A1, Square::A8, MoveFlag::Quiet), 0, 1, Bound::Exact, 0);
    EXPECT_EQ(read_pv(tt, pos, best).size(), 1u);
}

// The table may hold moves beyond a position where the game is already over; the line stops at
// the move that ends it.
TEST(ReadPv, EndsWhereTheGameEnds) {
    struct Case {
        const char* fen;
        std::vector<std::string> table_line;  // stored move by move from the root
        std::size_t expected;
    };
    const Case cases[] = {
        // The second move is the hundredth ply without a capture or pawn move.
        {"4k3/8/8/8/8/8/8/4K2R w - - 98 80", {"h1h2", "e8d8", "h2h3", "d8e8"}, 2},
        // King takes rook: a knight alone cannot mate.
        {"4k3/8/8/8/8/8/3r4/4K2N w - - 0 1", {"e1d2", "e8d7", "d2d3"}, 1},
        // Neither: the whole stored line.
        {"4k3/8/8/8/8/8/3r4/4K2R w - - 0 1", {"e1d2", "e8d7", "d2d3"}, 3},
    };
    for (const Case& c : cases) {
        TranspositionTable tt;
        const Position pos = testing::parse(c.fen);
        Position walk = pos;
        for (const std::string& text : c.table_line) {
            const Move m = uci_move(walk, text);
            tt.store(walk.hash, m, 0, 1, Bound::Exact, 0);
            make_move(walk, m);
        }
        const Move best = uci_move(pos, c.table_line.front());
        EXPECT_EQ(read_pv(tt, pos, best).size(), c.expected) << c.fen;
    }
}

}  // namespace
}  // namespace kestrovane
