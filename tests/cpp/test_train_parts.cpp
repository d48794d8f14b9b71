// The trainer's parts: its command line, learning-rate schedule, content hash, held-out split
// and the reading of data files.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "train/checkpoint.hpp"
#include "train/data.hpp"
#include "train/options.hpp"
#include "train/schedule.hpp"
#include "train/sha256.hpp"
#include "train_support.hpp"

namespace kestrovane::train {
namespace {

using testing::ScratchDir;

// Checks the pieces of a training run one at a time, from the command line to the saved
// checkpoint. Parsing options, loading data and loading a checkpoint each return a variant that
// holds either the value or the reason for refusal as a string. The helper parsed takes the value
// and throws the reason, so a bad argument list fails its test at once, while refusal takes the
// reason. The refusal tables compare whole messages, which makes the wording part of the contract.
// Positions come from fixed seeds and files go into scratch directories named for their test, so
// the tests do not depend on one another.
Options parsed(std::vector<std::string> args) {
    auto result = parse_options(args);
    if (auto* problem = std::get_if<std::string>(&result)) throw std::runtime_error(*problem);
    return std::get<Options>(result);
}

// Gives an empty string for arguments that are accepted; as every expected reason has text, a
// wrongly accepted command line fails the comparison.
std::string refusal(std::vector<std::string> args) {
    auto result = parse_options(args);
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "";
}

TEST(TrainOptions, DefaultsAndValues) {
    // Names just the two required options, so everything else read from d is a default.
    const Options d = parsed({"--data", "a", "--out", "o"});
    EXPECT_EQ(d.epochs, 40);
    EXPECT_EQ(d.batch_size, 16384);
    EXPECT_EQ(d.lr_drops, std::vector<int>{30});
    EXPECT_GE(d.threads, 1);

    // A repeated --data adds to the list in the order given, --lr-drop takes several epochs
    // separated by commas, and --resume stands alone without a value.
    const Options o = parsed({"--data", "a", "--data", "b", "--out", "o", "--epochs", "8",
                              "--lr-drop", "3,6", "--result-weight", "0.25", "--seed", "77",
                              "--threads", "3", "--schedule", "cosine", "--resume"});
    EXPECT_EQ(o.data, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(o.epochs, 8);
    EXPECT_EQ(o.lr_drops, (std::vector<int>{3, 6}));
    // Exact comparison is fine here, as 0.25 has an exact binary form.
    EXPECT_EQ(o.result_weight, 0.25f);
    EXPECT_EQ(o.seed, 77u);
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.schedule, Schedule::Cosine);
    EXPECT_TRUE(o.resume);
}

struct RefusalCase {
    std::vector<std::string> args;
    std::string reason;
};

// Has no state of its own; it ties the table of refusals to the test below.
class TrainOptionRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TrainOptionRefusals, SayWhy) { EXPECT_EQ(refusal(GetParam().args), GetParam().reason); }

// Numbers have to be consumed whole, so "12x" is refused instead of being read as 12. The value
// "nan" needs its own case because comparisons with NaN are false, and a test for "below 0 or
// above 1" alone would let it through. The refusal of "3,,4" shows that an empty item in a list is
// not skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, TrainOptionRefusals,
    ::testing::Values(RefusalCase{{"--out", "o"}, "--data is required"},
                      RefusalCase{{"--data", "a"}, "--out is required"},
                      RefusalCase{{"--data", "a", "--out"}, "--out wants a value"},
                      RefusalCase{{"--data", "a", "--out", "o", "--epochs", "0"},
                                  "--epochs wants a whole number of at least 1, not '0'"},
                      RefusalCase{{"--data", "a", "--out", "o", "--batch-size", "12x"},
                                  "--batch-size wants a whole number of at least 1, not '12x'"},
                      RefusalCase{{"--data", "a", "--out", "o", "--result-weight", "1.5"},
                                  "--result-weight wants a number from 0 to 1, not '1.5'"},
                      RefusalCase{{"--data", "a", "--out", "o", "--lr", "nan"},
                                  "--lr wants a number from 0 to 1, not 'nan'"},
                      RefusalCase{{"--data", "a", "--out", "o", "--schedule", "linear"},
                                  "--schedule wants step or cosine, not 'linear'"},
                      RefusalCase{{"--data", "a", "--out", "o", "--lr-drop", "3,,4"},
                                  "--lr-drop wants epochs like 30 or 30,45, not '3,,4'"},
                      RefusalCase{{"--data", "a", "--out", "o", "--seed", "-1"},
                                  "--seed wants a whole number, not '-1'"},
                      RefusalCase{{"--data", "a", "--out", "o", "--learning-rate", "1"},
                                  "unknown option --learning-rate"}));

