// Chess960 castling in the core: perft of every starting position against the published counts,
// the castling fields read (Shredder-FEN, X-FEN) and refused, the field written back in either
// form, castling with king or rook already on its destination, made and taken back, and standard
// chess read as Chess960.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fen.hpp"
#include "makemove.hpp"
#include "perft.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::expect_consistent;
using testing::expect_same_position;
using testing::reference_hash;

#if defined(__SANITIZE_ADDRESS__)
constexpr u32 START_DEPTH = 3;
#else
constexpr u32 START_DEPTH = 4;
#endif

Position parse960(std::string_view fen) {
    auto result = Position::from_fen(fen, Variant::Chess960);
    if (auto* error = std::get_if<FenError>(&result))
        throw std::runtime_error("FEN refused (" + error->reason + "): " + std::string(fen));
    return std::get<Position>(std::move(result));
}

std::string refusal(std::string_view fen, Variant variant) {
    auto result = Position::from_fen(fen, variant);
    const auto* error = std::get_if<FenError>(&result);
    return error ? error->reason : "";
}

std::vector<std::string> texts960(const Position& pos) {
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    std::vector<std::string> texts;
    for (const Move m : list)
        texts.push_back(move_to_uci(pos, m, Variant::Chess960));
    return texts;
}

struct Start {
    std::string id;
    std::string epd;
    std::vector<std::pair<u32, u64>> counts;
};

// The `.perft` format: `id N`, `epd FEN` and `perft DEPTH LEAVES` lines, a blank line between
// positions.
std::vector<Start> read_starts() {
    std::ifstream file(TEST_DATA_DIR "/chess960.perft");
    if (!file)
        throw std::runtime_error("cannot open " TEST_DATA_DIR "/chess960.perft");
    std::vector<Start> starts;
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream line(text);
        std::string tag;
        line >> tag;
        if (tag == "id") {
            starts.emplace_back();
            line >> starts.back().id;
        } else if (tag == "epd" && !starts.empty()) {
            std::getline(line >> std::ws, starts.back().epd);
        } else if (tag == "perft" && !starts.empty()) {
            u32 depth = 0;
            u64 leaves = 0;
            line >> depth >> leaves;
            starts.back().counts.emplace_back(depth, leaves);
        }
    }
    return starts;
}

TEST(Chess960Perft, EveryStartingPosition) {
    const std::vector<Start> starts = read_starts();
    ASSERT_EQ(starts.size(), 960u);
    for (const Start& start : starts) {
        SCOPED_TRACE("id " + start.id + ": " + start.epd);
        Position pos = parse960(start.epd);
        // The file writes Shredder-FEN; the writer gives the same four fields back.
        EXPECT_EQ(to_fen(pos, CastlingField::Shredder).rfind(start.epd + " ", 0), 0u);
        const Position before = pos;
        ASSERT_GE(start.counts.size(), START_DEPTH);
        EXPECT_EQ(perft(pos, START_DEPTH), start.counts[START_DEPTH - 1].second);
        expect_same_position(pos, before);
    }
}

struct RefusedField {
    const char* fen;
    const char* reason;
};

class Chess960Refused : public ::testing::TestWithParam<RefusedField> {};

