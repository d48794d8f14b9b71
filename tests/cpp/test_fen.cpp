// FEN set-up: every refusal reason and its order, the lenient fields, the set-up checks that keep
// unplayable positions out, the normalised fields and the hash that follows them; the writer, whose
// text reads back to the same position; and in_check.
#include <gtest/gtest.h>

#include <string>

#include "fen.hpp"
#include "mirror.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::parse;
using testing::reference_hash;

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
constexpr const char* KINGS = "4k3/8/8/8/8/8/8/4K3";

struct FenCase {
    std::string fen;
    std::string reason;  // empty when the text is accepted
    // Expected fields of an accepted text; `board` is the placement in plain eight-rank form.
    std::string board;
    Color side = Color::White;
    CastlingRights castling = 0;
    Square ep = Square::NONE;
    u16 halfmove = 0;
    u16 fullmove = 1;
};

FenCase refused(std::string fen, std::string reason) {
    return {std::move(fen), std::move(reason), "", Color::White, 0, Square::NONE, 0, 1};
}

FenCase accepted(std::string fen, std::string board, Color side, CastlingRights castling,
                 Square ep = Square::NONE, u16 halfmove = 0, u16 fullmove = 1) {
    return {std::move(fen), "", std::move(board), side, castling, ep, halfmove, fullmove};
}

std::string with(const char* board, const char* rest) { return std::string(board) + rest; }

constexpr Color W = Color::White, B = Color::Black;

