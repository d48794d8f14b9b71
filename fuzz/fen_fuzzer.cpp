// libFuzzer harness for the FEN reader and its set-up checks, standard and Chess960. Any text must
// either be refused with a reason or give a position that every rules routine can play: legal
// generation, make and unmake of every move with the hash kept equal to the one from scratch, a
// two-ply walk that perft agrees with, evaluation and the exchange test, and every move's UCI text
// in the reader's notation leading back to the move. An internal failure is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "crash.hpp"
#include "error.hpp"
#include "eval.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "perft.hpp"
#include "position.hpp"
#include "see.hpp"

using namespace kestrovane;

namespace {

bool same_position(const Position& a, const Position& b) {
    return a.board == b.board && a.pieces == b.pieces && a.colors == b.colors &&
           a.hash == b.hash && a.ep_square == b.ep_square &&
           a.halfmove_clock == b.halfmove_clock && a.fullmove_number == b.fullmove_number &&
           a.side_to_move == b.side_to_move && a.castling == b.castling &&
           a.undo_stack.size() == b.undo_stack.size();
}

// Every piece on one square of the board array, the bitboards and the colour sets alike.
void check_consistent(const Position& pos) {
    Bitboard all = 0;
    for (int k = 0; k < PIECE_KIND_COUNT; ++k)
        all |= pos.pieces[k];
    if ((pos.colors[0] & pos.colors[1]) != 0 || (pos.colors[0] | pos.colors[1]) != all)
        fail("colour sets and piece sets disagree");
    for (int i = 0; i < SQUARE_COUNT; ++i) {
        const Piece p = pos.board[i];
        const Bitboard b = bb(square_at(i));
        const bool listed = (all & b) != 0;
        if (listed != (p != NO_PIECE))
            fail("board array and bitboards disagree on square " + std::to_string(i));
        if (p != NO_PIECE &&
            (!(pos.pieces[idx(kind_of(p))] & b) || !(pos.colors[idx(color_of(p))] & b)))
            fail("piece on square " + std::to_string(i) + " is in the wrong set");
    }
    if (pos.hash != compute_hash(pos))
        fail("incremental hash differs from the hash from scratch");
    if (pos.ep_square != Square::NONE && idx(pos.ep_square) >= SQUARE_COUNT)
        fail("en-passant square off the board");
}

void check_moves_of(Position& pos, const MoveList& moves, Variant variant) {
    MoveList captures;
    generate_moves(pos, captures, GenMode::Captures);
    for (const Move m : captures) {
        bool found = false;
        for (const Move n : moves)
            found = found || n == m;
        if (!found)
            fail("capture " + move_to_uci(m) + " is missing from the full list");
    }
    for (const Move m : moves) {
        const std::string text = move_to_uci(pos, m, variant);
        if (move_from_uci(pos, text, variant) != m)
            fail("UCI text of " + text + " does not lead back to the move");
        if (m.is_capture() && !m.is_promotion())
            see_at_least(pos, m, 0);
    }
}

// Makes and takes back every move to `depth` plies and returns the number of leaves.
u64 walk(Position& pos, int depth, Variant variant) {
    MoveList moves;
    generate_moves(pos, moves, GenMode::All);
    check_moves_of(pos, moves, variant);
    if (!in_check(pos) && pos.undo_stack.size() < 2) {
        const Position before = pos;
        make_null_move(pos);
        check_consistent(pos);
        unmake_null_move(pos);
        if (!same_position(pos, before))
            fail("null move not taken back exactly");
    }
    if (depth == 1)
        return moves.size();
    u64 leaves = 0;
    for (const Move m : moves) {
        const Position before = pos;
        make_move(pos, m);
        check_consistent(pos);
        evaluate(pos);
        leaves += walk(pos, depth - 1, variant);
        unmake_move(pos);
        if (!same_position(pos, before))
            fail("move " + move_to_uci(m) + " not taken back exactly");
    }
    return leaves;
}

void play(Position& pos, Variant variant) {
    check_consistent(pos);
    evaluate(pos);
    const u64 walked = walk(pos, 2, variant);
    if (perft(pos, 2) != walked)
        fail("perft(2) differs from the walk");
    if (!pos.undo_stack.empty())
        fail("the walk left moves on the undo stack");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const Variant variant : {Variant::Standard, Variant::Chess960}) {
            std::variant<Position, FenError> parsed = Position::from_fen(text, variant);
            if (const FenError* error = std::get_if<FenError>(&parsed)) {
                if (error->reason.empty())
                    fail("a refusal without a reason");
                continue;
            }
            play(std::get<Position>(parsed), variant);
        }
    } catch (const InternalError& failure) {
        fuzz::crash_on(failure);
    }
    return 0;
}
