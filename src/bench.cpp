#include "bench.hpp"

#include <array>
#include <string>
#include <variant>
#include <vector>

namespace kestrovane::engine {

namespace {

// Openings, middlegames with play on both wings, tactical positions and endings from pawn races
// to rook endings, so that the signature sees every part of the search.
constexpr std::array<std::string_view, 31> BENCH_FENS = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
    "r1bqk2r/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQkq - 0 7",
    "3r1rk1/pp3ppp/2n1b3/2bqp3/8/2NP1NP1/PP2QPBP/R1B2RK1 w - - 0 14",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4R1K b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
    "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
    "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/5pk1/6p1/7p/7P/6P1/5PK1/8 w - - 0 1",
    "8/8/4k3/8/2R5/8/4K3/5r2 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1",
    "8/8/1p1k4/5ppp/PPK1n3/6P1/5P1P/8 w - - 0 1",
};

}  // namespace

std::span<const std::string_view> bench_fens() { return BENCH_FENS; }

BenchResult bench(Evaluation evaluation) { return *bench(BENCH_DEPTH, {}, evaluation); }

std::optional<BenchResult> bench(i32 depth, const SearchHooks& hooks, Evaluation evaluation) {
    std::vector<Position> positions;
    positions.reserve(BENCH_FENS.size());
    for (const std::string_view fen : BENCH_FENS) {
        std::variant<Position, FenError> parsed = Position::from_fen(fen);
        if (const auto* error = std::get_if<FenError>(&parsed))
            fail("bench position refused (" + error->reason + "): " + std::string(fen));
        positions.push_back(std::get<Position>(std::move(parsed)));
    }
    clear_table();
    const Clock::time_point start = Clock::now();
    u64 nodes = 0;
    for (Position& pos : positions) {
        if (hooks.stop_requested(nodes)) return std::nullopt;
        nodes +=
            search(pos, depth_limits(depth), hooks, {{}, DEFAULT_LINES, evaluation}).nodes;
    }
    if (hooks.stop_requested(nodes)) return std::nullopt;
    return BenchResult{nodes, elapsed_ms(start)};
}

}  // namespace kestrovane::engine