const FenCase FEN_CASES[] = {
    // Nothing to read.
    refused("", "empty fen"),
    refused("   ", "empty fen"),
    refused("\t\u00A0\u3000\n", "empty fen"),
    // The board field, read left to right.
    refused("rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", "fen board overflow"),
    refused("8/8/8/8/8/8/8/8/K w - -", "fen board overflow"),
    refused("4k3/8/8/8/9p/8/8/4K3 w - -", "fen board overflow"),
    refused("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq -", "bad piece 'X'"),
    refused("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN\u00C9 w KQkq -", "bad piece '\u00C9'"),
    refused("4k3/8/8/8/8/8/8/0K6 w - -", "bad piece '0'"),
    refused("4k3/pppppppppx/8/8/8/8/8/4K3 w - -", "fen board overflow"),
    refused("4k3/ppppppppx/8/8/8/8/8/4K3 w - -", "bad piece 'x'"),
    refused("4k3/pppxppppp/8/8/8/8/8/4K3 w - -", "bad piece 'x'"),
    refused("4k3/8/8/8/8/8/8/4K2x W A e", "bad piece 'x'"),
    // Side to move.
    refused(KINGS, "bad side to move"),
    refused(with(KINGS, " W - -"), "bad side to move"),
    refused(with(KINGS, " white - -"), "bad side to move"),
    refused(with(KINGS, " x A e"), "bad side to move"),
    refused("8/8/8/8/8/8/8/8", "bad side to move"),
    // Castling.
    refused(with(START, " w KQkqX -"), "bad castling"),
    refused(with(KINGS, " w A -"), "bad castling"),
    refused(with(KINGS, " w A e"), "bad castling"),
    // En passant: "-" or a square of the board.
    refused(with(KINGS, " w - e"), "bad ep"),
    refused(with(KINGS, " w - e3x"), "bad ep"),
    refused(with(KINGS, " w - e9"), "bad ep"),
    refused(with(KINGS, " w - e0"), "bad ep"),
    refused(with(KINGS, " w - i3"), "bad ep"),
    refused(with(KINGS, " w - E3"), "bad ep"),
    refused(with(KINGS, " w - --"), "bad ep"),
    refused(with(KINGS, " w - \u00E9"), "bad ep"),  // one character, two bytes
    refused("8/8/8/8/8/8/8/8 w - i9", "bad ep"),
    // One king a side.
    refused("8/8/8/8/8/8/8/8 w - -", "bad king count"),
    refused("4k3/8/8/8/8/8/8/8 w - -", "bad king count"),
    refused("8/8/8/8/8/8/8/4K3 b - -", "bad king count"),
    refused("4k3/8/8/8/8/8/8/3KK3 w - -", "bad king count"),
    refused("3kk3/8/8/8/8/8/8/4K3 b - -", "bad king count"),
    refused("4k3/8/8/8/8/8/8/4R3 w - -", "bad king count"),
    refused("4k3/8/8/8/8/P7/PPPPPPPP/8 w - -", "bad king count"),
    // The side not to move must not be in check.
    refused("4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", "opponent in check"),
    refused("4k3/3P4/8/8/8/8/8/4K3 w - -", "opponent in check"),
    refused("4k3/8/8/8/8/8/2n5/4K3 b - -", "opponent in check"),
    refused("8/8/8/3kK3/8/8/8/8 w - -", "opponent in check"),
    refused("7k/8/8/8/8/8/8/B3K3 w - -", "opponent in check"),
    refused("4k3/3P4/8/8/8/P7/PPPPPPPP/4K3 w - -", "opponent in check"),
    // Material that no game reaches.
    refused("4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - -", "impossible material"),
    refused("nnnk4/pppppppp/8/8/8/8/8/4K3 w - -", "impossible material"),
    refused("4k3/8/8/8/8/8/PPPPPPPP/BBB1K3 w - -", "impossible material"),
    refused("4k3/8/8/8/8/8/PPPPPPP1/QQQ1K3 w - -", "impossible material"),
    refused("QQQQQQnk/Q5pp/Q6Q/Q6Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - 0 1", "impossible material"),

    // Ordinary and minimal texts.
    accepted(with(START, " w KQkq - 0 1"), START, W, 15),
    accepted(with(START, " w"), START, W, 0),
    accepted(with(START, " b"), START, B, 0),
    // Lenient board fields.
    accepted("9/8/8/8/8/8/8/k6K w - -", "8/8/8/8/8/8/8/k6K", W, 0),
    accepted("k/8/8/8/8/8/8/K w - -", "k7/8/8/8/8/8/8/K7", W, 0),
    accepted("4k/K w", "4k3/K7/8/8/8/8/8/8", W, 0),
    accepted("4k3/8/8/8/8/8/8/4K3/ w - -", KINGS, W, 0),
    accepted("4k3/8/8/8/8/8/8/4K3///8 w - -", KINGS, W, 0),
    accepted("4k3/8/99/8/8/8/8/4K3 w - -", KINGS, W, 0),
    // Castling characters; rights without their king and rook at home are dropped.
    accepted(with(START, " w qkQK -"), START, W, 15),
    accepted("r3k2r/8/8/8/8/8/8/R3K2R w K-q -", "r3k2r/8/8/8/8/8/8/R3K2R", W, 9),
    accepted("r3k2r/8/8/8/8/8/8/R3K2R b - -", "r3k2r/8/8/8/8/8/8/R3K2R", B, 0),
    accepted("4k3/8/8/8/8/8/8/4K2R w KK -", "4k3/8/8/8/8/8/8/4K2R", W, 1),
    accepted(with(KINGS, " w KQkq -"), KINGS, W, 0),
    accepted("r3k3/8/8/8/8/8/8/4K2R w KQkq -", "r3k3/8/8/8/8/8/8/4K2R", W, 9),
    accepted("r3k2r/8/8/8/8/8/8/r3K2R w KQkq -", "r3k2r/8/8/8/8/8/8/r3K2R", W, 13),
    accepted("r4k1r/8/8/8/8/8/8/R3K2R w KQkq -", "r4k1r/8/8/8/8/8/8/R3K2R", W, 3),
    accepted("4k3/8/8/8/8/8/8/4K2Q w K -", "4k3/8/8/8/8/8/8/4K2Q", W, 0),
    // En passant: kept when a double push could have left it, capture possible or not.
    accepted("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3", B, 0, Square::E3),
    accepted("4k3/8/8/8/3pP3/8/8/4K3 b - e3", "4k3/8/8/8/3pP3/8/8/4K3", B, 0, Square::E3),
    accepted("4k3/8/8/3p4/8/8/8/4K3 w - d6", "4k3/8/8/3p4/8/8/8/4K3", W, 0, Square::D6),
    accepted("4k3/8/8/8/P7/8/8/4K3 b - a3", "4k3/8/8/8/P7/8/8/4K3", B, 0, Square::A3),
    accepted("4k3/8/8/8/4P3/8/8/4K3 w - e3", "4k3/8/8/8/4P3/8/8/4K3", W, 0),
    accepted("4k3/8/8/3p4/8/8/8/4K3 b - d6", "4k3/8/8/3p4/8/8/8/4K3", B, 0),
    accepted(with(KINGS, " b - e3"), KINGS, B, 0),
    accepted("4k3/8/8/8/4p3/8/8/4K3 b - e3", "4k3/8/8/8/4p3/8/8/4K3", B, 0),
    accepted("4k3/8/8/8/4N3/8/8/4K3 b - e3", "4k3/8/8/8/4N3/8/8/4K3", B, 0),
    accepted("4k3/8/8/8/4P3/4N3/8/4K3 b - e3", "4k3/8/8/8/4P3/4N3/8/4K3", B, 0),
    accepted("4k3/8/8/8/4P3/8/4N3/4K3 b - e3", "4k3/8/8/8/4P3/8/4N3/4K3", B, 0),
    // Clocks never fail; anything but an optional '+' and digits up to 65535 is the default.
    accepted(with(KINGS, " w - - abc 5"), KINGS, W, 0, Square::NONE, 0, 5),
    accepted(with(KINGS, " w - - +7 +12"), KINGS, W, 0, Square::NONE, 7, 12),
    accepted(with(KINGS, " w - - 70000 -3"), KINGS, W, 0, Square::NONE, 0, 1),
    accepted(with(KINGS, " w - - 65535 65535"), KINGS, W, 0, Square::NONE, 65535, 65535),
    accepted(with(KINGS, " w - - 65536 0"), KINGS, W, 0, Square::NONE, 0, 0),
    accepted(with(KINGS, " w - - - +"), KINGS, W, 0, Square::NONE, 0, 1),
    accepted(with(KINGS, " w - - 007 1x"), KINGS, W, 0, Square::NONE, 7, 1),
    accepted(with(KINGS, " w - - ++3 -0"), KINGS, W, 0, Square::NONE, 0, 1),
    accepted(with(KINGS, " w - - 9"), KINGS, W, 0, Square::NONE, 9, 1),
    accepted(with(KINGS, " w - - 3 4 extra fields 9"), KINGS, W, 0, Square::NONE, 3, 4),
    // Any Unicode white space separates fields; leading and trailing runs are ignored.
    accepted("\t 4k3/8/8/8/8/8/8/4K3\u00A0b\u3000-\u2003-\u00855\u20287 \r\n", KINGS, B, 0,
             Square::NONE, 5, 7),
    accepted(with(KINGS, "\vw\f-\r-\n12\t34"), KINGS, W, 0, Square::NONE, 12, 34),
    // Set-up checks that must not refuse playable positions.
    accepted("7k/6p1/8/8/8/8/8/B3K3 w - -", "7k/6p1/8/8/8/8/8/B3K3", W, 0),
    accepted("4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", "4k3/8/8/8/8/8/8/4R1K1", B, 0),
    accepted("4k3/8/8/8/8/8/PPPPPPP1/BBB1K3 w - -", "4k3/8/8/8/8/8/PPPPPPP1/BBB1K3", W, 0),
    accepted("QQQQQQQQ/Q7/8/8/8/8/8/k6K b - -", "QQQQQQQQ/Q7/8/8/8/8/8/k6K", B, 0),
};

