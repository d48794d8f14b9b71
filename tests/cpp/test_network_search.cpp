// The search by the network, through the facade: a search never meets another evaluation's or
// network's scores, the network in use changes only by a file that passes every check, the
// accumulators follow every move of every thread's line, and the kernels search the same tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench.hpp"
#include "engine.hpp"
#include "movegen.hpp"
#include "nnue/accumulator.hpp"
#include "nnue/embedded.hpp"
#include "nnue/file.hpp"
#include "nnue/kernels.hpp"
#include "nnue_support.hpp"
#include "shared.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::parse;

const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const char* const MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8";
const char* const ENDGAME = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";
// Both sides may castle either way, the kings and rooks away from the standard squares.
const char* const CHESS960 = "1rkr3q/pppbbppp/2n2n2/3pp3/3PP3/2N2N2/PPPBBPPP/1RKR3Q w BDbd - 0 1";

bool same_result(const SearchResult& a, const SearchResult& b) {
    return a.nodes == b.nodes && a.score == b.score && a.depth == b.depth && a.move == b.move;
}

SearchResult search_by(const char* fen, i32 depth, Evaluation evaluation,
                       Variant variant = Variant::Standard) {
    Position pos = std::get<Position>(Position::from_fen(fen, variant));
    return engine::search(pos, engine::depth_limits(depth), {},
                          {{}, engine::DEFAULT_LINES, evaluation});
}

// A search from an empty table, as a fresh process makes it.
SearchResult fresh_search(const char* fen, i32 depth, Evaluation evaluation) {
    engine::clear_table();
    return search_by(fen, depth, evaluation);
}

