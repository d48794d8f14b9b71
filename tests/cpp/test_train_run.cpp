// Whole training runs on a few thousand positions: the trainer learns, a seed names one network
// whatever the thread count, a resumed run equals one never stopped, and the integer network
// the engine reads scores as the float network it was trained as.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fen.hpp"
#include "nnue/accumulator.hpp"
#include "nnue/file.hpp"
#include "train/checkpoint.hpp"
#include "train/model.hpp"
#include "train/options.hpp"
#include "train/run.hpp"
#include "train/sha256.hpp"
#include "train_support.hpp"

namespace kestrovane::train {
namespace {

using testing::ScratchDir;

// About 8000 positions of 150 games, in two run directories.
struct TinyData {
    ScratchDir dir{"data"};
    std::vector<testing::PlayedPosition> positions = testing::random_positions(600, 2027, 60);

    TinyData() {
        for (const char* run : {"a", "b"}) std::filesystem::create_directory(dir / run);
        const auto half = positions.begin() + std::ptrdiff_t(positions.size() / 2);
        testing::write_bytes(dir / "a/unit-00000000.kvrecs",
                             testing::data_file({positions.begin(), half}));
        testing::write_bytes(dir / "b/unit-00000000.kvrecs",
                             testing::data_file({half, positions.end()}));
    }
};

TinyData& tiny_data() {
    static TinyData data;
    return data;
}

constexpr int TINY_EPOCHS = 5;

Options tiny_options(const std::string& out, std::vector<std::string> extra = {}) {
    // clang-format off
    std::vector<std::string> args = {
        "--data", tiny_data().dir / "a", "--data", tiny_data().dir / "b", "--out", out,
        "--epochs", std::to_string(TINY_EPOCHS), "--batch-size", "1024", "--lr", "0.01",
        "--warmup", "10", "--heldout", "0.1", "--threads", "4", "--result-weight", "0.3"};
    // clang-format on
    args.insert(args.end(), extra.begin(), extra.end());
    return std::get<Options>(parse_options(args));
}

RunResult trained(const Options& options) {
    std::ostringstream log;
    auto result = run_training(options, log);
    if (auto* problem = std::get_if<std::string>(&result)) throw std::runtime_error(*problem);
    return std::get<RunResult>(result);
}

std::vector<EpochFigures> history_of(const std::string& out) {
    auto checkpoint = load_checkpoint(out + "/checkpoint.bin");
    if (auto* problem = std::get_if<std::string>(&checkpoint)) throw std::runtime_error(*problem);
    return std::get<Checkpoint>(checkpoint).history;
}

TEST(TrainRun, HeldOutLossFallsWellBelowItsStart) {
    const ScratchDir out("learns");
    const RunResult result = trained(tiny_options(out.path.string()));
    const std::vector<EpochFigures> history = history_of(out.path.string());
    ASSERT_EQ(history.size(), std::size_t{TINY_EPOCHS} + 1);
    EXPECT_EQ(history.back().heldout_loss, result.heldout_loss);
    EXPECT_LT(result.heldout_loss, 0.25 * history.front().heldout_loss)
        << "start " << history.front().heldout_loss << ", end " << result.heldout_loss;

    // The file is named by its content and says how it was made; the figures are in the CSV.
    const std::vector<u8> bytes = testing::read_bytes(result.network);
    const auto digest = sha256_hex(std::as_bytes(std::span(bytes)));
    EXPECT_EQ(std::filesystem::path(result.network).filename(),
              "kv-" + digest.substr(0, 12) + ".nnue");
    const std::string text(bytes.begin() + nnue::HEADER_SIZE,
                           bytes.begin() + nnue::HEADER_SIZE + bytes[44] + 256 * bytes[45]);
    const u32 hidden = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | u32{bytes[19]} << 24;
    EXPECT_EQ(text.rfind("(768->" + std::to_string(hidden) + ")x2->1 ", 0), 0u) << text;
    EXPECT_NE(text.find("seed 1;"), std::string::npos) << text;
    EXPECT_NE(text.find(tiny_data().dir / "a"), std::string::npos) << text;
    EXPECT_NE(text.find("command: " + canonical_command(tiny_options("elsewhere"))),
              std::string::npos);
    std::ifstream csv(out / "loss.csv");
    std::string line;
    int lines = 0;
    while (std::getline(csv, line)) ++lines;
    EXPECT_EQ(lines, TINY_EPOCHS + 2);  // the header, epoch 0 and each epoch
}

struct RepeatCase {
    std::string name;
    std::vector<std::string> first;
    std::vector<std::string> second;
};

class TrainRepeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(TrainRepeat, SameSeedSameBytes) {
    const ScratchDir one("repeat-1-" + GetParam().name), two("repeat-2-" + GetParam().name);
    const RunResult a = trained(tiny_options(one.path.string(), GetParam().first));
    const RunResult b = trained(tiny_options(two.path.string(), GetParam().second));
    EXPECT_EQ(std::filesystem::path(a.network).filename(),
              std::filesystem::path(b.network).filename());
    EXPECT_EQ(testing::read_bytes(a.network), testing::read_bytes(b.network));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrainRepeat,
    ::testing::Values(RepeatCase{"again", {"--epochs", "2"}, {"--epochs", "2"}},
                      RepeatCase{"threads",
                                 {"--epochs", "2", "--threads", "1"},
                                 {"--epochs", "2", "--threads", "4"}}),
    [](const auto& info) { return info.param.name; });

TEST(TrainRepeat, AnotherSeedAnotherNetwork) {
    const ScratchDir one("seed-1"), two("seed-2");
    const RunResult a = trained(tiny_options(one.path.string(), {"--epochs", "1"}));
    const RunResult b = trained(tiny_options(two.path.string(), {"--epochs", "1", "--seed", "2"}));
    EXPECT_NE(testing::read_bytes(a.network), testing::read_bytes(b.network));
}

TEST(TrainResume, StoppedAndResumedEqualsUninterrupted) {
    const ScratchDir whole("whole"), parts("parts");
    const RunResult a = trained(tiny_options(whole.path.string(), {"--epochs", "3"}));
    const RunResult stopped =
        trained(tiny_options(parts.path.string(), {"--epochs", "3", "--stop-after", "1"}));
    EXPECT_EQ(stopped.network, "");
    EXPECT_EQ(history_of(parts.path.string()).size(), 2u);
    const RunResult b =
        trained(tiny_options(parts.path.string(), {"--epochs", "3", "--resume", "--threads", "3"}));
    EXPECT_EQ(testing::read_bytes(a.network), testing::read_bytes(b.network));
    const auto uninterrupted = history_of(whole.path.string());
    const auto resumed = history_of(parts.path.string());
    ASSERT_EQ(resumed.size(), 4u);
    for (std::size_t e = 1; e < resumed.size(); ++e) {
        EXPECT_EQ(resumed[e].train_loss, uninterrupted[e].train_loss) << "epoch " << e;
        EXPECT_EQ(resumed[e].heldout_loss, uninterrupted[e].heldout_loss) << "epoch " << e;
    }
}

TEST(TrainResume, RefusesAnotherTrainingsCheckpoint) {
    const ScratchDir out("other");
    trained(tiny_options(out.path.string(), {"--epochs", "2", "--stop-after", "1"}));
    std::ostringstream log;
    const auto result = run_training(
        tiny_options(out.path.string(), {"--epochs", "2", "--resume", "--seed", "9"}), log);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result),
              "the checkpoint is of another training: " +
                  canonical_command(tiny_options("elsewhere", {"--epochs", "2"})));
}