// The placement of a plain eight-rank board text, rank 8 first.
std::array<Piece, SQUARE_COUNT> expand(const std::string& board) {
    std::array<Piece, SQUARE_COUNT> squares;
    squares.fill(NO_PIECE);
    const std::string letters = "PNBRQKpnbrqk";
    int rank = 7, file = 0;
    for (const char c : board) {
        if (c == '/') {
            --rank;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            const auto i = static_cast<int>(letters.find(c));
            squares[rank * 8 + file++] = make_piece(Color(i / 6), PieceKind(i % 6));
        }
    }
    return squares;
}

TEST(FenTest, Cases) {
    for (const FenCase& c : FEN_CASES) {
        SCOPED_TRACE("fen \"" + c.fen + "\"");
        auto result = Position::from_fen(c.fen);
        if (!c.reason.empty()) {
            const auto* error = std::get_if<FenError>(&result);
            ASSERT_NE(error, nullptr) << "accepted";
            EXPECT_EQ(error->reason, c.reason);
            continue;
        }
        const auto* pos = std::get_if<Position>(&result);
        ASSERT_NE(pos, nullptr) << "refused: " << std::get<FenError>(result).reason;
        EXPECT_EQ(pos->board, expand(c.board));
        testing::expect_consistent(*pos);
        EXPECT_EQ(pos->side_to_move, c.side);
        EXPECT_EQ(pos->castling, c.castling);
        EXPECT_EQ(idx(pos->ep_square), idx(c.ep));
        EXPECT_EQ(pos->halfmove_clock, c.halfmove);
        EXPECT_EQ(pos->fullmove_number, c.fullmove);
        EXPECT_TRUE(pos->undo_stack.empty());
        EXPECT_GE(pos->undo_stack.capacity(), 64u);
        // The hash follows the normalised fields.
        EXPECT_EQ(pos->hash, reference_hash(*pos));
        EXPECT_EQ(compute_hash(*pos), pos->hash);
    }
}

