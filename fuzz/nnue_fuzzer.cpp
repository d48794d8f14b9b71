// libFuzzer harness for the network file reader. Each input is read twice: as it is, and with
// its last eight bytes made its valid checksum, so that mutations reach the checks past the
// checksum (a network file itself is a seed as it stands). Any bytes must either be refused with
// a reason or load a network that every kernel this processor has evaluates to the same scores,
// through a refresh and through accumulators kept move by move. An internal failure or a
// sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "crash.hpp"
#include "error.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "nnue/accumulator.hpp"
#include "nnue/file.hpp"
#include "position.hpp"

using namespace kestrovane;

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Positions with every kind of piece, castling on both wings, and a capture to make.
const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/8/8/8/8/2k5/8/KQ6 b - - 0 1",
};

// Parsed once before the first input: the attack tables take longer than one input may.
std::vector<Position> positions;

// The scores of each position and of its position after each legal move, on one kernel.
std::vector<i32> scores(const nnue::Network& net) {
    std::vector<i32> out;
    nnue::AccumulatorStack stack;
    for (Position pos : positions) {
        out.push_back(nnue::evaluate_full(pos, net));
        stack.reset(pos, net);
        MoveList moves;
        generate_moves(pos, moves, GenMode::All);
        for (const Move m : moves) {
            stack.push_move(pos, m);
            make_move(pos, m);
            const i32 kept = stack.evaluate(pos);
            if (kept != nnue::evaluate_full(pos, net))
                finding("accumulators differ from a refresh");
            out.push_back(kept);
            unmake_move(pos);
            stack.pop();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* fen : FENS) {
        std::variant<Position, FenError> parsed = Position::from_fen(fen);
        if (std::holds_alternative<FenError>(parsed)) finding("bad seed FEN");
        positions.push_back(std::get<Position>(std::move(parsed)));
    }
    return 0;
}

namespace {

void check(std::span<const std::byte> bytes) {
    nnue::NetworkOrError result = nnue::read_network(bytes);
    if (const auto* refusal = std::get_if<nnue::NetworkError>(&result)) {
        if (refusal->reason.empty()) finding("a refusal without a reason");
        return;
    }
    const nnue::Network& net = *std::get<std::unique_ptr<nnue::Network>>(result);
    const nnue::Kernels chosen = nnue::active_kernels();
    nnue::set_kernels(nnue::Kernels::Scalar);
    const std::vector<i32> reference = scores(net);
    for (const nnue::Kernels k : nnue::ALL_KERNELS)
        if (nnue::set_kernels(k) && scores(net) != reference) finding("kernels disagree");
    nnue::set_kernels(chosen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data),
                                 reinterpret_cast<const std::byte*>(data) + size);
    try {
        check(bytes);
        if (bytes.size() >= nnue::CHECKSUM_SIZE) {
            const std::size_t body = bytes.size() - nnue::CHECKSUM_SIZE;
            const u64 sum = nnue::fnv1a64(std::span<const std::byte>(bytes).first(body));
            for (std::size_t i = 0; i < nnue::CHECKSUM_SIZE; ++i)
                bytes[body + i] = static_cast<std::byte>(sum >> (8 * i));
            check(bytes);
        }
    } catch (const InternalError& failure) {
        fuzz::crash_on(failure);
    }
    return 0;
}