// The output path, the thread count and --resume may differ between two runs that should give the
// same network, so the canonical form must drop them.
TEST(TrainOptions, CanonicalCommandLeavesOutWhatDoesNotShapeTheNetwork) {
    const std::string one =
        canonical_command(parsed({"--data", "d", "--out", "x", "--threads", "1"}));
    const std::string other =
        canonical_command(parsed({"--data", "d", "--out", "y", "--threads", "9", "--resume"}));
    EXPECT_EQ(one, other);
    // Spells out each default and the order of the options, so a change to either shows up here.
    // With the step schedule, --final-lr has no place in the string.
    EXPECT_EQ(one,
              "kestrovane-train --data d --epochs 40 --batch-size 16384 --lr 0.001 --warmup 200 "
              "--schedule step --lr-drop 30 --lr-gamma 0.1 --weight-decay 0.01 "
              "--result-weight 0.1 --score-scale 200 --heldout 0.01 --seed 1");
    // Read back, the command gives the same options.
    std::vector<std::string> words;
    // Splits at single spaces, starting behind the program name. That name has 16 characters, so
    // the first word starts at 17; the next space is at 23 and the word is the 6 characters of
    // "--data". At the last word find returns npos, and adding 1 wraps it to 0, which ends the
    // loop; substr clips the oversized length to the end of the string.
    for (std::size_t at = one.find(' ') + 1; at != 0; at = one.find(' ', at) + 1)
        words.push_back(one.substr(at, one.find(' ', at) - at));
    // The parser demands --out, which the canonical command leaves out, so any value has to be
    // added before reading it back.
    words.insert(words.end(), {"--out", "z"});
    EXPECT_EQ(canonical_command(parsed(words)), one);
}

// The args are added to a common base command; step counts from 0 over the whole run, not within
// an epoch.
struct RateCase {
    std::vector<std::string> args;
    u64 step;
    float rate;
};

class TrainSchedule : public ::testing::TestWithParam<RateCase> {};