TEST(FenTest, StartPositionHashIsTheXorOfItsKeys) {
    const Position pos = parse(with(START, " w KQkq - 0 1"));
    constexpr PieceKind BACK_RANK[8] = {PieceKind::Rook,   PieceKind::Knight, PieceKind::Bishop,
                                        PieceKind::Queen,  PieceKind::King,   PieceKind::Bishop,
                                        PieceKind::Knight, PieceKind::Rook};
    u64 expected = castling_key(15);
    for (int file = 0; file < 8; ++file) {
        expected ^= piece_key(Color::White, BACK_RANK[file], make_square(file, 0));
        expected ^= piece_key(Color::White, PieceKind::Pawn, make_square(file, 1));
        expected ^= piece_key(Color::Black, PieceKind::Pawn, make_square(file, 6));
        expected ^= piece_key(Color::Black, BACK_RANK[file], make_square(file, 7));
    }
    EXPECT_EQ(pos.hash, expected);
    // Rights 0 still hold their own key; Black to move adds the side key.
    EXPECT_EQ(parse(with(START, " w")).hash, expected ^ castling_key(15) ^ castling_key(0));
    EXPECT_EQ(parse(with(START, " b KQkq")).hash, expected ^ side_key());
    // An en-passant square adds the key of its file, and one that is dropped adds nothing.
    const u64 pushed = parse("4k3/8/8/8/4P3/8/8/4K3 b - -").hash;
    EXPECT_EQ(parse("4k3/8/8/8/4P3/8/8/4K3 b - e3").hash, pushed ^ ep_file_key(4));
    EXPECT_EQ(parse("4k3/8/8/8/4P3/4N3/8/4K3 b - e3").hash,
              parse("4k3/8/8/8/4P3/4N3/8/4K3 b - -").hash);
}

TEST(FenTest, WriterFieldsAsWritten) {
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
                            "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 12 40", "8/8/8/8/8/8/8/K6k b - - 0 1"})
        EXPECT_EQ(to_fen(parse(fen)), fen);
}

// Positions of random games, with castling rights lost along the way and en-passant squares.
TEST(FenTest, WrittenTextReadsBackToTheSamePosition) {
    for (const Position& pos : testing::random_game_positions(20, 120, 7)) {
        const std::string fen = to_fen(pos);
        const Position back = parse(fen);
        ASSERT_EQ(back.board, pos.board) << fen;
        ASSERT_EQ(back.hash, pos.hash) << fen;
        ASSERT_EQ(back.halfmove_clock, pos.halfmove_clock) << fen;
        ASSERT_EQ(back.fullmove_number, pos.fullmove_number) << fen;
        ASSERT_EQ(to_fen(back), fen);
    }
}

struct CheckCase {
    const char* fen;
    bool in_check;
};

const CheckCase CHECK_CASES[] = {
    {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", true},
    {"4k3/8/8/8/8/8/4P3/4R1K1 b - - 0 1", false},
    {"4r1k1/8/8/8/8/8/8/4K3 w - -", true},
    {"4k3/8/8/3p4/4K3/8/8/8 w - -", true},
    {"4k3/8/8/4p3/4K3/8/8/8 w - -", false},
    {"4k3/8/8/8/4K3/3p4/8/8 w - -", false},
    {"8/8/8/4k3/3P4/8/8/4K3 b - -", true},
    {"8/8/3P4/4k3/8/8/8/4K3 b - -", false},
    {"4k3/8/3N4/8/8/8/8/4K3 b - -", true},
    {"7k/8/8/8/8/8/8/B3K3 b - -", true},
    {"7k/6p1/8/8/8/8/8/B3K3 b - -", false},
    {"4k3/8/8/8/8/8/8/4QK2 b - -", true},
    {"3k4/8/8/8/7Q/8/8/K7 b - -", true},
    {"3k4/8/8/8/7R/8/8/K7 b - -", false},
};

TEST(FenTest, InCheck) {
    for (const CheckCase& c : CHECK_CASES)
        EXPECT_EQ(in_check(parse(c.fen)), c.in_check) << c.fen;
}

}  // namespace
}  // namespace kestrovane