// Each test starts and ends with the embedded network in use, whatever it loads.
class NetworkSearch : public ::testing::Test {
protected:
    NetworkSearch()
        : dir_(std::filesystem::temp_directory_path() /
               ("kestrovane-network-search-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(dir_);
        engine::use_embedded_network();
    }
    ~NetworkSearch() override {
        engine::use_embedded_network();
        std::filesystem::remove_all(dir_);
    }

    std::string write(const std::string& name, std::span<const std::byte> bytes) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir_;
};

struct Switch {
    Evaluation before;
    Evaluation after;
};

const char* name_of(Evaluation evaluation) {
    return evaluation == Evaluation::Classical ? "classical" : "network";
}

void PrintTo(const Switch& s, std::ostream* os) {
    *os << name_of(s.before) << " to " << name_of(s.after);
}

class EvaluationSwitch : public NetworkSearch, public ::testing::WithParamInterface<Switch> {};

TEST_P(EvaluationSwitch, ASearchAfterTheOtherEvaluationsIsASearchFromAnEmptyTable) {
    for (const char* fen : {KIWIPETE, MIDDLEGAME, ENDGAME}) {
        const SearchResult fresh = fresh_search(fen, 5, GetParam().after);
        fresh_search(fen, 5, GetParam().before);
        EXPECT_TRUE(same_result(search_by(fen, 5, GetParam().after), fresh)) << fen;
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, EvaluationSwitch,
                         ::testing::Values(Switch{Evaluation::Network, Evaluation::Classical},
                                           Switch{Evaluation::Classical, Evaluation::Network}),
                         [](const auto& info) {
                             return info.param.after == Evaluation::Classical ? "ToClassical"
                                                                              : "ToNetwork";
                         });

// What the test above relies on: by the same evaluation, the table a search leaves is read by
// the next one, which then walks another tree than from an empty table.
TEST_F(NetworkSearch, TheSameEvaluationKeepsTheTable) {
    for (const Evaluation evaluation : {Evaluation::Classical, Evaluation::Network}) {
        for (const char* fen : {KIWIPETE, MIDDLEGAME, ENDGAME}) {
            const SearchResult fresh = fresh_search(fen, 5, evaluation);
            EXPECT_FALSE(same_result(search_by(fen, 5, evaluation), fresh)) << fen;
        }
    }
}

TEST_F(NetworkSearch, ALoadedNetworkIsInUseAndItsSearchesStartFromAnEmptyTable) {
    const auto net = nnue::random_network(11, nnue::REALISTIC);
    const std::string path = write("kv-loaded.nnue", nnue::write_network(*net, "seed 11"));
    const Position pos = parse(MIDDLEGAME);

    const SearchResult embedded = fresh_search(MIDDLEGAME, 7, Evaluation::Network);
    ASSERT_EQ(engine::load_network(path), std::nullopt);
    EXPECT_EQ(engine::network_name(), "kv-loaded.nnue");
    EXPECT_EQ(engine::network_score(pos), bounded_network_score(nnue::evaluate_full(pos, *net)));
    const SearchResult after_switch = search_by(MIDDLEGAME, 7, Evaluation::Network);
    EXPECT_FALSE(same_result(after_switch, embedded));
    EXPECT_TRUE(same_result(after_switch, fresh_search(MIDDLEGAME, 7, Evaluation::Network)));

    engine::use_embedded_network();
    EXPECT_EQ(engine::network_name(), engine::embedded_network_name());
    EXPECT_EQ(engine::network_score(pos),
              bounded_network_score(nnue::evaluate_full(pos, nnue::embedded_network())));
    EXPECT_TRUE(same_result(search_by(MIDDLEGAME, 7, Evaluation::Network), embedded));
}

struct BadFile {
    const char* name;
    std::string reason;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class RefusedNetwork : public NetworkSearch, public ::testing::WithParamInterface<BadFile> {
protected:
    // The file of each case, made in the test's directory.
    std::string make(std::string_view name) const {
        std::vector<std::byte> bytes =
            nnue::write_network(*nnue::random_network(3, nnue::REALISTIC), "");
        if (name == "missing") return (dir_ / "missing.nnue").string();
        if (name == "directory") return dir_.string();
        if (name == "empty") bytes.clear();
        if (name == "foreign") bytes[0] = std::byte{'P'};
        if (name == "truncated") bytes.resize(bytes.size() / 2);
        if (name == "version") {
            testing::put_u32(bytes, 8, 1);
            testing::reseal(bytes);
        }
        return write(std::string(name) + ".nnue", bytes);
    }
};

TEST_P(RefusedNetwork, KeepsTheNetworkInUseAndSaysWhy) {
    const Position pos = parse(KIWIPETE);
    const std::string name = engine::network_name();
    const i32 score = engine::network_score(pos);
    EXPECT_EQ(engine::load_network(make(GetParam().name)), GetParam().reason);
    EXPECT_EQ(engine::network_name(), name);
    EXPECT_EQ(engine::network_score(pos), score);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedNetwork,
    ::testing::Values(BadFile{"missing", "no such file"}, BadFile{"directory", "is a directory"},
                      BadFile{"empty", "empty file"}, BadFile{"foreign", "not a network file"},
                      BadFile{"truncated", "truncated"},
                      BadFile{"version", "format version 1, expected 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every thread's accumulators are back at the root when a search ends, stopped in the middle of
// a depth or not: each push had its pop.
TEST_F(NetworkSearch, EveryThreadsAccumulatorsAreBackAtTheRoot) {
    ASSERT_EQ(engine::set_threads(3), 3u);
    for (const u64 nodes : {engine::NO_LIMIT, u64{30000}}) {
        Position pos = parse(KIWIPETE);
        auto state = lock_engine();
        state->network = &nnue::embedded_network();
        state->use_evaluation({Evaluation::Network, 0});
        iterative_deepening(*state, pos, {engine::NO_LIMIT, engine::NO_LIMIT, nodes, 6},
                            {{}, 1, Evaluation::Network});
        state->network = nullptr;
        for (const auto& worker : state->workers) EXPECT_EQ(worker->accumulators.depth(), 0);
    }
    engine::set_threads(1);
}

// The network's lines, several of them, on several threads and in Chess960: each best move is
// a legal root move, each line's first move a different one.
TEST_F(NetworkSearch, FindsLegalDistinctLinesOnEveryThreadCount) {
    for (const std::size_t threads : {1u, 4u}) {
        ASSERT_EQ(engine::set_threads(threads), threads);
        for (const auto& [fen, variant] : {std::pair{KIWIPETE, Variant::Standard},
                                           std::pair{CHESS960, Variant::Chess960}}) {
            Position pos = std::get<Position>(Position::from_fen(fen, variant));
            const std::vector<Move> legal = engine::legal_moves(pos);
            std::set<u16> firsts;
            struct Lines {
                std::set<u16>& firsts;
                static Verdict report(void* context, const IterationReport& r) {
                    auto& self = *static_cast<Lines*>(context);
                    self.firsts.clear();
                    for (const RootLine& line : r.lines) self.firsts.insert(line.move.raw);
                    return Verdict::Continue;
                }
            } lines{firsts};
            const SearchResult result =
                engine::search(pos, engine::depth_limits(5), {nullptr, Lines::report, &lines},
                               {{}, 3, Evaluation::Network});
            EXPECT_NE(std::find(legal.begin(), legal.end(), result.move), legal.end()) << fen;
            EXPECT_EQ(firsts.size(), 3u) << fen;
        }
    }
    engine::set_threads(1);
}

// The kernels give identical scores, so the network's bench visits the same nodes on each.
TEST_F(NetworkSearch, EveryKernelSearchesTheSameTree) {
    const nnue::Kernels fastest = nnue::active_kernels();
    std::optional<u64> nodes;
    for (const nnue::Kernels kernels : nnue::ALL_KERNELS) {
        if (!nnue::set_kernels(kernels)) continue;
        const u64 counted = engine::bench(5, {}, Evaluation::Network)->nodes;
        if (nodes) {
            EXPECT_EQ(counted, *nodes) << nnue::kernels_name(kernels);
        }
        nodes = counted;
    }
    nnue::set_kernels(fastest);
}

}  // namespace
}  // namespace kestrovane
