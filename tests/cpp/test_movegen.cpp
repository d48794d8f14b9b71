// Legal move generation: the exact output order in both modes, checks, pins, en passant and
// castling rules, the capture subset over random positions, UCI matching and the list capacity.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "makemove.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::generated;
using testing::parse;
using Texts = std::vector<std::string>;

struct OrderCase {
    const char* what;
    const char* fen;
    GenMode mode;
    const char* from;  // only the moves whose text starts with this; "" for all
    Texts expected;
};

const OrderCase ORDER_CASES[] = {
    {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", GenMode::All, "",
     {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
      "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}},
    {"start position, captures", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     GenMode::Captures, "", {}},
    {"promotions then promotion captures", "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", GenMode::All, "b7",
     {"b7b8q", "b7b8r", "b7b8b", "b7b8n", "b7a8q", "b7a8r", "b7a8b", "b7a8n"}},
    {"promotions, captures mode", "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", GenMode::Captures, "",
     {"b7b8q", "b7b8r", "b7b8b", "b7b8n", "b7a8q", "b7a8r", "b7a8b", "b7a8n"}},
    {"double check: king steps only", "4r2k/8/8/8/Rb6/8/8/4K3 w - - 0 1", GenMode::All, "",
     {"e1d1", "e1f1", "e1f2"}},
    {"pinned knight", "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", GenMode::All, "e2", {}},
    {"bishop pinned on its diagonal", "4k3/8/8/8/7b/8/5B2/4K3 w - - 0 1", GenMode::All, "f2",
     {"f2g3", "f2h4"}},
    {"rook pinned on a diagonal", "4k3/8/8/8/7b/8/5R2/4K3 w - - 0 1", GenMode::All, "f2", {}},
    {"rook pinned on its file", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", GenMode::All, "e2",
     {"e2e3", "e2e4", "e2e5", "e2e6", "e2e7"}},
    {"pinned pawn takes its pinner", "4k3/8/8/8/8/2b5/3P4/4K3 w - - 0 1",
     GenMode::All, "d2", {"d2c3"}},
    {"pinned pawn pushes along the pin", "4k3/4r3/8/8/8/8/4P3/4K3 w - - 0 1", GenMode::All, "e2",
     {"e2e3", "e2e4"}},
    {"en passant exposing the king on the rank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1",
     GenMode::All, "b5", {"b5b6"}},
    {"en passant without the rank pin", "8/8/8/KPp5/8/8/8/7k w - c6 0 1", GenMode::All, "b5",
     {"b5b6", "b5c6"}},
    {"en passant pinned through the captured pawn", "4k3/5b2/8/3pP3/8/8/K7/8 w - d6 0 1",
     GenMode::All, "e5", {"e5e6"}},
    {"en passant takes the checking pawn", "8/8/8/3pP3/4K3/8/8/7k w - d6 0 1", GenMode::All, "",
     {"e4d3", "e4e3", "e4f3", "e4d4", "e4f4", "e4d5", "e4f5", "e5d6"}},
    {"no en passant under a knight check", "4k3/8/8/3pP3/8/3n4/8/4K3 w - d6 0 1",
     GenMode::All, "e5", {}},
    {"no en passant under another pawn's check", "4k3/8/8/3pP3/5p2/4K3/8/8 w - d6 0 1",
     GenMode::All, "e5", {}},
    {"en passant, captures mode", "8/8/8/3pP3/4K3/8/8/7k w - d6 0 1", GenMode::Captures, "",
     {"e4d5", "e5d6"}},
    {"castling after everything else", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", GenMode::All, "",
     {"e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "a1b1", "a1c1", "a1d1", "a1a2", "a1a3",
      "a1a4", "a1a5", "a1a6", "a1a7", "a1a8", "h1f1", "h1g1", "h1h2", "h1h3", "h1h4",
      "h1h5", "h1h6", "h1h7", "h1h8", "e1g1", "e1c1"}},
    {"castling, captures mode", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
     GenMode::Captures, "", {"a1a8", "h1h8"}},
    {"no castling in check", "4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1", GenMode::All, "e1",
     {"e1d1", "e1f1", "e1d2", "e1f2"}},
    {"no castling through an attacked square", "5rk1/8/8/8/8/8/8/R3K2R w KQ - 0 1",
     GenMode::All, "e1", {"e1d1", "e1d2", "e1e2", "e1c1"}},
    {"no castling into an attacked square", "6r1/5k2/8/8/8/8/8/R3K2R w KQ - 0 1",
     GenMode::All, "e1", {"e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "e1c1"}},
    {"no queen-side castling over an attacked d1", "3r2k1/8/8/8/8/8/8/R3K2R w KQ - 0 1",
     GenMode::All, "e1", {"e1f1", "e1e2", "e1f2", "e1g1"}},
    {"queen-side castling with b1 attacked", "1r4k1/8/8/8/8/8/8/R3K2R w KQ - 0 1",
     GenMode::All, "e1", {"e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "e1g1", "e1c1"}},
    {"no castling over a piece", "4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", GenMode::All, "e1",
     {"e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "e1g1"}},
    {"castling only with its right", "r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", GenMode::All, "e1",
     {"e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "e1g1"}},
    {"Black castling", "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", GenMode::All, "e8",
     {"e8d7", "e8e7", "e8f7", "e8d8", "e8f8", "e8g8", "e8c8"}},
    {"king does not step back along the check", "4k3/8/8/8/8/8/8/Rr2K2R w KQ - 0 1",
     GenMode::All, "", {"e1d2", "e1e2", "e1f2", "a1b1"}},
    {"king does not step back along the check, captures mode", "4k3/8/8/8/8/8/8/Rr2K2R w KQ - 0 1",
     GenMode::Captures, "", {"a1b1"}},
};

TEST(MoveGenTest, OrderCases) {
    for (const OrderCase& c : ORDER_CASES) {
        SCOPED_TRACE(c.what);
        Texts got;
        for (const std::string& text : generated(parse(c.fen), c.mode))
            if (text.starts_with(c.from))
                got.push_back(text);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(MoveGenTest, FlagsOfSpecialMoves) {
    MoveList list;
    generate_moves(parse("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1"), list, GenMode::All);
    const auto find = [&](const char* text) {
        for (const Move m : list)
            if (move_to_uci(m) == text)
                return m;
        return NO_MOVE;
    };
    EXPECT_EQ(find("b7b8q").flag(), MoveFlag::PromoQueen);
    EXPECT_EQ(find("b7b8n").flag(), MoveFlag::PromoKnight);
    EXPECT_EQ(find("b7a8q").flag(), MoveFlag::PromoCaptureQueen);
    EXPECT_EQ(find("b7a8b").flag(), MoveFlag::PromoCaptureBishop);
    EXPECT_EQ(find("a1a8").flag(), MoveFlag::Capture);
    EXPECT_EQ(find("a1a7").flag(), MoveFlag::Quiet);
    EXPECT_EQ(find("e1g1"), WHITE_KING_CASTLE);
    EXPECT_EQ(find("e1c1"), WHITE_QUEEN_CASTLE);
}

struct UciCase {
    const char* fen;
    const char* text;
    Move expected;
};

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const PROMOTION = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1";
const char* const CASTLING = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

const UciCase UCI_CASES[] = {
    {START, "e2e4", Move(Square::E2, Square::E4, MoveFlag::DoublePush)},
    {START, "g1f3", Move(Square::G1, Square::F3, MoveFlag::Quiet)},
    {START, "E2E4", NO_MOVE},
    {START, "e2e4 ", NO_MOVE},
    {START, " e2e4", NO_MOVE},
    {START, "e2e4q", NO_MOVE},
    {START, "e2e5", NO_MOVE},
    {START, "e2", NO_MOVE},
    {START, "", NO_MOVE},
    {PROMOTION, "e7e8q", Move(Square::E7, Square::E8, MoveFlag::PromoQueen)},
    {PROMOTION, "e7e8r", Move(Square::E7, Square::E8, MoveFlag::PromoRook)},
    {PROMOTION, "e7e8b", Move(Square::E7, Square::E8, MoveFlag::PromoBishop)},
    {PROMOTION, "e7e8n", Move(Square::E7, Square::E8, MoveFlag::PromoKnight)},
    {PROMOTION, "e7e8", NO_MOVE},
    {PROMOTION, "e7e8Q", NO_MOVE},
    {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8n",
     Move(Square::B7, Square::A8, MoveFlag::PromoCaptureKnight)},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6",
     Move(Square::E5, Square::D6, MoveFlag::EnPassant)},
    {CASTLING, "e1g1", WHITE_KING_CASTLE},
    {CASTLING, "e1c1", WHITE_QUEEN_CASTLE},
    {CASTLING, "e1h1", NO_MOVE},
    {CASTLING, "e1a1", NO_MOVE},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", BLACK_QUEEN_CASTLE},
};

TEST(MoveGenTest, MoveFromUciMatchesExactly) {
    for (const UciCase& c : UCI_CASES)
        EXPECT_EQ(move_from_uci(parse(c.fen), c.text).raw, c.expected.raw)
            << c.fen << " \"" << c.text << "\"";
}

// In captures mode the generator emits exactly the captures and promotions of the full list,
// in the same order, whenever the side to move is not in check. The counting mode counts the
// full list, and the checkers the generator is handed agree with the check test.
TEST(MoveGenTest, CapturesModeIsTheCaptureSubsetOnRandomPositions) {
    std::mt19937_64 rng(11);
    const char* const starts[] = {
        START,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    };
    int checked = 0;
    for (int game = 0; game < 60; ++game) {
        Position pos = parse(starts[game % std::size(starts)]);
        for (int ply = 0; ply < 150; ++ply) {
            MoveList all, captures;
            generate_moves(pos, all, GenMode::All);
            generate_moves(pos, captures, GenMode::Captures);
            ASSERT_EQ(count_moves(pos), all.size()) << "game " << game << " ply " << ply;
            ASSERT_EQ(checkers_of(pos) != 0, in_check(pos)) << "game " << game << " ply " << ply;
            if (!in_check(pos)) {
                std::vector<Move> expected;
                for (const Move m : all)
                    if (m.is_capture() || m.is_promotion())
                        expected.push_back(m);
                ASSERT_EQ(std::vector<Move>(captures.begin(), captures.end()), expected)
                    << "game " << game << " ply " << ply;
                ++checked;
            }
            if (all.empty())
                break;
            make_move(pos, all[static_cast<u32>(rng() % all.size())]);
        }
    }
    EXPECT_GT(checked, 3000);
}

TEST(MoveGenTest, MoveListHoldsExactly256Moves) {
    MoveList list;
    for (u32 i = 0; i < MoveList::CAPACITY; ++i)
        list.push(Move(static_cast<u16>(i + 1)));
    EXPECT_EQ(list.size(), 256u);
    EXPECT_EQ(list[255].raw, 256);
    EXPECT_THROW(list.push(Move(1)), InternalError);
    EXPECT_EQ(list.size(), 256u);
}

}  // namespace
}  // namespace kestrovane