// The engine's integer score of the exported network against the float model's, on positions
// the training never saw. Rounding the output weights to 1/QB leaves a few centipawns of
// difference on average, more where many neurons are active; a wrong layout, half or scale of
// any layer leaves hundreds.
TEST(TrainQuantise, EngineScoresAsTheFloatModel) {
    const ScratchDir out("quantise");
    const RunResult result = trained(tiny_options(out.path.string()));
    auto checkpoint = std::get<Checkpoint>(load_checkpoint(out / "checkpoint.bin"));
    const std::vector<u8> raw = testing::read_bytes(result.network);
    auto loaded = nnue::read_network(std::as_bytes(std::span(raw)));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<nnue::Network>>(loaded));
    const nnue::Network& net = *std::get<std::unique_ptr<nnue::Network>>(loaded);

    double spread = 0.0;
    double total = 0.0;
    const auto positions = testing::random_positions(10, 99);
    for (const auto& p : positions) {
        const Sample sample = make_sample(p.record, {0.3f, 400.0f});
        const double floating = model_output(checkpoint.model, sample) * nnue::SCALE;
        const double integer = nnue::evaluate_full(p.position, net);
        EXPECT_LT(std::abs(floating - integer), 40.0)
            << to_fen(p.position) << ": float " << floating << ", engine " << integer;
        total += std::abs(floating - integer);
        spread = std::max(spread, std::abs(floating));
    }
    EXPECT_LT(total / double(positions.size()), 10.0);
    EXPECT_GT(spread, 200.0);  // the network has learnt scores far from zero
}

}  // namespace
}  // namespace kestrovane::train
