// Making and taking back moves and null moves: the special moves field by field, and long random
// games in which the incremental state is checked against a from-scratch computation at every
// step and every unmake restores the earlier position exactly.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "makemove.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::expect_consistent;
using testing::expect_same_position;
using testing::parse;
using testing::reference_hash;

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

Move legal(const Position& pos, const char* uci) {
    const Move m = move_from_uci(pos, uci);
    if (m == NO_MOVE)
        throw std::runtime_error(std::string("not legal here: ") + uci);
    return m;
}

u64 pk(Color c, PieceKind k, Square s) { return piece_key(c, k, s); }

constexpr Color W = Color::White, B = Color::Black;
constexpr PieceKind PAWN = PieceKind::Pawn, ROOK = PieceKind::Rook, KING = PieceKind::King;

TEST(MakeMoveTest, DoublePushesSetAndClearEnPassant) {
    Position pos = parse(START_FEN);
    const u64 start = pos.hash;
    const Move e2e4 = legal(pos, "e2e4");
    EXPECT_EQ(e2e4, Move(Square::E2, Square::E4, MoveFlag::DoublePush));
    make_move(pos, e2e4);
    EXPECT_EQ(idx(pos.ep_square), idx(Square::E3));
    EXPECT_EQ(pos.halfmove_clock, 0);
    EXPECT_EQ(pos.fullmove_number, 1);
    EXPECT_EQ(pos.side_to_move, B);
    const u64 after_e4 =
        start ^ pk(W, PAWN, Square::E2) ^ pk(W, PAWN, Square::E4) ^ ep_file_key(4) ^ side_key();
    EXPECT_EQ(pos.hash, after_e4);
    // The same position read from FEN, with and without its en-passant square.
    EXPECT_EQ(parse("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1").hash, pos.hash);
    EXPECT_EQ(parse("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").hash,
              pos.hash ^ ep_file_key(4));

    make_move(pos, legal(pos, "e7e5"));
    EXPECT_EQ(idx(pos.ep_square), idx(Square::E6));
    EXPECT_EQ(pos.fullmove_number, 2);
    EXPECT_EQ(pos.hash, after_e4 ^ ep_file_key(4) ^ pk(B, PAWN, Square::E7) ^
                            pk(B, PAWN, Square::E5) ^ ep_file_key(4) ^ side_key());

    make_move(pos, legal(pos, "g1f3"));
    EXPECT_EQ(idx(pos.ep_square), idx(Square::NONE));
    EXPECT_EQ(pos.halfmove_clock, 1);
    make_move(pos, legal(pos, "b8c6"));
    EXPECT_EQ(pos.halfmove_clock, 2);
    make_move(pos, legal(pos, "f3e5"));  // a capture resets the clock
    EXPECT_EQ(pos.halfmove_clock, 0);
    EXPECT_EQ(pos.undo_stack.back().captured, idx(PAWN));
    make_move(pos, legal(pos, "g8f6"));
    make_move(pos, legal(pos, "d2d3"));  // so does a pawn move
    EXPECT_EQ(pos.halfmove_clock, 0);
}

TEST(MakeMoveTest, CastlingMovesKingAndRookAndSwapsTheRightsKey) {
    Position pos = parse("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const Position before = pos;
    ASSERT_EQ(legal(pos, "e1g1"), WHITE_KING_CASTLE);
    make_move(pos, WHITE_KING_CASTLE);
    EXPECT_EQ(pos.board[idx(Square::G1)], make_piece(W, KING));
    EXPECT_EQ(pos.board[idx(Square::F1)], make_piece(W, ROOK));
    EXPECT_EQ(pos.board[idx(Square::E1)], NO_PIECE);
    EXPECT_EQ(pos.board[idx(Square::H1)], NO_PIECE);
    EXPECT_EQ(pos.castling, 12);
    EXPECT_EQ(pos.halfmove_clock, 1);
    EXPECT_EQ(pos.undo_stack.back().captured, NO_CAPTURE);
    EXPECT_EQ(pos.hash, before.hash ^ castling_key(15) ^ castling_key(12) ^
                            pk(W, KING, Square::E1) ^ pk(W, KING, Square::G1) ^
                            pk(W, ROOK, Square::H1) ^ pk(W, ROOK, Square::F1) ^ side_key());
    expect_consistent(pos);

    ASSERT_EQ(legal(pos, "e8c8"), BLACK_QUEEN_CASTLE);
    make_move(pos, BLACK_QUEEN_CASTLE);
    EXPECT_EQ(pos.board[idx(Square::C8)], make_piece(B, KING));
    EXPECT_EQ(pos.board[idx(Square::D8)], make_piece(B, ROOK));
    EXPECT_EQ(pos.board[idx(Square::A8)], NO_PIECE);
    EXPECT_EQ(pos.castling, 0);
    EXPECT_EQ(pos.hash, reference_hash(pos));

    unmake_move(pos);
    unmake_move(pos);
    expect_same_position(pos, before);
}

struct RightsCase {
    const char* fen;
    const char* move;
    CastlingRights rights_after;
};

// Rights fall when the king or a rook leaves home and when anything lands on a rook's corner.
const RightsCase RIGHTS_CASES[] = {
    {"r3k2r/8/8/8/8/8/1B6/R3K2R w KQkq - 0 1", "b2h8", 11},  // rook captured on h8
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", 10},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", 5},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", 12},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "h8h7", 11},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "a8a1", 5},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1g1", 14},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1b1", 13},
};

