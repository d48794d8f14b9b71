// The network's evaluation: every kernel gives the integers of the definition, accumulators kept
// move by move equal a refresh from scratch, the colour-flipped position scores the same, and
// the embedded network is a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <sstream>
#include <string>

#include "fen.hpp"
#include "makemove.hpp"
#include "mirror.hpp"
#include "movegen.hpp"
#include "nnue/accumulator.hpp"
#include "nnue/embedded.hpp"
#include "nnue/file.hpp"
#include "nnue_support.hpp"
#include "support.hpp"

namespace kestrovane::nnue {
namespace {

using testing::EXTREME;
using testing::parse;

// The score from the definition, independently of the kernels and the accumulator code: each
// side's accumulator summed input by input, the output in i64 without any SIMD reasoning.
i32 reference_evaluate(const Position& pos, const Network& net) {
    std::array<std::array<i64, HIDDEN>, COLOR_COUNT> acc;
    for (const Color side : {Color::White, Color::Black}) {
        for (int i = 0; i < HIDDEN; ++i) acc[idx(side)][i] = net.feature_bias[i];
        // A mirrored build shows a side whose king is on files e to h the board left to right.
        const bool mirror = MIRRORED && file_of(pos.king_square(side)) >= 4;
        for (int s = 0; s < SQUARE_COUNT; ++s) {
            const Piece p = pos.board[s];
            if (p == NO_PIECE) continue;
            const int f = feature(side, color_of(p), kind_of(p), square_at(s), mirror);
            for (int i = 0; i < HIDDEN; ++i)
                acc[idx(side)][i] += net.feature_weights[std::size_t(f) * HIDDEN + i];
        }
    }
    const auto& us = acc[idx(pos.side_to_move)];
    const auto& them = acc[idx(~pos.side_to_move)];
    int pieces = 0;
    for (int s = 0; s < SQUARE_COUNT; ++s) pieces += pos.board[s] != NO_PIECE;
    const int bucket = output_bucket(pieces);
    const i16* w = net.output_weights.data() + std::size_t(bucket) * 2 * HIDDEN;
    i64 sum = 0;
    for (int i = 0; i < HIDDEN; ++i) {
        const i64 a = std::clamp<i64>(us[i], 0, QA), b = std::clamp<i64>(them[i], 0, QA);
        sum += a * a * w[i] + b * b * w[HIDDEN + i];
    }
    return static_cast<i32>((sum / QA + net.output_bias[bucket]) * SCALE / (QA * QB));
}

// Restores the process's kernel choice after a test that changes it.
class KernelPaths : public ::testing::TestWithParam<Kernels> {
protected:
    void SetUp() override {
        if (!set_kernels(GetParam()))
            GTEST_SKIP() << "the processor lacks " << kernels_name(GetParam());
    }
    void TearDown() override { set_kernels(saved_); }

