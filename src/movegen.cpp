#include "movegen.hpp"

#include "tables.hpp"

namespace kestrovane {

namespace {

constexpr Bitboard ALL_SQUARES = ~Bitboard{0};

// Everything a generation needs to know once, computed at its start.
struct Context {
    Bitboard occupied;
    Bitboard own;
    Bitboard enemy;
    Bitboard base_targets;
    Bitboard check_mask;
    Bitboard pinned;
    Square king;
};

inline void emit_plain(MoveList& list, Square from, Bitboard targets, Bitboard enemy) {
    while (targets) {
        const Square to = pop_lowest(targets);
        list.push(Move(from, to, has(enemy, to) ? MoveFlag::Capture : MoveFlag::Quiet));
    }
}

inline void emit_promotions(MoveList& list, Square from, Square to, bool capture) {
    if (capture) {
        list.push(Move(from, to, MoveFlag::PromoCaptureQueen));
        list.push(Move(from, to, MoveFlag::PromoCaptureRook));
        list.push(Move(from, to, MoveFlag::PromoCaptureBishop));
        list.push(Move(from, to, MoveFlag::PromoCaptureKnight));
    } else {
        list.push(Move(from, to, MoveFlag::PromoQueen));
        list.push(Move(from, to, MoveFlag::PromoRook));
        list.push(Move(from, to, MoveFlag::PromoBishop));
        list.push(Move(from, to, MoveFlag::PromoKnight));
    }
}

// Squares the enemy attacks, seen through our king so that it cannot retreat along a check line.
template <Color Us>
Bitboard danger_squares(const Position& pos, Bitboard occupancy) {
    constexpr Color Them = ~Us;
    Bitboard danger = 0;
    for (Bitboard b = pos.of(Them, PieceKind::Pawn); b;)
        danger |= pawn_attacks(Them, pop_lowest(b));
    for (Bitboard b = pos.of(Them, PieceKind::Knight); b;)
        danger |= knight_attacks(pop_lowest(b));
    for (Bitboard b = pos.of(Them, PieceKind::Bishop); b;)
        danger |= bishop_attacks(pop_lowest(b), occupancy);
    for (Bitboard b = pos.of(Them, PieceKind::Rook); b;)
        danger |= rook_attacks(pop_lowest(b), occupancy);
    for (Bitboard b = pos.of(Them, PieceKind::Queen); b;)
        danger |= queen_attacks(pop_lowest(b), occupancy);
    for (Bitboard b = pos.of(Them, PieceKind::King); b;)
        danger |= king_attacks(pop_lowest(b));
    return danger;
}

// Own pieces standing alone between our king and an enemy slider that can use the line.
template <Color Us>
Bitboard pinned_pieces(const Position& pos, const Context& ctx) {
    const Bitboard diagonal = pos.pieces[idx(PieceKind::Bishop)] | pos.pieces[idx(PieceKind::Queen)];
    const Bitboard straight = pos.pieces[idx(PieceKind::Rook)] | pos.pieces[idx(PieceKind::Queen)];
    Bitboard pinners = ctx.enemy & ((bishop_attacks(ctx.king, 0) & diagonal) |
                                    (rook_attacks(ctx.king, 0) & straight));
    Bitboard pinned = 0;
    while (pinners) {
        const Bitboard blockers = between(ctx.king, pop_lowest(pinners)) & ctx.occupied;
        if (blockers && !more_than_one(blockers))
            pinned |= blockers & ctx.own;
    }
    return pinned;
}

// En passant removes two pawns from their lines at once, so it is checked by looking at the
// sliders that would then see our king.
template <Color Us>
bool en_passant_is_safe(const Position& pos, const Context& ctx, Square from, Square ep) {
    const Square victim = Us == Color::White ? ep - 8 : ep + 8;
    const Bitboard after = (ctx.occupied & ~bb(victim) & ~bb(from)) | bb(ep);
    const Bitboard diagonal = pos.pieces[idx(PieceKind::Bishop)] | pos.pieces[idx(PieceKind::Queen)];
    const Bitboard straight = pos.pieces[idx(PieceKind::Rook)] | pos.pieces[idx(PieceKind::Queen)];
    return !(bishop_attacks(ctx.king, after) & ctx.enemy & diagonal) &&
           !(rook_attacks(ctx.king, after) & ctx.enemy & straight);
}

// A pawn's moves, together: push or its promotions, double push, captures, en passant.
template <Color Us, bool CapturesOnly>
void generate_pawn(const Position& pos, const Context& ctx, MoveList& list, Square p) {
    constexpr int STEP = Us == Color::White ? 8 : -8;
    constexpr int START_RANK = Us == Color::White ? 1 : 6;
    constexpr int SEVENTH_RANK = Us == Color::White ? 6 : 1;
    constexpr int LAST_RANK = Us == Color::White ? 7 : 0;

    const Bitboard ray = has(ctx.pinned, p) ? line(ctx.king, p) : ALL_SQUARES;
    const int rank = rank_of(p);

    if ((!CapturesOnly || rank == SEVENTH_RANK) && rank != LAST_RANK) {
        const Square t = p + STEP;
        if (!has(ctx.occupied, t) && has(ray, t)) {
            if (has(ctx.check_mask, t)) {
                if (rank == SEVENTH_RANK)
                    emit_promotions(list, p, t, false);
                else
                    list.push(Move(p, t, MoveFlag::Quiet));
            }
            if (rank == START_RANK) {
                const Square t2 = t + STEP;
                if (!has(ctx.occupied, t2) && has(ctx.check_mask, t2) && has(ray, t2))
                    list.push(Move(p, t2, MoveFlag::DoublePush));
            }
        }
    }

    Bitboard captures = pawn_attacks(Us, p) & ctx.enemy & ctx.check_mask & ray;
    while (captures) {
        const Square t = pop_lowest(captures);
        if (rank_of(t) == LAST_RANK)
            emit_promotions(list, p, t, true);
        else
            list.push(Move(p, t, MoveFlag::Capture));
    }

    const Square ep = pos.ep_square;
    if (ep != Square::NONE && has(ray, ep) && has(pawn_attacks(Us, p), ep) &&
        en_passant_is_safe<Us>(pos, ctx, p, ep))
        list.push(Move(p, ep, MoveFlag::EnPassant));
}

template <Color Us>
void generate_castling(const Position& pos, Bitboard occupied, Bitboard danger, MoveList& list) {
    struct Castle {
        CastlingRights right;
        Bitboard must_be_empty;
        Bitboard must_be_safe;
        Move move;
    };
    constexpr Castle KING_SIDE =
        Us == Color::White
            ? Castle{WHITE_OO, bb(Square::F1) | bb(Square::G1),
                     bb(Square::E1) | bb(Square::F1) | bb(Square::G1), WHITE_KING_CASTLE}
            : Castle{BLACK_OO, bb(Square::F8) | bb(Square::G8),
                     bb(Square::E8) | bb(Square::F8) | bb(Square::G8), BLACK_KING_CASTLE};
    constexpr Castle QUEEN_SIDE =
        Us == Color::White
            ? Castle{WHITE_OOO, bb(Square::B1) | bb(Square::C1) | bb(Square::D1),
                     bb(Square::C1) | bb(Square::D1) | bb(Square::E1), WHITE_QUEEN_CASTLE}
            : Castle{BLACK_OOO, bb(Square::B8) | bb(Square::C8) | bb(Square::D8),
                     bb(Square::C8) | bb(Square::D8) | bb(Square::E8), BLACK_QUEEN_CASTLE};
    for (const Castle& c : {KING_SIDE, QUEEN_SIDE})
        if ((pos.castling & c.right) && !(occupied & c.must_be_empty) && !(danger & c.must_be_safe))
            list.push(c.move);
}

template <Color Us, bool CapturesOnly>
void generate(const Position& pos, MoveList& list, Bitboard checkers) {
    // 1. Set-up.
    Context ctx;
    ctx.own = pos.colors[idx(Us)];
    ctx.enemy = pos.colors[idx(~Us)];
    ctx.occupied = ctx.own | ctx.enemy;
    ctx.king = lowest(pos.pieces[idx(PieceKind::King)] & ctx.own);
    ctx.base_targets = CapturesOnly ? ctx.enemy : ALL_SQUARES;

    // 2. King steps, onto squares the enemy does not attack.
    const Bitboard danger = danger_squares<Us>(pos, ctx.occupied & ~bb(ctx.king));
    emit_plain(list, ctx.king, king_attacks(ctx.king) & ~ctx.own & ~danger & ctx.base_targets,
               ctx.enemy);

    // 3. In double check only the king moves.
    if (more_than_one(checkers))
        return;

    // 4. Under a single check, other pieces must capture the checker or block its line.
    ctx.check_mask = ALL_SQUARES;
    if (checkers) {
        const Square checker = lowest(checkers);
        const Piece piece = pos.board[idx(checker)];
        if (piece == NO_PIECE) [[unlikely]]
            fail_missing();
        const PieceKind kind = kind_of(piece);
        ctx.check_mask = bb(checker);
        if (kind == PieceKind::Bishop || kind == PieceKind::Rook || kind == PieceKind::Queen)
            ctx.check_mask |= between(ctx.king, checker);
    }

    // 5. Pinned pieces move only along their pin line.
    ctx.pinned = pinned_pieces<Us>(pos, ctx);

    // 6. Pawns.
    for (Bitboard b = pos.of(Us, PieceKind::Pawn); b;)
        generate_pawn<Us, CapturesOnly>(pos, ctx, list, pop_lowest(b));

    // 7. Knights; a pinned knight never moves.
    const Bitboard targets = ctx.base_targets & ~ctx.own & ctx.check_mask;
    for (Bitboard b = pos.of(Us, PieceKind::Knight) & ~ctx.pinned; b;) {
        const Square s = pop_lowest(b);
        emit_plain(list, s, knight_attacks(s) & targets, ctx.enemy);
    }

    // 8. Sliders: bishops, rooks, queens.
    const auto slide = [&](PieceKind kind, auto attacks) {
        for (Bitboard b = pos.of(Us, kind); b;) {
            const Square s = pop_lowest(b);
            Bitboard to = attacks(s) & targets;
            if (has(ctx.pinned, s))
                to &= line(ctx.king, s);
            emit_plain(list, s, to, ctx.enemy);
        }
    };
    slide(PieceKind::Bishop, [&](Square s) { return bishop_attacks(s, ctx.occupied); });
    slide(PieceKind::Rook, [&](Square s) { return rook_attacks(s, ctx.occupied); });
    slide(PieceKind::Queen, [&](Square s) { return queen_attacks(s, ctx.occupied); });

    // 9. Castling, never out of check.
    if (!CapturesOnly && !checkers)
        generate_castling<Us>(pos, ctx.occupied, danger, list);
}

}  // namespace

void generate_moves(const Position& pos, MoveList& list, bool captures_only) {
    generate_moves(pos, list, captures_only, checkers_of(pos));
}

void generate_moves(const Position& pos, MoveList& list, bool captures_only, Bitboard checkers) {
    const bool white = pos.side_to_move == Color::White;
    if (captures_only)
        white ? generate<Color::White, true>(pos, list, checkers)
              : generate<Color::Black, true>(pos, list, checkers);
    else
        white ? generate<Color::White, false>(pos, list, checkers)
              : generate<Color::Black, false>(pos, list, checkers);
}

Move move_from_uci(const Position& pos, std::string_view text) {
    MoveList list;
    generate_moves(pos, list, false);
    for (const Move m : list) {
        char uci[5];
        const int length = write_uci(m, uci);
        if (std::string_view(uci, static_cast<std::size_t>(length)) == text)
            return m;
    }
    return NO_MOVE;
}

}  // namespace kestrovane