TEST_P(Chess960Refused, NamesTheReason) {
    EXPECT_EQ(refusal(GetParam().fen, Variant::Chess960), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Chess960Refused,
    ::testing::Values(
        RefusedField{"r3k2r/8/8/8/8/8/8/R3K2R w KQkqX - 0 1", "bad castling"},
        RefusedField{"4k3/8/8/8/8/8/8/R3K2R w I - 0 1", "bad castling"},
        RefusedField{"4k3/8/8/8/8/8/8/R3K3 w K - 0 1",
                     "castling 'K' names no rook on the home rank"},
        RefusedField{"4k3/8/8/8/8/8/8/4K2R w Q - 0 1",
                     "castling 'Q' names no rook on the home rank"},
        RefusedField{"4k3/8/8/8/8/8/8/R3K2R w G - 0 1",
                     "castling 'G' names no rook on the home rank"},
        RefusedField{"4k3/8/8/8/8/8/8/R3K2R w E - 0 1",
                     "castling 'E' names no rook on the home rank"},
        RefusedField{"4k3/8/8/8/8/8/8/R3K2R w h - 0 1",
                     "castling 'h' names no rook on the home rank"},
        RefusedField{"4k3/8/8/8/8/8/4K3/R6R w A - 0 1",
                     "castling 'A' without a king on the home rank"},
        RefusedField{"4k3/8/8/8/8/8/8/R3K1RR w HG - 0 1",
                     "castling 'G' names a second rook on one side"},
        RefusedField{"4k3/8/8/8/8/8/8/R3K1RR w KG - 0 1",
                     "castling 'G' names a second rook on one side"}));

// Standard FEN keeps its own reading: file letters are refused, rights without their pieces
// dropped.
TEST(Chess960Fen, StandardReaderUnchanged) {
    EXPECT_EQ(refusal("4k3/8/8/8/8/8/8/R3K2R w HA - 0 1", Variant::Standard), "bad castling");
    EXPECT_EQ(refusal("4k3/8/8/8/8/8/8/R3K2R w A - 0 1", Variant::Standard), "bad castling");
    const Position dropped = testing::parse("4k3/8/8/8/8/8/8/R3K3 w KQ - 0 1");
    EXPECT_EQ(dropped.castling, WHITE_OOO);
}

struct Written {
    const char* fen;
    const char* x_fen;     // castling field in X-FEN
    const char* shredder;  // and in Shredder-FEN
};

class Chess960Written : public ::testing::TestWithParam<Written> {};

// Either form reads back to the same position, hash included.
TEST_P(Chess960Written, BothFormsReadBack) {
    const Position pos = parse960(GetParam().fen);
    for (const auto& [form, field] : {std::pair{CastlingField::XFen, GetParam().x_fen},
                                      std::pair{CastlingField::Shredder, GetParam().shredder}}) {
        const std::string text = to_fen(pos, form);
        std::istringstream fields(text);
        std::string board, side, castling;
        fields >> board >> side >> castling;
        EXPECT_EQ(castling, field) << text;
        const Position again = parse960(text);
        EXPECT_EQ(again.hash, pos.hash) << text;
        EXPECT_EQ(again.castling, pos.castling) << text;
        EXPECT_EQ(texts960(again), texts960(pos)) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Chess960Written,
    ::testing::Values(
        Written{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "KQkq", "HAha"},
        Written{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", "KQkq", "HAha"},
        Written{"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", "KQkq",
                "HFhf"},
        // An inner rook needs its file in X-FEN too: another rook stands beyond it.
        Written{"1r2k1r1/8/8/8/8/8/8/RR2K1RR w GBg - 0 1", "GBk", "GBg"},
        Written{"4k3/8/8/8/8/8/8/1R2K1RR w K - 0 1", "K", "H"},
        Written{"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "q", "a"},
        Written{"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "-", "-"}));

struct CastlingCase {
    const char* name;
    const char* fen;
    std::vector<std::string> castling;  // the castling moves generated, king takes rook
};

class Chess960Castling : public ::testing::TestWithParam<CastlingCase> {};

// Castling moves are the last ones generated, king side first.
TEST_P(Chess960Castling, GeneratedAsTheRulesSay) {
    const Position pos = parse960(GetParam().fen);
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    std::vector<std::string> castling;
    for (const Move m : list)
        if (m.is_castle())
            castling.push_back(move_to_uci(pos, m, Variant::Chess960));
    EXPECT_EQ(castling, GetParam().castling);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, Chess960Castling,
    ::testing::Values(
        CastlingCase{"KingOnDestination", "4k3/8/8/8/8/8/8/R5KR w HA - 0 1", {"g1h1", "g1a1"}},
        CastlingCase{"RookOnDestination", "4k3/8/8/8/8/8/8/3RK2R w HD - 0 1", {"e1h1", "e1d1"}},
        CastlingCase{"KingAndRookSwap", "4k3/8/8/8/8/8/8/5KR1 w G - 0 1", {"f1g1"}},
        CastlingCase{"KingOnBFile", "4k3/8/8/8/8/8/8/RK5R w HA - 0 1", {"b1h1", "b1a1"}},
        // The queen on a1 sees c1 once the rook has left b1.
        CastlingCase{"RookShieldsDestination", "4k3/8/8/8/8/8/8/qRK4R w HB - 0 1", {"c1h1"}},
        CastlingCase{"ThroughAttack", "4r1k1/8/8/8/8/8/8/RK5R w HA - 0 1", {"b1a1"}},
        CastlingCase{"DestinationAttacked", "4k1r1/8/8/8/8/8/8/1K5R w H - 0 1", {}},
        CastlingCase{"RookPathBlocked", "4k3/8/8/8/8/8/8/RN4KR w HA - 0 1", {"g1h1"}},
        CastlingCase{"KingPathBlocked", "4k3/8/8/8/8/8/8/R1K1B2R w HA - 0 1", {"c1a1"}},
        CastlingCase{"InCheck", "2r1k3/8/8/8/8/8/8/R1K4R w HA - 0 1", {}},
        CastlingCase{"BlackToo", "rk5r/8/8/8/8/8/8/4K3 b ha - 0 1", {"b8h8", "b8a8"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every castling move of these positions, and every reply, made and taken back: the pieces where
// the rules put them, the incremental hash and material equal to their computation from scratch,
// and the position back as it was.
TEST(Chess960Castling, MadeAndTakenBack) {
    const char* FENS[] = {
        "4k3/8/8/8/8/8/8/R5KR w HA - 0 1",   "4k3/8/8/8/8/8/8/3RK2R w HD - 0 1",
        "4k3/8/8/8/8/8/8/5KR1 w G - 0 1",    "4k3/8/8/8/8/8/8/RK5R w HA - 0 1",
        "rk5r/8/8/8/8/8/8/RK5R b HAha - 0 1", "1r4kr/8/8/8/8/8/8/1RK4R w HBhb - 0 1",
    };
    for (const char* fen : FENS) {
        Position pos = parse960(fen);
        const Position before = pos;
        MoveList list;
        generate_moves(pos, list, GenMode::All);
        for (const Move m : list) {
            if (!m.is_castle())
                continue;
            SCOPED_TRACE(std::string(fen) + " " + move_to_uci(pos, m, Variant::Chess960));
            const Color us = pos.side_to_move;
            make_move(pos, m);
            const bool king_side = m.flag() == MoveFlag::KingCastle;
            const int rank = us == Color::White ? 0 : 7;
            EXPECT_EQ(pos.board[idx(make_square(king_side ? 6 : 2, rank))],
                      make_piece(us, PieceKind::King));
            EXPECT_EQ(pos.board[idx(make_square(king_side ? 5 : 3, rank))],
                      make_piece(us, PieceKind::Rook));
            EXPECT_EQ(pos.castling & (us == Color::White ? 3 : 12), 0);
            expect_consistent(pos);
            EXPECT_EQ(pos.hash, reference_hash(pos));
            MoveList replies;
            generate_moves(pos, replies, GenMode::All);
            for (const Move reply : replies) {
                make_move(pos, reply);
                EXPECT_EQ(pos.hash, reference_hash(pos));
                unmake_move(pos);
            }
            unmake_move(pos);
            expect_same_position(pos, before);
        }
    }
}

// A rook captured on its start square ends that right, and only that one.
TEST(Chess960Castling, CapturedRookEndsItsRight) {
    Position pos = parse960("1r4k1/8/8/8/8/8/8/1R4KR b HBb - 0 1");
    make_move(pos, move_from_uci(pos, "b8b1", Variant::Chess960));
    EXPECT_EQ(pos.castling, WHITE_OO);
    EXPECT_EQ(pos.hash, reference_hash(pos));
}

// Standard positions read as Chess960 give the same moves in the same order; only castling is
// written differently, as the king taking its rook.
TEST(Chess960Notation, StandardChessInChess960Mode) {
    const char* FENS[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1",
    };
    for (const char* fen : FENS) {
        SCOPED_TRACE(fen);
        const Position standard = testing::parse(fen);
        const Position chess960 = parse960(fen);
        EXPECT_EQ(chess960.hash, standard.hash);
        MoveList a, b;
        generate_moves(standard, a, GenMode::All);
        generate_moves(chess960, b, GenMode::All);
        ASSERT_EQ(a.size(), b.size());
        for (u32 i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i], b[i]);
            std::string expected = move_to_uci(a[i]);
            if (a[i].is_castle())
                expected.replace(2, 1, 1, a[i].flag() == MoveFlag::KingCastle ? 'h' : 'a');
            EXPECT_EQ(move_to_uci(chess960, b[i], Variant::Chess960), expected);
            EXPECT_EQ(move_from_uci(chess960, expected, Variant::Chess960), b[i]);
        }
        Position x = parse960(fen), y = testing::parse(fen);
        EXPECT_EQ(perft(x, 3), perft(y, 3));
    }
}

// The two notations do not mix: each mode reads only its own castling text.
TEST(Chess960Notation, EachModeReadsItsOwnCastling) {
    const Position pos = parse960("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(move_from_uci(pos, "e1g1"), WHITE_KING_CASTLE);
    EXPECT_EQ(move_from_uci(pos, "e1h1"), NO_MOVE);
    EXPECT_EQ(move_from_uci(pos, "e1h1", Variant::Chess960), WHITE_KING_CASTLE);
    EXPECT_EQ(move_from_uci(pos, "e1g1", Variant::Chess960), NO_MOVE);
}

}  // namespace
}  // namespace kestrovane
