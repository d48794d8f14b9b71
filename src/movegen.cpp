#include "movegen.hpp"

#include <bit>
#include <string>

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

// Where generated moves go: into a list, or, on perft's last ply, only into a count. Both take
// the same path through the generator, so the count is that of the list.
struct ListSink {
    static constexpr bool LISTS = true;

    MoveList& list;

    void add(Move m) { list.push(m); }

    // One move per target, ascending; a capture where an enemy piece stands.
    void add_targets(Square from, Bitboard targets, Bitboard enemy) {
        while (targets) {
            const Square to = pop_lowest(targets);
            list.push(Move(from, to, has(enemy, to) ? MoveFlag::Capture : MoveFlag::Quiet));
        }
    }

    void add_promotions(Square from, Square to, bool capture) {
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
};

struct CountSink {
    static constexpr bool LISTS = false;

    u32 count = 0;

    // Pawn targets: four promotions each on the last rank.
    void count_targets(Bitboard targets, Bitboard last_rank) {
        count += static_cast<u32>(std::popcount(targets) + 3 * std::popcount(targets & last_rank));
    }

    void add(Move) { ++count; }
    void add_targets(Square, Bitboard targets, Bitboard) {
        count += static_cast<u32>(std::popcount(targets));
    }
    void add_promotions(Square, Square, bool) { count += 4; }
};

// Whether the enemy attacks s with the given occupancy. The king's own square is left out of the
// occupancy by the callers, so that the king cannot step back along the line of a check.
template <Color Us>
bool attacked(const Position& pos, Square s, Bitboard occupancy) {
    constexpr Color Them = ~Us;
    const Bitboard queens = pos.of(Them, PieceKind::Queen);
    return (pawn_attacks(Us, s) & pos.of(Them, PieceKind::Pawn)) ||
           (knight_attacks(s) & pos.of(Them, PieceKind::Knight)) ||
           (king_attacks(s) & pos.of(Them, PieceKind::King)) ||
           (bishop_attacks(s, occupancy) & (pos.of(Them, PieceKind::Bishop) | queens)) ||
           (rook_attacks(s, occupancy) & (pos.of(Them, PieceKind::Rook) | queens));
}

// The king's targets that the enemy does not attack, each square tested on its own: a king has
// few targets, and testing them costs less than mapping every square the enemy attacks.
template <Color Us>
Bitboard safe_squares(const Position& pos, Bitboard targets, Bitboard occupancy) {
    Bitboard safe = 0;
    for (Bitboard b = targets; b;) {
        const Square t = pop_lowest(b);
        if (!attacked<Us>(pos, t, occupancy))
            safe |= bb(t);
    }
    return safe;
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

// Where a set of pawns may go, by kind of move, with their targets confined to `ray`: the
// squares of the pushes (promotions included), of the double pushes, and of the captures
// towards the a-file side and towards the h-file side.
struct PawnTargets {
    Bitboard push;
    Bitboard double_push;
    Bitboard west;
    Bitboard east;
};

// Every square of b moved by `step` (+8 is a rank up); squares pushed off the board are lost.
constexpr Bitboard shift(Bitboard b, int step) { return step > 0 ? b << step : b >> -step; }

// Rank r (0 = the first) counted from our own side.
template <Color Us>
constexpr Bitboard relative_rank(int r) {
    return Bitboard{0xFF} << (8 * (Us == Color::White ? r : 7 - r));
}

template <Color Us>
constexpr int PUSH_STEP = Us == Color::White ? 8 : -8;
template <Color Us>
constexpr int WEST_STEP = Us == Color::White ? 7 : -9;
template <Color Us>
constexpr int EAST_STEP = Us == Color::White ? 9 : -7;

constexpr Bitboard FILE_A_SQUARES = 0x0101010101010101;
constexpr Bitboard FILE_H_SQUARES = FILE_A_SQUARES << 7;

template <Color Us, GenMode Mode>
PawnTargets pawn_targets(const Context& ctx, Bitboard pawns, Bitboard ray) {
    // Only promotions are pushed in captures mode; a pawn's push square must be empty and on its
    // line even for the double push, which alone must answer a check.
    const Bitboard pushers = Mode == GenMode::Captures ? pawns & relative_rank<Us>(6) : pawns;
    const Bitboard single = shift(pushers, PUSH_STEP<Us>) & ~ctx.occupied & ray;
    const Bitboard targets = ctx.enemy & ctx.check_mask & ray;
    return {
        single & ctx.check_mask,
        shift(single & relative_rank<Us>(2), PUSH_STEP<Us>) & ~ctx.occupied & ctx.check_mask & ray,
        shift(pawns & ~FILE_A_SQUARES, WEST_STEP<Us>) & targets,
        shift(pawns & ~FILE_H_SQUARES, EAST_STEP<Us>) & targets,
    };
}

// One pawn move onto t: four moves on the last rank.
template <Color Us, class Sink>
void add_pawn_move(Sink& sink, Square from, Square t, bool capture) {
    if (has(relative_rank<Us>(7), t))
        sink.add_promotions(from, t, capture);
    else
        sink.add(Move(from, t, capture ? MoveFlag::Capture : MoveFlag::Quiet));
}

// En passant for pawn p, which attacks the en-passant square, unless its pin line or the check
// test forbids it.
template <Color Us, class Sink>
void add_en_passant(const Position& pos, const Context& ctx, Sink& sink, Square p) {
    const Square ep = pos.ep_square;
    const Bitboard ray = has(ctx.pinned, p) ? line(ctx.king, p) : ALL_SQUARES;
    if (has(ray, ep) && en_passant_is_safe<Us>(pos, ctx, p, ep))
        sink.add(Move(p, ep, MoveFlag::EnPassant));
}

// The pawns' moves. Unpinned pawns move by whole sets; a pinned pawn's targets are those of its
// own line. A list takes each pawn's moves together, pawns by square: push or its promotions,
// double push, captures, en passant; a count takes the sets' sizes.
template <Color Us, GenMode Mode, class Sink>
void generate_pawns(const Position& pos, const Context& ctx, Sink& sink) {
    const Bitboard pawns = pos.of(Us, PieceKind::Pawn);
    const PawnTargets free = pawn_targets<Us, Mode>(ctx, pawns & ~ctx.pinned, ALL_SQUARES);
    const Bitboard ep_pawns =
        pos.ep_square == Square::NONE ? 0 : pawns & pawn_attacks(~Us, pos.ep_square);

    if constexpr (!Sink::LISTS) {
        PawnTargets all = free;
        for (Bitboard b = pawns & ctx.pinned; b;) {
            const Square p = pop_lowest(b);
            const PawnTargets own = pawn_targets<Us, Mode>(ctx, bb(p), line(ctx.king, p));
            all.push |= own.push;
            all.double_push |= own.double_push;
            all.west |= own.west;
            all.east |= own.east;
        }
        const Bitboard last = relative_rank<Us>(7);
        sink.count_targets(all.push, last);
        sink.count_targets(all.double_push, last);
        sink.count_targets(all.west, last);
        sink.count_targets(all.east, last);
        for (Bitboard b = ep_pawns; b;)
            add_en_passant<Us>(pos, ctx, sink, pop_lowest(b));
    } else {
        // A target set moved back by its step gives the pawns that have such a move.
        for (Bitboard b = pawns; b;) {
            const Square p = pop_lowest(b);
            const PawnTargets t =
                has(ctx.pinned, p) ? pawn_targets<Us, Mode>(ctx, bb(p), line(ctx.king, p)) : free;
            if (has(shift(t.push, -PUSH_STEP<Us>), p))
                add_pawn_move<Us>(sink, p, p + PUSH_STEP<Us>, false);
            if (has(shift(t.double_push, -2 * PUSH_STEP<Us>), p))
                sink.add(Move(p, p + 2 * PUSH_STEP<Us>, MoveFlag::DoublePush));
            if (has(shift(t.west, -WEST_STEP<Us>), p))
                add_pawn_move<Us>(sink, p, p + WEST_STEP<Us>, true);
            if (has(shift(t.east, -EAST_STEP<Us>), p))
                add_pawn_move<Us>(sink, p, p + EAST_STEP<Us>, true);
            if (has(ep_pawns, p))
                add_en_passant<Us>(pos, ctx, sink, p);
        }
    }
}

// Castling as the position's set-up fixed it: the squares king and rook cross and land on must be
// empty, and those the king crosses and lands on safe (the one it leaves is, castling being tried
// only when not in check). The rook leaves the occupancy too: in Chess960 it may shield the king's
// destination from a slider behind it (rook b1, enemy queen a1, king to c1), even when the king
// stands there already.
template <Color Us, class Sink>
void generate_castling(const Position& pos, const Context& ctx, Sink& sink) {
    constexpr CastlingRights KING_SIDE = Us == Color::White ? WHITE_OO : BLACK_OO;
    constexpr CastlingRights QUEEN_SIDE = Us == Color::White ? WHITE_OOO : BLACK_OOO;
    if (!(pos.castling & (KING_SIDE | QUEEN_SIDE)))
        return;
    const auto try_castling = [&](CastlingRights right) {
        const CastlingPath& path = pos.castling_paths[right_index(right)];
        if ((pos.castling & right) && !(ctx.occupied & path.must_be_empty) &&
            safe_squares<Us>(pos, path.must_be_safe,
                             ctx.occupied & ~bb(ctx.king) & ~bb(path.rook)) == path.must_be_safe)
            sink.add(path.move);
    };
    try_castling(KING_SIDE);
    try_castling(QUEEN_SIDE);
}

template <Color Us, GenMode Mode, class Sink>
void generate(const Position& pos, Sink& sink, Bitboard checkers) {
    // 1. Set-up.
    Context ctx;
    ctx.own = pos.colors[idx(Us)];
    ctx.enemy = pos.colors[idx(~Us)];
    ctx.occupied = ctx.own | ctx.enemy;
    ctx.king = lowest(pos.pieces[idx(PieceKind::King)] & ctx.own);
    ctx.base_targets = Mode == GenMode::Captures ? ctx.enemy : ALL_SQUARES;

    // 2. King steps, onto squares the enemy does not attack.
    sink.add_targets(ctx.king,
                     safe_squares<Us>(pos, king_attacks(ctx.king) & ~ctx.own & ctx.base_targets,
                                      ctx.occupied & ~bb(ctx.king)),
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
    generate_pawns<Us, Mode>(pos, ctx, sink);

    // 7. Knights; a pinned knight never moves.
    const Bitboard targets = ctx.base_targets & ~ctx.own & ctx.check_mask;
    for (Bitboard b = pos.of(Us, PieceKind::Knight) & ~ctx.pinned; b;) {
        const Square s = pop_lowest(b);
        sink.add_targets(s, knight_attacks(s) & targets, ctx.enemy);
    }

    // 8. Sliders: bishops, rooks, queens.
    const auto slide = [&](PieceKind kind, auto attacks) {
        for (Bitboard b = pos.of(Us, kind); b;) {
            const Square s = pop_lowest(b);
            Bitboard to = attacks(s) & targets;
            if (has(ctx.pinned, s))
                to &= line(ctx.king, s);
            sink.add_targets(s, to, ctx.enemy);
        }
    };
    slide(PieceKind::Bishop, [&](Square s) { return bishop_attacks(s, ctx.occupied); });
    slide(PieceKind::Rook, [&](Square s) { return rook_attacks(s, ctx.occupied); });
    slide(PieceKind::Queen, [&](Square s) { return queen_attacks(s, ctx.occupied); });

    // 9. Castling, never out of check.
    if (Mode == GenMode::All && !checkers)
        generate_castling<Us>(pos, ctx, sink);
}

}  // namespace

void generate_moves(const Position& pos, MoveList& list, GenMode mode) {
    generate_moves(pos, list, mode, checkers_of(pos));
}

void generate_moves(const Position& pos, MoveList& list, GenMode mode, Bitboard checkers) {
    const bool white = pos.side_to_move == Color::White;
    ListSink sink{list};
    if (mode == GenMode::Captures)
        white ? generate<Color::White, GenMode::Captures>(pos, sink, checkers)
              : generate<Color::Black, GenMode::Captures>(pos, sink, checkers);
    else
        white ? generate<Color::White, GenMode::All>(pos, sink, checkers)
              : generate<Color::Black, GenMode::All>(pos, sink, checkers);
}

u32 count_moves(const Position& pos) {
    CountSink sink;
    if (pos.side_to_move == Color::White)
        generate<Color::White, GenMode::All>(pos, sink, checkers_of(pos));
    else
        generate<Color::Black, GenMode::All>(pos, sink, checkers_of(pos));
    return sink.count;
}

int write_uci(const Position& pos, Move m, Variant variant, char* out) {
    if (variant == Variant::Chess960 && m.is_castle()) {
        // A castling king starts on its home rank, which tells its colour in any position of the
        // game, and the game's castling paths never change.
        const Color mover = rank_of(m.from()) == 0 ? Color::White : Color::Black;
        const Square rook = pos.castling_path(m, mover).rook;
        return write_uci(Move(m.from(), rook, MoveFlag::Quiet), out);
    }
    return write_uci(m, out);
}

std::string move_to_uci(const Position& pos, Move m, Variant variant) {
    char text[5];
    return std::string(text, static_cast<std::size_t>(write_uci(pos, m, variant, text)));
}

Move move_from_uci(const Position& pos, std::string_view text, Variant variant) {
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    for (const Move m : list) {
        char uci[5];
        const int length = write_uci(pos, m, variant, uci);
        if (std::string_view(uci, static_cast<std::size_t>(length)) == text)
            return m;
    }
    return NO_MOVE;
}

}  // namespace kestrovane