    static const Network& net() {
        static const auto network = random_network(2027, EXTREME);
        return *network;
    }

private:
    Kernels saved_ = active_kernels();
};

std::string kernel_label(const ::testing::TestParamInfo<Kernels>& info) {
    return info.param == Kernels::Sse41 ? "Sse41" : info.param == Kernels::Avx2 ? "Avx2" : "Scalar";
}

// --- The formula, worked by hand ---------------------------------------------------------------

struct HandCase {
    const char* name;
    const char* fen;
    i32 score;
};

class HandWorked : public ::testing::TestWithParam<HandCase> {};

// Neuron 0 only, bias 100. A column serves both sides (a side's own king on e1 is White's king
// on e1 to White and Black's on e8 to Black), so the cases put Black's king on a8, whose columns
// stay zero: White's king on e1 adds 200 to White's side and takes 300 from Black's; White's
// pawn on e2 takes 150 from White's side and adds 250 to Black's. Output weights 64 for the
// side to move and -32 for the other, output bias -QA*QB/2, in every output bucket.
TEST_P(HandWorked, GivesTheDefinedInteger) {
    auto net = std::make_unique<Network>();
    net->feature_weights.fill(0);
    net->feature_bias.fill(0);
    net->output_weights.fill(0);
    // White's king is on e1 and Black's on a8 in every case: each side's view is fixed, and a
    // mirrored build's White (its king on the e-file) sees its king as on d1, not Black's view
    // of its own king.
    const auto weight = [&](Color side, Color c, PieceKind k, Square s) -> i16& {
        const bool mirror = mirrored(side == Color::White ? Square::E1 : Square::A8);
        return net->feature_weights[std::size_t(feature(side, c, k, s, mirror)) * HIDDEN];
    };
    net->feature_bias[0] = 100;
    weight(Color::White, Color::White, PieceKind::King, Square::E1) = 200;
    weight(Color::Black, Color::White, PieceKind::King, Square::E1) = -300;
    weight(Color::White, Color::White, PieceKind::Pawn, Square::E2) = -150;
    weight(Color::Black, Color::White, PieceKind::Pawn, Square::E2) = 250;
    for (int b = 0; b < OUTPUT_BUCKETS; ++b) {
        net->output_weights[std::size_t(b) * 2 * HIDDEN] = 64;
        net->output_weights[std::size_t(b) * 2 * HIDDEN + HIDDEN] = -32;
    }
    net->output_bias.fill(-QA * QB / 2);
    const Position pos = parse(GetParam().fen);
    EXPECT_EQ(reference_evaluate(pos, *net), GetParam().score);
    const Kernels saved = active_kernels();
    for (const Kernels k : ALL_KERNELS) {
        if (!set_kernels(k)) continue;
        EXPECT_EQ(evaluate_full(pos, *net), GetParam().score) << kernels_name(k);
    }
    set_kernels(saved);
}

INSTANTIATE_TEST_SUITE_P(
    Network, HandWorked,
    ::testing::Values(
        // White 300 clamps to 255, Black -200 to 0: 255^2 * 64 / 255 = 16320.
        HandCase{"ClampedBothWaysWhite", "k7/8/8/8/8/8/8/4K3 w - - 0 1",
                 (16320 - 8160) * 400 / 16320},
        // Black to move: 255^2 * -32 / 255 = -8160.
        HandCase{"ClampedBothWaysBlack", "k7/8/8/8/8/8/8/4K3 b - - 0 1",
                 (-8160 - 8160) * 400 / 16320},
        // White 150, Black 50: (150^2 * 64 - 50^2 * 32) / 255 = 5333; the score, -69.3,
        // truncates towards zero.
        HandCase{"InsideTheClampWhite", "k7/8/8/8/8/8/4P3/4K3 w - - 0 1", -69},
        // Black to move: (50^2 * 64 - 150^2 * 32) / 255 = -2196 and the score -253.8 truncate
        // towards zero.
        HandCase{"InsideTheClampBlack", "k7/8/8/8/8/8/4P3/4K3 b - - 0 1", -253}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The output buckets -----------------------------------------------------------------------

// Every bucket is some piece count's, in order, the bare kings' the first and a full board's the
// last.
TEST(OutputBuckets, SpanTheGameInOrder) {
    EXPECT_EQ(output_bucket(2), 0);
    EXPECT_EQ(output_bucket(32), OUTPUT_BUCKETS - 1);
    int reached = 0;
    for (int pieces = 3; pieces <= 32; ++pieces) {
        const int step = output_bucket(pieces) - output_bucket(pieces - 1);
        EXPECT_TRUE(step == 0 || step == 1) << pieces << " pieces";
        reached += step;
    }
    EXPECT_EQ(reached, OUTPUT_BUCKETS - 1);
}

// With the feature layer silent, the score is the output bias of the position's own bucket:
// bucket b's is b + 1 pawns' worth of the output scale, so the score names the bucket read.
TEST(OutputBuckets, ThePositionsBucketIsRead) {
    auto net = std::make_unique<Network>();
    net->feature_weights.fill(0);
    net->feature_bias.fill(0);
    net->output_weights.fill(0);
    for (int b = 0; b < OUTPUT_BUCKETS; ++b) net->output_bias[b] = (b + 1) * QA * QB;
    constexpr std::string_view FENS[] = {"4k3/8/8/8/8/8/8/4K3 w - - 0 1",
                                         "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
                                         "8/5pk1/6p1/8/3P4/6P1/5PK1/8 w - - 0 1",
                                         "r4rk1/pp3ppp/8/8/8/8/PP3PPP/R4RK1 w - - 0 1",
                                         "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPP1/RNBQKBNR w KQkq - 0 2",
                                         START_FEN};
    for (const std::string_view fen : FENS) {
        const Position pos = parse(fen);
        EXPECT_EQ(evaluate_full(pos, *net),
                  (output_bucket(std::popcount(pos.occupied())) + 1) * SCALE)
            << fen;
    }
}

// --- Every kernel, the same integers -----------------------------------------------------------

TEST_P(KernelPaths, EvaluateAsTheDefinitionOnRandomPositions) {
    const auto positions = testing::random_game_positions(40, 160, 77);
    ASSERT_GT(positions.size(), 2000u);
    int checked = 0;
    for (const Position& pos : positions) {
        ASSERT_EQ(evaluate_full(pos, net()), reference_evaluate(pos, net())) << checked;
        ++checked;
    }
}

// The inputs of a side are the same in the colour-flipped position for the other side, so a
// position and its image score alike exactly.
TEST_P(KernelPaths, ScoreAPositionAndItsColourFlippedImageAlike) {
    for (const Position& pos : testing::random_game_positions(10, 120, 5)) {
        const std::string flipped = testing::mirror_fen(to_fen(pos));
        ASSERT_EQ(evaluate_full(parse(flipped), net()), evaluate_full(pos, net())) << flipped;
    }
}

// A mirrored build shows each side a position and its left-to-right image alike (its king's file
// decides the view), so both score the same exactly. (Castling rights do not enter the inputs.)
TEST_P(KernelPaths, MirroredBuildsScoreAPositionAndItsMirrorImageAlike) {
    if constexpr (!MIRRORED) GTEST_SKIP() << "this build does not mirror the inputs";
    for (const Position& pos : testing::random_game_positions(10, 120, 6)) {
        // Each rank's text reversed is the rank mirrored, empty runs included.
        std::istringstream fields(to_fen(pos));
        std::string board, side;
        fields >> board >> side;
        std::string image;
        std::istringstream ranks(board);
        for (std::string rank; std::getline(ranks, rank, '/');) {
            if (!image.empty()) image += '/';
            image.append(rank.rbegin(), rank.rend());
        }
        const std::string fen = image + " " + side + " - - 0 1";
        ASSERT_EQ(evaluate_full(parse(fen), net()), evaluate_full(pos, net())) << fen;
    }
}

// --- Incremental accumulators ------------------------------------------------------------------

struct Walk {
    const char* name;
    const char* fen;
    Variant variant;
};

// What a walk met, so that a walk that stopped meeting a kind of move fails instead of passing.
struct Seen {
    int captures = 0, en_passant = 0, promotions = 0, castles = 0, nulls = 0, unmakes = 0;
    int crossings = 0;  // king moves between files d and e, which a mirrored build refreshes
};

// A random line of play from `walk`'s position: moves (castling, en passant, captures and
// promotions preferred when there are any), null moves and unmakes, evaluated at a share of the
// plies only, so that entries are computed across several plies or, across many, refreshed.
// Wherever evaluated, the stack's accumulators must equal a refresh of the position.
Seen random_walk(const Walk& walk, const Network& net, unsigned seed, int steps,
                 int evaluated_percent) {
    std::mt19937 rng(seed);
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    Position pos = std::get<Position>(Position::from_fen(walk.fen, walk.variant));
    AccumulatorStack stack;
    stack.reset(pos, net);
    const KernelTable& kernels = active_kernel_table();
    std::vector<bool> null_made;  // per ply on the line: a null move or a move
    Seen seen;
    for (int step = 0; step < steps; ++step) {
        MoveList moves;
        generate_moves(pos, moves, GenMode::All);
        const bool can_push = stack.depth() + 1 < AccumulatorStack::CAPACITY;
        if (!null_made.empty() && (moves.empty() || !can_push || chance(30))) {
            if (null_made.back())
                unmake_null_move(pos);
            else
                unmake_move(pos);
            null_made.pop_back();
            stack.pop();
            ++seen.unmakes;
        } else if (moves.empty() || !can_push) {
            break;
        } else if (!in_check(pos) && chance(8)) {
            stack.push_null();
            make_null_move(pos);
            null_made.push_back(true);
            ++seen.nulls;
        } else {
            // The rare moves first: castling and en passant, then captures and promotions.
            MoveList rare, special;
            for (const Move m : moves) {
                if (m.is_castle() || m.flag() == MoveFlag::EnPassant)
                    rare.push(m);
                else if (m.is_capture() || m.is_promotion())
                    special.push(m);
            }
            const MoveList& from = !rare.empty() && chance(50)      ? rare
                                   : !special.empty() && chance(60) ? special
                                                                    : moves;
            const Move m = from[std::uniform_int_distribution<u32>(0, from.size() - 1)(rng)];
            seen.captures += m.is_capture();
            seen.en_passant += m.flag() == MoveFlag::EnPassant;
            seen.promotions += m.is_promotion();
            seen.castles += m.is_castle();
            if (kind_of(pos.board[idx(m.from())]) == PieceKind::King)
                seen.crossings += (file_of(m.from()) >= 4) != (file_of(m.to()) >= 4);
            stack.push_move(pos, m);
            make_move(pos, m);
            null_made.push_back(false);
        }
        if (chance(evaluated_percent)) {
            Accumulator fresh;
            refresh_accumulator(fresh, pos, net, kernels);
            const Accumulator& kept = stack.current(pos);
            EXPECT_EQ(kept.values, fresh.values) << walk.name << " step " << step;
            EXPECT_EQ(stack.evaluate(pos), reference_evaluate(pos, net))
                << walk.name << " step " << step;
            if (kept.values != fresh.values) return seen;
        }
    }
    return seen;
}

const Walk WALKS[] = {
    {"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Variant::Standard},
    {"Kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     Variant::Standard},
    {"EnPassantReady", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
     Variant::Standard},
    {"Promotions", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", Variant::Standard},
    {"Chess960KingOnDestination", "rk4r1/pppppppp/8/8/8/8/PPPPPPPP/R5KR w HAga - 0 1",
     Variant::Chess960},
    {"Chess960RookOnDestination", "3rk2r/pppppppp/8/8/8/8/PPPPPPPP/3RK2R w HDhd - 0 1",
     Variant::Chess960},
    {"Chess960KingAndRookSwap", "5kr1/pppppppp/8/8/8/8/PPPPPPPP/5KR1 w Gg - 0 1",
     Variant::Chess960},
    {"Chess960KingOnBFile", "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", Variant::Chess960},
};

TEST_P(KernelPaths, IncrementalAccumulatorsEqualARefreshOnRandomLines) {
    Seen total;
    for (const Walk& walk : WALKS) {
        int castles = 0;
        for (unsigned seed = 0; seed < 16; ++seed) {
            // A quarter of the lines evaluated rarely: long gaps, which a refresh closes.
            const Seen seen =
                random_walk(walk, net(), seed * 7919 + 1, 300, seed % 4 == 0 ? 4 : 50);
            castles += seen.castles;
            total.captures += seen.captures;
            total.en_passant += seen.en_passant;
            total.promotions += seen.promotions;
            total.castles += seen.castles;
            total.nulls += seen.nulls;
            total.unmakes += seen.unmakes;
            total.crossings += seen.crossings;
            if (HasFailure()) return;
        }
        if (walk.variant == Variant::Chess960) {
            EXPECT_GT(castles, 10) << walk.name;
        }
    }
    EXPECT_GT(total.captures, 1000);
    EXPECT_GT(total.en_passant, 10);
    EXPECT_GT(total.promotions, 100);
    EXPECT_GT(total.castles, 100);
    EXPECT_GT(total.nulls, 300);
    EXPECT_GT(total.unmakes, 3000);
    EXPECT_GT(total.crossings, 100);
}

// --- The file and the embedded network ---------------------------------------------------------

TEST(NetworkFile, EvaluatesAsWrittenAfterARoundTrip) {
    const auto net = random_network(99, EXTREME);
    const auto back = testing::expect_network(read_network(write_network(*net, "round trip")));
    for (const Position& pos : testing::random_game_positions(8, 100, 3))
        ASSERT_EQ(evaluate_full(pos, *back), evaluate_full(pos, *net)) << to_fen(pos);
}

// The build embeds a real network, named by its content, that the reader accepts: never a
// zeroed one.
TEST(EmbeddedNetwork, IsAValidNamedNetwork) {
    const std::string name(embedded_network_name());
    const bool hex =
        name.size() == 20 && std::all_of(name.begin() + 3, name.begin() + 15, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    EXPECT_TRUE(hex && name.starts_with("kv-") && name.ends_with(".nnue")) << name;
    const auto read = testing::expect_network(read_network(embedded_network_bytes()));
    const Network& net = embedded_network();
    EXPECT_EQ(net.feature_weights, read->feature_weights);
    EXPECT_EQ(net.output_weights, read->output_weights);
    EXPECT_EQ(&embedded_network(), &net);
    const auto nonzero = [](const auto& weights) {
        return std::count_if(weights.begin(), weights.end(), [](i16 w) { return w != 0; });
    };
    EXPECT_GT(nonzero(net.feature_weights), INPUTS * HIDDEN / 2);
    EXPECT_GT(nonzero(net.output_weights), HIDDEN);
    const Position start = parse("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(evaluate_full(start, net), reference_evaluate(start, net));
}

// Misuse is an internal failure, never a read outside the stack.
TEST(AccumulatorStack, RefusesMisuse) {
    const auto net = random_network(1, EXTREME);
    const Position start = parse("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    AccumulatorStack stack;
    stack.push_null();
    EXPECT_THROW(stack.evaluate(start), InternalError);
    stack.reset(start, *net);
    EXPECT_THROW(stack.pop(), InternalError);
    for (int i = 1; i < AccumulatorStack::CAPACITY; ++i) stack.push_null();
    EXPECT_THROW(stack.push_null(), InternalError);
    EXPECT_EQ(stack.depth(), AccumulatorStack::CAPACITY - 1);
    EXPECT_EQ(stack.evaluate(start), reference_evaluate(start, *net));
}

INSTANTIATE_TEST_SUITE_P(Network, KernelPaths, ::testing::ValuesIn(ALL_KERNELS), kernel_label);

}  // namespace
}  // namespace kestrovane::nnue