TEST(MakeMoveTest, CastlingRightsMasks) {
    for (const RightsCase& c : RIGHTS_CASES) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        Position pos = parse(c.fen);
        const Position before = pos;
        make_move(pos, legal(pos, c.move));
        EXPECT_EQ(pos.castling, c.rights_after);
        EXPECT_EQ(pos.hash, reference_hash(pos));
        unmake_move(pos);
        expect_same_position(pos, before);
    }
}

TEST(MakeMoveTest, PromotionCaptureAndItsUnmake) {
    Position pos = parse("r3k3/1P6/8/8/8/8/8/4K3 w q - 7 30");
    const Position before = pos;
    const Move m = legal(pos, "b7a8q");
    EXPECT_EQ(m, Move(Square::B7, Square::A8, MoveFlag::PromoCaptureQueen));
    make_move(pos, m);
    EXPECT_EQ(pos.board[idx(Square::A8)], make_piece(W, PieceKind::Queen));
    EXPECT_EQ(pos.board[idx(Square::B7)], NO_PIECE);
    EXPECT_EQ(pos.pieces[idx(PAWN)], 0u);
    EXPECT_EQ(pos.pieces[idx(ROOK)], 0u);
    EXPECT_EQ(pos.castling, 0);
    EXPECT_EQ(pos.halfmove_clock, 0);
    EXPECT_EQ(pos.undo_stack.back().captured, idx(ROOK));
    EXPECT_EQ(pos.hash, reference_hash(pos));
    expect_consistent(pos);
    unmake_move(pos);
    EXPECT_EQ(pos.board[idx(Square::B7)], make_piece(W, PAWN));
    EXPECT_EQ(pos.board[idx(Square::A8)], make_piece(B, ROOK));
    expect_same_position(pos, before);

    // Every promotion piece of a plain push.
    for (const char* text : {"b7b8q", "b7b8r", "b7b8b", "b7b8n"}) {
        const Move push = legal(pos, text);
        make_move(pos, push);
        EXPECT_EQ(pos.board[idx(Square::B8)], make_piece(W, push.promotion_piece())) << text;
        EXPECT_EQ(pos.undo_stack.back().captured, NO_CAPTURE);
        EXPECT_EQ(pos.hash, reference_hash(pos)) << text;
        unmake_move(pos);
        expect_same_position(pos, before);
    }
}

TEST(MakeMoveTest, EnPassantRemovesThePassedPawnAndUnmakeRestoresIt) {
    Position pos = parse("4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1");
    make_move(pos, legal(pos, "d7d5"));
    const Position before = pos;
    const Move ep = legal(pos, "e5d6");
    EXPECT_EQ(ep, Move(Square::E5, Square::D6, MoveFlag::EnPassant));
    make_move(pos, ep);
    EXPECT_EQ(pos.board[idx(Square::D5)], NO_PIECE);
    EXPECT_EQ(pos.board[idx(Square::E5)], NO_PIECE);
    EXPECT_EQ(pos.board[idx(Square::D6)], make_piece(W, PAWN));
    EXPECT_EQ(pos.undo_stack.back().captured, idx(PAWN));
    EXPECT_EQ(idx(pos.ep_square), idx(Square::NONE));
    EXPECT_EQ(pos.hash, reference_hash(pos));
    expect_consistent(pos);
    unmake_move(pos);
    EXPECT_EQ(pos.board[idx(Square::D5)], make_piece(B, PAWN));
    expect_same_position(pos, before);
}

TEST(MakeMoveTest, NullMoveDropsEnPassantAndUnmakeRestoresIt) {
    Position pos = parse("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 3 9");
    const Position before = pos;
    make_null_move(pos);
    EXPECT_EQ(pos.side_to_move, W);
    EXPECT_EQ(idx(pos.ep_square), idx(Square::NONE));
    EXPECT_EQ(pos.halfmove_clock, 4);
    EXPECT_EQ(pos.fullmove_number, 9);
    EXPECT_EQ(pos.castling, 15);
    EXPECT_EQ(pos.hash, before.hash ^ ep_file_key(4) ^ side_key());
    ASSERT_EQ(pos.undo_stack.size(), 1u);
    EXPECT_EQ(pos.undo_stack.back().move, NO_MOVE);
    EXPECT_EQ(pos.undo_stack.back().captured, NO_CAPTURE);
    EXPECT_EQ(pos.undo_stack.back().hash, before.hash);
    unmake_null_move(pos);
    expect_same_position(pos, before);
}