// Ten steps per epoch in every case.
TEST_P(TrainSchedule, RateOfStep) {
    // The base rate of 0.01 is the one the expected rates in the table are worked out from.
    std::vector<std::string> args = {"--data", "d", "--out", "o", "--lr", "0.01"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_NEAR(learning_rate(parsed(args), GetParam().step, 10), GetParam().rate, 1e-9);
}

// A warm-up of 4 gives step 0 a rate of 0.01 * 1/4 = 0.0025 and reaches the full rate at step 3.
// Without --lr-drop the drop follows the number of epochs: 30 of 40, but 3 of 4, hence step 30
// here. Step 15 lies in epoch 1, behind one halving, and step 20 in epoch 2, behind two. The
// cosine over 20 steps is at half the rate at step 10 and at --final-lr at step 20.
INSTANTIATE_TEST_SUITE_P(
    Table, TrainSchedule,
    ::testing::Values(
        RateCase{{"--warmup", "4", "--epochs", "4"}, 0, 0.0025f},
        RateCase{{"--warmup", "4", "--epochs", "4"}, 3, 0.01f},
        RateCase{{"--warmup", "0", "--epochs", "4"}, 29, 0.01f},  // drop after epoch 3
        RateCase{{"--warmup", "0", "--epochs", "4"}, 30, 0.001f},
        RateCase{{"--warmup", "0", "--lr-drop", "1,2", "--lr-gamma", "0.5"}, 15, 0.005f},
        RateCase{{"--warmup", "0", "--lr-drop", "1,2", "--lr-gamma", "0.5"}, 20, 0.0025f},
        RateCase{{"--warmup", "0", "--schedule", "cosine", "--epochs", "2", "--final-lr", "0"},
                 10,
                 0.005f},
        RateCase{{"--warmup", "0", "--schedule", "cosine", "--epochs", "2", "--final-lr", "0.001"},
                 20,
                 0.001f}));

struct DigestCase {
    std::string message;
    std::string digest;
};

class TrainSha256 : public ::testing::TestWithParam<DigestCase> {};

// FIPS 180-2's examples, and messages whose padding ends at each side of a block's end.
TEST_P(TrainSha256, KnownDigests) {
    const std::string& m = GetParam().message;
    // Hashes exactly size() bytes, so the string's terminating null is not part of the message.
    EXPECT_EQ(sha256_hex(std::as_bytes(std::span(m.data(), m.size()))), GetParam().digest);
}

// Padding adds at least one byte and an 8-byte length, and blocks have 64 bytes. A message of 55
// bytes just fits one block (55 + 1 + 8 = 64), 56 spills into a second, 64 fills one block and
// needs another for padding alone, and 120 = 64 + 56 spills into a third. The million bytes are
// 15625 full blocks, followed by one of padding.
INSTANTIATE_TEST_SUITE_P(
    Table, TrainSha256,
    ::testing::Values(
        DigestCase{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{std::string(55, 'a'),
                   "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        DigestCase{std::string(56, 'a'),
                   "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        DigestCase{std::string(64, 'a'),
                   "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        DigestCase{std::string(120, 'a'),
                   "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        DigestCase{std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

// 300 games of random play in three files (the second empty), and each record's game.
struct GamesData {
    DataSet data;
    // Runs parallel to data.records: entry i is the game that record i came from, which the
    // records themselves are not asked for.
    std::vector<int> game_of;

    // A file start is the index of the file's first record, so it is pushed before the records are
    // added. Game 100 pushes the same index twice, which bounds a file without records.
    GamesData() {
        for (int g = 0; g < 300; ++g) {
            if (g % 100 == 0) data.file_starts.push_back(data.records.size());
            if (g == 100) data.file_starts.push_back(data.records.size());
            // One game per call, each with its own seed from 1000 to 1299, so the data is the same
            // in every run.
            for (const auto& p : testing::random_positions(1, 1000 + u64(g))) {
                data.records.push_back(p.record);
                game_of.push_back(g);
            }
        }
    }
};

TEST(TrainSplit, WholeGamesSeededNearTheShare) {
    const GamesData games;
    // The same seed twice must choose the same records, and another seed must choose others;
    // otherwise the seed would have no effect.
    const Split a = split_data(games.data, 5, 0.2);
    const Split b = split_data(games.data, 5, 0.2);
    const Split c = split_data(games.data, 6, 0.2);
    EXPECT_EQ(a.heldout, b.heldout);
    EXPECT_NE(a.heldout, c.heldout);
    EXPECT_EQ(a.train.size() + a.heldout.size(), games.data.records.size());
    // The sizes add up to the number of records and the union has just as many members, so each
    // record is in exactly one of the two parts.
    std::set<u32> all(a.train.begin(), a.train.end());
    all.insert(a.heldout.begin(), a.heldout.end());
    EXPECT_EQ(all.size(), games.data.records.size());

    // Positions of one game resemble each other, so a game with records on both sides would make
    // the held-out loss look better than it is.
    std::set<int> held_games, trained_games;
    for (const u32 i : a.heldout) held_games.insert(games.game_of[i]);
    for (const u32 i : a.train) trained_games.insert(games.game_of[i]);
    for (const int g : held_games) EXPECT_FALSE(trained_games.contains(g)) << "game " << g;
    // A share of 0.2 of 300 games is 60; the split need only come near it, and 40 to 80 pass.
    EXPECT_NEAR(double(held_games.size()), 60.0, 20.0);

    // More data after the first keeps the first records' choice.
    GamesData longer;
    // Appends a further file of 20 games. The start is recorded while records.size() still points
    // at the first new record.
    longer.data.file_starts.push_back(longer.data.records.size());
    for (const auto& p : testing::random_positions(20, 77)) longer.data.records.push_back(p.record);
    const Split more = split_data(longer.data, 5, 0.2);
    // Takes as many leading entries as the shorter data held out. This relies on the held-out
    // indices being listed in record order, with those of the added file at the end.
    const std::vector<u32> first(more.heldout.begin(),
                                 more.heldout.begin() + std::ptrdiff_t(a.heldout.size()));
    EXPECT_EQ(first, a.heldout);
}

TEST(TrainSample, InputsAndTargetFromTheSideToMove) {
    // Black to move, a knight up (White's view -300), Black won.
    const Position pos = testing::parse("4k3/8/8/3n4/8/8/8/4K3 b - - 0 1");
    // The score is given from White's view although Black is to move, so make_sample has to turn
    // its sign.
    const auto record =
        datagen::TrainingRecord::encode(pos, -300, datagen::GameResult::BlackWon, 30);
    // The two settings are the weight of the game result, 0.25, and the score scale, 400.
    const Sample s = make_sample(record, {0.25f, 400.0f});
    ASSERT_EQ(s.count, 3);
    // Squares in order e1, d5, e8; Black sees them flipped, and each side mirrored where the
    // build mirrors (both kings are on the e-file).
    const bool mirror = nnue::mirrored(Square::E1);
    // The first colour is the viewer and the second the piece's owner: us holds the features as
    // Black sees them because Black is to move, and them holds the same pieces as White sees them.
    EXPECT_EQ(s.us[0],
              nnue::feature(Color::Black, Color::White, PieceKind::King, Square::E1, mirror));
    EXPECT_EQ(s.us[1],
              nnue::feature(Color::Black, Color::Black, PieceKind::Knight, Square::D5, mirror));
    EXPECT_EQ(s.them[1],
              nnue::feature(Color::White, Color::Black, PieceKind::Knight, Square::D5, mirror));
    // For Black the score is +300, and the sigmoid of 300/400 is about 0.679. The won game counts
    // as 1, so the target is 0.75 * 0.679 + 0.25 * 1, about 0.759.
    const float expected = 0.75f / (1.0f + std::exp(-300.0f / 400.0f)) + 0.25f * 1.0f;
    EXPECT_FLOAT_EQ(s.target, expected);
}

struct LoadCase {
    // Goes into the name of the scratch directory, so it has to be unique among the cases.
    std::string name;
    std::function<void(const ScratchDir&)> make;  // writes into the scratch directory
    std::string path;                             // given to load_data, within it
    std::string reason;                           // after the file named and ": "
    std::string named = "";                       // the file named, when not the path
};

class TrainDataRefusals : public ::testing::TestWithParam<LoadCase> {};

// Returns the same bytes on each call, as the seed is fixed, so a refusal can come only from the
// byte a case changes. The game must have at least six records, because one case writes into
// record 5.
std::vector<u8> good_file() { return testing::data_file(testing::random_positions(1, 3)); }

TEST_P(TrainDataRefusals, NameTheFileAndTheReason) {
    const ScratchDir dir("load-" + GetParam().name);
    GetParam().make(dir);
    WorkerPool pool(2);
    const std::vector<std::string> paths = {dir / GetParam().path};
    const auto result = load_data(paths, pool);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    // For a directory the message names the file inside it that is at fault, not the path that was
    // passed in.
    const std::string named = GetParam().named.empty() ? GetParam().path : GetParam().named;
    EXPECT_EQ(std::get<std::string>(result), dir / named + ": " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrainDataRefusals,
    ::testing::Values(
        LoadCase{"missing", [](const ScratchDir&) {}, "nothing", "no such file or directory"},
        LoadCase{"empty", [](const ScratchDir& d) { std::filesystem::create_directory(d / "run"); },
                 "run", "no unit-*.kvrecs files"},
        LoadCase{"short",
                 [](const ScratchDir& d) {
                     std::vector<u8> bytes = good_file();
                     // One missing byte leaves the last record incomplete, which must refuse the
                     // file and not just drop that record.
                     bytes.pop_back();
                     testing::write_bytes(d / "unit-00000000.kvrecs", bytes);
                 },
                 "unit-00000000.kvrecs", "truncated"},
        LoadCase{"foreign",
                 [](const ScratchDir& d) {
                     std::vector<u8> bytes = good_file();
                     bytes[0] = 'X';
                     testing::write_bytes(d / "unit-00000000.kvrecs", bytes);
                 },
                 "unit-00000000.kvrecs", "not a record file"},
        LoadCase{"corrupt",
                 [](const ScratchDir& d) {
                     std::vector<u8> bytes = good_file();
                     // Records are counted from 0: skipping the header and five records lands in
                     // the sixth, which the message calls record 5.
                     bytes[datagen::HEADER_SIZE + 5 * datagen::RECORD_SIZE + 26] = 7;  // result
                     testing::write_bytes(d / "unit-00000000.kvrecs", bytes);
                 },
                 "unit-00000000.kvrecs", "record 5 is corrupt"},
        LoadCase{"corrupt-later",
                 [](const ScratchDir& d) {
                     std::filesystem::create_directory(d / "run");
                     // The first file is good, so the fault lies in the second. Its record number
                     // starts again at 0 for each file: the message says record 2, regardless of
                     // how many records came before it.
                     testing::write_bytes(d / "run/unit-00000000.kvrecs", good_file());
                     std::vector<u8> bytes = good_file();
                     // Bytes that carry no data must be zero, so a stray 1 there counts as
                     // corruption.
                     bytes[datagen::HEADER_SIZE + 2 * datagen::RECORD_SIZE + 31] = 1;  // padding
                     testing::write_bytes(d / "run/unit-00000001.kvrecs", bytes);
                 },
                 "run", "record 2 is corrupt", "run/unit-00000001.kvrecs"}));

TEST(TrainData, DirectoriesInNameOrderThenFiles) {
    const ScratchDir dir("load-order");
    const auto first = testing::random_positions(1, 10);
    const auto second = testing::random_positions(1, 11);
    std::filesystem::create_directory(dir / "run");
    // Written in reverse order of their names, so that loading in order of creation would not pass
    // by chance.
    testing::write_bytes(dir / "run/unit-00000001.kvrecs", testing::data_file(second));
    testing::write_bytes(dir / "run/unit-00000000.kvrecs", testing::data_file(first));
    // Does not match unit-*.kvrecs, so the directory scan has to leave it out; its records would
    // otherwise show up in the counts below.
    testing::write_bytes(dir / "run/notes.kvrecs", testing::data_file(first));
    // The name pattern applies to directories alone: a file given by its own path is loaded
    // whatever it is called.
    testing::write_bytes(dir / "single.kvrecs", testing::data_file(second));
    WorkerPool pool(3);
    const std::vector<std::string> paths = {dir / "run", dir / "single.kvrecs"};
    auto result = load_data(paths, pool);
    // The message is evaluated only when the assertion fails, so taking the string from the
    // variant does not throw on success.
    ASSERT_TRUE(std::holds_alternative<DataSet>(result)) << std::get<std::string>(result);
    const DataSet& data = std::get<DataSet>(result);
    // There is one source per path given, not per file, so the two files of the directory are
    // counted together.
    ASSERT_EQ(data.sources.size(), 2u);
    EXPECT_EQ(data.sources[0].records, first.size() + second.size());
    EXPECT_EQ(data.sources[1].records, second.size());
    std::vector<datagen::TrainingRecord> expected;
    // The second game appears twice, once from the directory and once from the single file;
    // repeated records are kept.
    for (const auto* part : {&first, &second, &second})
        for (const auto& p : *part) expected.push_back(p.record);
    EXPECT_EQ(data.records, expected);
}

TEST(TrainCheckpoint, RoundTripsEveryField) {
    const ScratchDir dir("checkpoint");
    Checkpoint c;
    c.command = "kestrovane-train --data d --seed 3";
    c.epochs_done = 2;
    c.model = initial_model(3);
    // The two moment arrays get different values at different places, one near the start and one
    // at the very end, so arrays that were swapped or cut short would not compare equal.
    c.optimiser.m[7] = 0.5f;
    c.optimiser.v[PARAMETER_COUNT - 1] = 0.25f;
    c.optimiser.steps = 99;
    // The first row has NaN as its training loss, which has to survive saving; NaN is unequal to
    // itself, so that field is checked with isnan below.
    c.history = {{0, std::nan(""), 0.2, 0.1, 0.3, 0.0f, 0.0, 0.0},
                 {1, 0.15, 0.12, 0.09, 0.2, 0.001f, 1.5, 1000.0}};
    ASSERT_EQ(save_checkpoint(dir / "c.bin", c), std::nullopt);
    auto loaded = load_checkpoint(dir / "c.bin");
    ASSERT_TRUE(std::holds_alternative<Checkpoint>(loaded)) << std::get<std::string>(loaded);
    const Checkpoint& back = std::get<Checkpoint>(loaded);
    EXPECT_EQ(back.command, c.command);
    EXPECT_EQ(back.epochs_done, 2u);
    EXPECT_EQ(back.optimiser.steps, 99u);
    EXPECT_EQ(back.model.parameters, c.model.parameters);
    EXPECT_EQ(back.optimiser.m, c.optimiser.m);
    EXPECT_EQ(back.optimiser.v, c.optimiser.v);
    ASSERT_EQ(back.history.size(), 2u);
    EXPECT_TRUE(std::isnan(back.history[0].train_loss));
    // Compared exactly, so the file must keep the full double and not a rounded form of it.
    EXPECT_EQ(back.history[1].heldout_result_loss, 0.2);
    EXPECT_EQ(back.history[1].positions_per_second, 1000.0);
}

struct BadCheckpointCase {
    std::string name;
    // Changes the bytes of a valid checkpoint in place, and may also change their number.
    std::function<void(std::vector<u8>&)> spoil;
    std::string reason;
};

class TrainBadCheckpoints : public ::testing::TestWithParam<BadCheckpointCase> {};

TEST_P(TrainBadCheckpoints, AreRefusedWithTheReason) {
    const ScratchDir dir("bad-checkpoint-" + GetParam().name);
    Checkpoint c;
    // The command's 25 characters are part of the byte offset in the "rows" case, so a change of
    // the text has to be carried over there.
    c.command = "kestrovane-train --data d";
    c.history = {{0, std::nan(""), 0.2, 0.1, 0.3, 0.0f, 0.0, 0.0}};
    ASSERT_EQ(save_checkpoint(dir / "c.bin", c), std::nullopt);
    // Spoils a file that was saved properly, so apart from the one change everything in it is
    // valid.
    std::vector<u8> bytes = testing::read_bytes(dir / "c.bin");
    GetParam().spoil(bytes);
    testing::write_bytes(dir / "c.bin", bytes);
    const auto loaded = load_checkpoint(dir / "c.bin");
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded));
    EXPECT_EQ(std::get<std::string>(loaded), dir / "c.bin" + ": " + GetParam().reason);
}

// An empty file is not a checkpoint rather than truncated, because the magic is looked at first.
// The "command" case sets the top byte of the little-endian length at bytes 8 to 11, which then
// claims over two billion characters; such a length must be held against the bytes that are there.
INSTANTIATE_TEST_SUITE_P(
    Table, TrainBadCheckpoints,
    ::testing::Values(
        BadCheckpointCase{"magic", [](std::vector<u8>& b) { b[0] = 'X'; }, "not a checkpoint"},
        BadCheckpointCase{"empty", [](std::vector<u8>& b) { b.clear(); }, "not a checkpoint"},
        BadCheckpointCase{"short", [](std::vector<u8>& b) { b.pop_back(); }, "truncated"},
        BadCheckpointCase{"long", [](std::vector<u8>& b) { b.push_back(0); }, "trailing bytes"},
        BadCheckpointCase{"command", [](std::vector<u8>& b) { b[11] = 0x7F; }, "truncated"},
        BadCheckpointCase{"rows",
                          [](std::vector<u8>& b) {
                              // The offset adds up the 8 bytes of magic, 4 of command length, 25
                              // of command and fields of 4 and 8 bytes, so the row count starts at
                              // 49 and its top byte is 52.
                              b[8 + 4 + 25 + 4 + 8 + 3] = 0x7F;  // the row count's top byte
                          },
                          "truncated"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrovane::train
