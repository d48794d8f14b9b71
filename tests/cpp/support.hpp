// Helpers shared by the board-rule tests: set-up from FEN, move lists as text, and field-by-field
// checks of a position computed from scratch, independently of the incremental code.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "movegen.hpp"
#include "position.hpp"
#include "psqt.hpp"
#include "zobrist.hpp"

namespace kestrovane::testing {

// A position the test expects to be accepted; a refusal fails the test through the exception.
inline Position parse(std::string_view fen) {
    auto result = Position::from_fen(fen);
    if (auto* error = std::get_if<FenError>(&result))
        throw std::runtime_error("FEN refused (" + error->reason + "): " + std::string(fen));
    return std::get<Position>(std::move(result));
}

inline std::vector<std::string> uci_texts(const MoveList& list) {
    std::vector<std::string> texts;
    for (const Move m : list)
        texts.push_back(move_to_uci(m));
    return texts;
}

inline std::vector<std::string> generated(const Position& pos, GenMode mode) {
    MoveList list;
    generate_moves(pos, list, mode);
    return uci_texts(list);
}

// The hash from its definition: every piece key, the key of the whole rights value, the
// en-passant file key and the side key.
inline u64 reference_hash(const Position& pos) {
    u64 hash = castling_key(pos.castling);
    for (int s = 0; s < SQUARE_COUNT; ++s)
        if (pos.board[s] != NO_PIECE)
            hash ^= piece_key(color_of(pos.board[s]), kind_of(pos.board[s]), square_at(s));
    if (pos.ep_square != Square::NONE)
        hash ^= ep_file_key(file_of(pos.ep_square));
    if (pos.side_to_move == Color::Black)
        hash ^= side_key();
    return hash;
}

// The bitboards rebuilt from the board must equal the stored ones.
inline void expect_consistent(const Position& pos) {
    std::array<Bitboard, PIECE_KIND_COUNT> pieces{};
    std::array<Bitboard, COLOR_COUNT> colors{};
    for (int s = 0; s < SQUARE_COUNT; ++s) {
        const Piece p = pos.board[s];
        if (p == NO_PIECE)
            continue;
        ASSERT_LT(idx(kind_of(p)), PIECE_KIND_COUNT) << "square " << s;
        ASSERT_LT(idx(color_of(p)), COLOR_COUNT) << "square " << s;
        pieces[idx(kind_of(p))] |= bb(square_at(s));
        colors[idx(color_of(p))] |= bb(square_at(s));
    }
    EXPECT_EQ(pos.pieces, pieces);
    EXPECT_EQ(pos.colors, colors);
    const PhaseScore psq = compute_psq(pos);
    EXPECT_EQ(pos.psq.mg, psq.mg);
    EXPECT_EQ(pos.psq.eg, psq.eg);
}

inline bool same_record(const UndoRecord& a, const UndoRecord& b) {
    return a.hash == b.hash && a.move == b.move && a.halfmove_clock == b.halfmove_clock &&
           a.castling == b.castling && a.captured == b.captured && a.ep_square == b.ep_square;
}

inline void expect_same_record(const UndoRecord& a, const UndoRecord& b) {
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.move.raw, b.move.raw);
    EXPECT_EQ(a.halfmove_clock, b.halfmove_clock);
    EXPECT_EQ(a.castling, b.castling);
    EXPECT_EQ(a.captured, b.captured);
    EXPECT_EQ(idx(a.ep_square), idx(b.ep_square));
}

// Field for field; only the spare capacity of the undo stack may differ.
inline void expect_same_position(const Position& a, const Position& b) {
    ASSERT_EQ(a.undo_stack.size(), b.undo_stack.size());
    for (std::size_t i = 0; i < a.undo_stack.size(); ++i) {
        if (!same_record(a.undo_stack[i], b.undo_stack[i])) {
            SCOPED_TRACE("undo record " + std::to_string(i));
            expect_same_record(a.undo_stack[i], b.undo_stack[i]);
        }
    }
    EXPECT_EQ(a.board, b.board);
    EXPECT_EQ(a.pieces, b.pieces);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.psq.mg, b.psq.mg);
    EXPECT_EQ(a.psq.eg, b.psq.eg);
    EXPECT_EQ(idx(a.ep_square), idx(b.ep_square));
    EXPECT_EQ(a.halfmove_clock, b.halfmove_clock);
    EXPECT_EQ(a.fullmove_number, b.fullmove_number);
    EXPECT_EQ(a.side_to_move, b.side_to_move);
    EXPECT_EQ(a.castling, b.castling);
}

}  // namespace kestrovane::testing