TEST(MakeMoveTest, BrokenPreconditionsAreInternalErrors) {
    Position pos = parse(START_FEN);
    const auto text_of = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const InternalError& e) {
            return e.text;
        }
        return "no error";
    };
    EXPECT_EQ(text_of([&] { unmake_move(pos); }), "unmake with empty history");
    EXPECT_EQ(text_of([&] { make_move(pos, Move(Square::E4, Square::E5, MoveFlag::Quiet)); }),
              "move from empty square");
    EXPECT_EQ(text_of([&] { unmake_null_move(pos); }), text_of([] { fail_missing(); }));
    expect_same_position(pos, parse(START_FEN));
}

// Positions that reach castling, en passant, promotions and underpromotions quickly.
const char* const GAME_STARTS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1",
};

// What a move must do to the fields it touches, computed from the position before it.
void expect_move_effects(const Position& before, const Position& after, Move m) {
    const Piece moving = before.board[idx(m.from())];
    const bool pawn_or_capture = kind_of(moving) == PAWN || m.is_capture();
    const u16 clock = pawn_or_capture ? 0 : static_cast<u16>(before.halfmove_clock + 1);
    EXPECT_EQ(after.halfmove_clock, clock);
    EXPECT_EQ(after.fullmove_number, before.fullmove_number + (before.side_to_move == B ? 1 : 0));
    EXPECT_EQ(after.side_to_move, ~before.side_to_move);
    if (m.flag() == MoveFlag::DoublePush)
        EXPECT_EQ(idx(after.ep_square), (idx(m.from()) + idx(m.to())) / 2);
    else
        EXPECT_EQ(idx(after.ep_square), idx(Square::NONE));
    const UndoRecord& record = after.undo_stack.back();
    EXPECT_EQ(record.move, m);
    EXPECT_EQ(record.hash, before.hash);
    const Piece target = before.board[idx(m.to())];
    const u8 captured = m.flag() == MoveFlag::EnPassant ? idx(PAWN)
                        : target != NO_PIECE           ? idx(kind_of(target))
                                                       : NO_CAPTURE;
    EXPECT_EQ(record.captured, captured);
    EXPECT_EQ(std::popcount(after.occupied()),
              std::popcount(before.occupied()) - (captured != NO_CAPTURE ? 1 : 0));
}

TEST(MakeMoveTest, RandomGamesKeepEveryFieldConsistent) {
    std::mt19937_64 rng(7);
    constexpr int GAMES = 300, MAX_PLIES = 300;
    int plies = 0, null_moves = 0;
    for (int game = 0; game < GAMES; ++game) {
        Position pos = parse(GAME_STARTS[game % std::size(GAME_STARTS)]);
        // history[i] is the position before the i-th make; each unmake must give it back.
        std::vector<Position> history;
        std::vector<bool> was_null;
        for (int ply = 0; ply < MAX_PLIES; ++ply) {
            MoveList list;
            generate_moves(pos, list, GenMode::All);
            if (list.empty())
                break;
            history.push_back(pos);
            if (!in_check(pos) && rng() % 10 == 0) {
                make_null_move(pos);
                was_null.push_back(true);
                ++null_moves;
            } else {
                const Move m = list[static_cast<u32>(rng() % list.size())];
                const u64 predicted = hash_after(pos, m);
                make_move(pos, m);
                was_null.push_back(false);
                expect_move_effects(history.back(), pos, m);
                // The prefetch hash is exact for every move but castling, promotions, en passant.
                if (!m.is_castle() && !m.is_promotion() && m.flag() != MoveFlag::EnPassant) {
                    ASSERT_EQ(predicted, pos.hash) << "game " << game << " ply " << ply;
                }
            }
            ++plies;
            ASSERT_EQ(pos.undo_stack.size(), history.size());
            ASSERT_EQ(pos.hash, compute_hash(pos)) << "game " << game << " ply " << ply;
            ASSERT_EQ(pos.hash, reference_hash(pos)) << "game " << game << " ply " << ply;
            expect_consistent(pos);
            ASSERT_FALSE(::testing::Test::HasFailure()) << "game " << game << " ply " << ply;
            // Occasionally take a few plies back at once and play on from there.
            if (rng() % 16 == 0) {
                for (int k = static_cast<int>(rng() % 4); k > 0 && !history.empty(); --k) {
                    was_null.back() ? unmake_null_move(pos) : unmake_move(pos);
                    expect_same_position(pos, history.back());
                    history.pop_back();
                    was_null.pop_back();
                }
            }
        }
        while (!history.empty()) {
            was_null.back() ? unmake_null_move(pos) : unmake_move(pos);
            expect_same_position(pos, history.back());
            ASSERT_FALSE(::testing::Test::HasFailure()) << "game " << game;
            history.pop_back();
            was_null.pop_back();
        }
        expect_same_position(pos, parse(GAME_STARTS[game % std::size(GAME_STARTS)]));
    }
    // The walk must really have covered long games and null moves.
    EXPECT_GT(plies, GAMES * 50);
    EXPECT_GT(null_moves, GAMES);
}

}  // namespace
}  // namespace kestrovane
