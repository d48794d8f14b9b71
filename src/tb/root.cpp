#include "tb/root.hpp"

#include <algorithm>

#include "makemove.hpp"
#include "movegen.hpp"

namespace kestrovane {

namespace {

bool mated(const Position& pos) { return in_check(pos) && count_moves(pos) == 0; }

// The mover's DTZ after a move: what the opponent's DTZ becomes one ply earlier, or the result's
// shortest value when the move itself zeroes.
int dtz_after_move(const Position& after, int opponent_dtz, int opponent_wdl) {
    if (mated(after)) return 1;
    if (after.halfmove_clock == 0) {
        constexpr int ZEROING[5] = {1, 101, 0, -101, -1};  // by the opponent's result
        return ZEROING[opponent_wdl + 2];
    }
    return opponent_dtz > 0 ? -opponent_dtz - 1 : opponent_dtz < 0 ? -opponent_dtz + 1 : 0;
}

// DTZ values may be one ply long (tablebase rounding): a win needs its zeroing move one ply
// inside the fifty moves to be sure.
constexpr int SURE_WITHIN = 99;

int rank_of(int dtz, int fifty_count, FiftyMoveRule rule) {
    if (dtz == 0) return 0;
    const int sign = dtz > 0 ? 1 : -1;
    const int distance = dtz * sign;
    if (distance + fifty_count <= SURE_WITHIN) return sign * (WIN_RANK - distance);
    if (rule == FiftyMoveRule::Ignored) return sign * MIN_WIN_RANK;
    // Past the fifty moves a win is only a draw by the rule, but the longer the opponent must
    // hold, the likelier a slip: such moves still rank above plain draws.
    return sign * std::max(1, MIN_WIN_RANK - distance - fifty_count);
}

TbResult result_of(int rank) {
    return rank >= MIN_WIN_RANK    ? TbResult::Win
           : rank > 0              ? TbResult::CursedWin
           : rank == 0             ? TbResult::Draw
           : rank > -MIN_WIN_RANK ? TbResult::BlessedLoss
                                   : TbResult::Loss;
}

}  // namespace

ProbeStatus rank_root_moves(const Tablebases& tables, Position& pos, FiftyMoveRule rule,
                            RepetitionTest repeated, std::vector<RootTableMove>& moves) {
    moves.clear();
    MoveList legal;
    generate_moves(pos, legal, GenMode::All);
    const int fifty_count = pos.halfmove_clock;
    for (const Move m : legal) {
        make_move(pos, m);
        int dtz = 0;
        ProbeStatus status = ProbeStatus::Ok;
        if (!repeated(pos)) {
            const DtzProbe reply = tables.probe_dtz(pos);
            status = reply.status;
            dtz = dtz_after_move(pos, reply.dtz, static_cast<int>(reply.result));
        }
        unmake_move(pos);
        if (status != ProbeStatus::Ok) {
            moves.clear();
            return status;
        }
        const int rank = rank_of(dtz, fifty_count, rule);
        moves.push_back({m, result_of(rank), rank});
    }
    return ProbeStatus::Ok;
}

ProbeStatus rank_root_moves_by_wdl(const Tablebases& tables, Position& pos, FiftyMoveRule rule,
                                   RepetitionTest repeated, std::vector<RootTableMove>& moves) {
    moves.clear();
    MoveList legal;
    generate_moves(pos, legal, GenMode::All);
    for (const Move m : legal) {
        make_move(pos, m);
        WdlProbe reply;
        if (!repeated(pos)) reply = tables.probe_wdl(pos);
        unmake_move(pos);
        if (reply.status != ProbeStatus::Ok) {
            moves.clear();
            return reply.status;
        }
        int result = -static_cast<int>(reply.result);
        if (rule == FiftyMoveRule::Ignored && (result == 1 || result == -1)) result *= 2;
        moves.push_back({m, TbResult(result), result});
    }
    return ProbeStatus::Ok;
}

}  // namespace kestrovane
