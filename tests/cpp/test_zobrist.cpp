// The key table against its published check values, read through each accessor.
#include <gtest/gtest.h>

#include "zobrist.hpp"

namespace kestrovane {
namespace {

struct KeyCase {
    const char* what;
    int index;
    u64 (*read)();
    u64 expected;
};

const KeyCase KEY_CASES[] = {
    {"White pawn a1", 0, [] { return piece_key(Color::White, PieceKind::Pawn, Square::A1); },
     0xDC1B77AE0BF34DAD},
    {"White pawn b1", 1, [] { return piece_key(Color::White, PieceKind::Pawn, Square::B1); },
     0x64F0EEB9026E6076},
    {"Black pawn a1", 384, [] { return piece_key(Color::Black, PieceKind::Pawn, Square::A1); },
     0x3198D369936C9A8B},
    {"Black king h8", 767, [] { return piece_key(Color::Black, PieceKind::King, Square::H8); },
     0x54F7CDB535359269},
    {"castling 0", 768, [] { return castling_key(0); }, 0x7F90A929266C430D},
    {"castling 15", 783, [] { return castling_key(15); }, 0x6529272B0101A3D4},
    {"en passant a-file", 784, [] { return ep_file_key(0); }, 0xFE4599A68837D593},
    {"en passant h-file", 791, [] { return ep_file_key(7); }, 0x7ABC474608541E00},
    {"Black to move", 792, [] { return side_key(); }, 0xAD300A467EFB363C},
};

TEST(ZobristTest, CheckValues) {
    init_zobrist_keys();
    for (const KeyCase& c : KEY_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZOBRIST[c.index], c.expected);
        EXPECT_EQ(c.read(), c.expected);
    }
}

TEST(ZobristTest, RightsAboveFifteenAreAnInternalError) {
    init_zobrist_keys();
    EXPECT_THROW((void)castling_key(16), InternalError);
}

}  // namespace
}  // namespace kestrovane
