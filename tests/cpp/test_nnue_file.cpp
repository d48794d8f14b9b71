// The network file: what is written reads back weight for weight, and every damaged, foreign or
// missing file is refused with its own reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "nnue/file.hpp"
#include "nnue_support.hpp"

namespace kestrovane::nnue {
namespace {

using testing::expect_network;
using testing::EXTREME;
using testing::put_u32;
using testing::reseal;

constexpr std::string_view DESCRIPTION = "a test network: seed 7, \u00e9t\u00e9 in UTF-8";

std::vector<std::byte> test_file() {
    return write_network(*random_network(7, EXTREME), DESCRIPTION);
}

std::span<const std::byte> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

std::string refusal(std::span<const std::byte> bytes) {
    auto result = read_network(bytes);
    const auto* error = std::get_if<NetworkError>(&result);
    return error != nullptr ? error->reason : "loaded";
}

TEST(NetworkFile, ReadsBackWhatWasWrittenWeightForWeight) {
    const auto net = random_network(7, EXTREME);
    const std::vector<std::byte> bytes = write_network(*net, DESCRIPTION);
    ASSERT_EQ(bytes.size(), file_size(DESCRIPTION.size()));
    const auto back = expect_network(read_network(bytes));
    EXPECT_EQ(back->feature_weights, net->feature_weights);
    EXPECT_EQ(back->feature_bias, net->feature_bias);
    EXPECT_EQ(back->output_weights, net->output_weights);
    EXPECT_EQ(back->output_bias, net->output_bias);
    // Written again, the same bytes: a file is a function of its network and description.
    EXPECT_EQ(write_network(*back, DESCRIPTION), bytes);
}

TEST(NetworkFile, LaysOutTheHeaderLittleEndianAsDrawn) {
    const std::vector<std::byte> bytes = test_file();
    const auto u32_at = [&](std::size_t at) {
        u32 v = 0;
        for (int i = 0; i < 4; ++i) v |= std::to_integer<u32>(bytes[at + i]) << (8 * i);
        return v;
    };
    for (std::size_t i = 0; i < FILE_MAGIC.size(); ++i)
        EXPECT_EQ(std::to_integer<u8>(bytes[i]), FILE_MAGIC[i]) << "magic byte " << i;
    // version, inputs, hidden, output buckets, mirroring, activation, QA, QB, SCALE,
    // description length
    const u32 expected[] = {2,   768, HIDDEN, OUTPUT_BUCKETS, MIRRORED, 1, 255, 64, 400,
                            u32(DESCRIPTION.size())};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(u32_at(8 + 4 * i), expected[i]) << "header field at " << 8 + 4 * i;
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(bytes.data()) + HEADER_SIZE, DESCRIPTION.size()),
        DESCRIPTION);
    // The first feature weight follows the description.
    const auto net = random_network(7, EXTREME);
    const std::size_t first = HEADER_SIZE + DESCRIPTION.size();
    EXPECT_EQ(static_cast<i16>(std::to_integer<u16>(bytes[first]) |
                               std::to_integer<u16>(bytes[first + 1]) << 8),
              net->feature_weights[0]);
}

struct ChecksumCase {
    std::string_view text;
    u64 hash;
};

class Fnv1a : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(Fnv1a, GivesThePublishedValues) {
    EXPECT_EQ(fnv1a64(as_bytes(GetParam().text)), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(NetworkFile, Fnv1a,
                         ::testing::Values(ChecksumCase{"", 0xCBF29CE484222325ull},
                                           ChecksumCase{"a", 0xAF63DC4C8601EC8Cull},
                                           ChecksumCase{"foobar", 0x85944171F73967E8ull}));

// --- Damaged and foreign bytes --------------------------------------------------------------

struct BadFile {
    const char* name;
    std::function<void(std::vector<std::byte>&)> damage;  // applied to a valid file
    std::string reason;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWithTheirReason) {
    std::vector<std::byte> bytes = test_file();
    GetParam().damage(bytes);
    EXPECT_EQ(refusal(bytes), GetParam().reason);
}

// A header field rewritten, the checksum made valid again.
std::function<void(std::vector<std::byte>&)> field(std::size_t at, u32 value) {
    return [=](std::vector<std::byte>& b) {
        put_u32(b, at, value);
        reseal(b);
    };
}

std::function<void(std::vector<std::byte>&)> cut_to(std::size_t size) {
    return [=](std::vector<std::byte>& b) { b.resize(size); };
}

const std::size_t PAYLOAD = HEADER_SIZE + DESCRIPTION.size();
// The build's shape, as a refusal gives it: the width and the buckets are the build's.
const std::string WIDTH = std::to_string(HIDDEN);
const std::string BUCKETS = std::to_string(OUTPUT_BUCKETS);
const std::string ARCHITECTURE = "768x" + WIDTH + "x" + BUCKETS;
// The last output weight, the last bucket's: every bucket's weights are checked.
const int LAST_OUTPUT_WEIGHT = OUTPUT_BUCKETS * 2 * HIDDEN - 1;
const std::size_t OUTPUT_WEIGHTS = PAYLOAD + 2 * (std::size_t{INPUTS} * HIDDEN + HIDDEN);

INSTANTIATE_TEST_SUITE_P(
    NetworkFile, BadFiles,
    ::testing::Values(
        BadFile{"empty", cut_to(0), "empty file"},
        BadFile{"foreign",
                [](auto& b) {
                    const std::string_view zip = "PK\x03\x04 an archive";
                    b.assign(as_bytes(zip).begin(), as_bytes(zip).end());
                },
                "not a network file"},
        BadFile{"another_magic_version", [](auto& b) { b[7] = std::byte{2}; },
                "not a network file"},
        BadFile{"cut_in_the_magic", cut_to(5), "truncated"},
        BadFile{"cut_in_the_header", cut_to(21), "truncated"},
        BadFile{"cut_in_the_description", cut_to(HEADER_SIZE + 3), "truncated"},
        BadFile{"cut_in_the_weights", cut_to(PAYLOAD + 1001), "truncated"},
        BadFile{"cut_in_the_checksum", [](auto& b) { b.resize(b.size() - 1); }, "truncated"},
        BadFile{"checksum_missing", [](auto& b) { b.resize(b.size() - CHECKSUM_SIZE); },
                "truncated"},
        BadFile{"trailing_byte", [](auto& b) { b.push_back(std::byte{0}); }, "trailing bytes"},
        BadFile{"version_1", field(8, 1), "format version 1, expected 2"},
        BadFile{"version_3", field(8, 3), "format version 3, expected 2"},
        BadFile{"hidden_doubled", field(16, 2 * HIDDEN),
                "architecture 768x" + std::to_string(2 * HIDDEN) + "x" + BUCKETS + ", expected " +
                    ARCHITECTURE},
        BadFile{"inputs_769", field(12, 769),
                "architecture 769x" + WIDTH + "x" + BUCKETS + ", expected " + ARCHITECTURE},
        BadFile{"buckets_doubled", field(20, 2 * OUTPUT_BUCKETS),
                "architecture 768x" + WIDTH + "x" + std::to_string(2 * OUTPUT_BUCKETS) +
                    ", expected " + ARCHITECTURE},
        BadFile{"mirroring_other", field(24, MIRRORED ? 0 : 1),
                std::string("mirroring ") + (MIRRORED ? "0, expected 1" : "1, expected 0")},
        BadFile{"activation_2", field(28, 2), "activation 2, expected 1"},
        BadFile{"qa_127", field(32, 127), "quantisation 127/64/400, expected 255/64/400"},
        BadFile{"qb_128", field(36, 128), "quantisation 255/128/400, expected 255/64/400"},
        BadFile{"scale_361", field(40, 361), "quantisation 255/64/361, expected 255/64/400"},
        BadFile{"description_too_long", field(44, 4097),
                "description of 4097 bytes, more than 4096"},
        BadFile{"description_longer_than_written", field(44, DESCRIPTION.size() + 1), "truncated"},
        BadFile{"checksum_byte_flipped", [](auto& b) { b.back() ^= std::byte{0x01}; },
                "checksum mismatch"},
        BadFile{"weight_byte_flipped", [](auto& b) { b[PAYLOAD + 12345] ^= std::byte{0x40}; },
                "checksum mismatch"},
        BadFile{"description_not_utf8",
                [](auto& b) {
                    b[HEADER_SIZE] = std::byte{0xC0};  // an overlong lead byte
                    reseal(b);
                },
                "description not UTF-8"},
        BadFile{"output_weight_128",
                [](auto& b) {
                    b[OUTPUT_WEIGHTS + 2 * 5] = std::byte{128};
                    b[OUTPUT_WEIGHTS + 2 * 5 + 1] = std::byte{0};
                    reseal(b);
                },
                "output weight 5 is 128, outside +-127"},
        BadFile{"output_weight_minus_128",
                [](auto& b) {
                    b[OUTPUT_WEIGHTS + 2 * LAST_OUTPUT_WEIGHT] = std::byte{0x80};
                    b[OUTPUT_WEIGHTS + 2 * LAST_OUTPUT_WEIGHT + 1] = std::byte{0xFF};
                    reseal(b);
                },
                "output weight " + std::to_string(LAST_OUTPUT_WEIGHT) +
                    " is -128, outside +-127"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Files on disk ----------------------------------------------------------------------------

class NetworkFiles : public ::testing::Test {
protected:
    NetworkFiles()
        : dir(std::filesystem::temp_directory_path() /
              ("kestrovane-nnue-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(dir);
    }
    ~NetworkFiles() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, std::span<const std::byte> bytes) const {
        const std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::string load_refusal(const std::string& path) const {
        auto result = load_network(path);
        const auto* error = std::get_if<NetworkError>(&result);
        return error != nullptr ? error->reason : "loaded";
    }

    std::filesystem::path dir;
};

TEST_F(NetworkFiles, LoadWhatWasWritten) {
    const auto net = random_network(11, EXTREME);
    const auto back = expect_network(load_network(write("net.nnue", write_network(*net, "x"))));
    EXPECT_EQ(back->feature_weights, net->feature_weights);
    EXPECT_EQ(back->output_weights, net->output_weights);
    EXPECT_EQ(back->output_bias, net->output_bias);
}

TEST_F(NetworkFiles, AreRefusedWhenMissingADirectoryEmptyOrLong) {
    EXPECT_EQ(load_refusal((dir / "absent.nnue").string()), "no such file");
    EXPECT_EQ(load_refusal(dir.string()), "is a directory");
    EXPECT_EQ(load_refusal(write("empty.nnue", {})), "empty file");
    // Longer than any valid file: refused as trailing without being read whole.
    std::vector<std::byte> long_file = test_file();
    long_file.resize(file_size(MAX_DESCRIPTION) + 4096);
    EXPECT_EQ(load_refusal(write("long.nnue", long_file)), "trailing bytes");
    EXPECT_EQ(load_refusal((dir / "absent" / "net.nnue").string()), "no such file");
}

// --- The writer's preconditions --------------------------------------------------------------

TEST(NetworkWriter, RefusesWhatNoReaderWouldLoad) {
    const auto net = random_network(3, EXTREME);
    EXPECT_THROW(write_network(*net, std::string(MAX_DESCRIPTION + 1, 'x')), InternalError);
    EXPECT_NO_THROW(write_network(*net, std::string(MAX_DESCRIPTION, 'x')));
    EXPECT_THROW(write_network(*net, "\xFF"), InternalError);
    net->output_weights[17] = 128;
    EXPECT_THROW(write_network(*net, ""), InternalError);
}

}  // namespace
}  // namespace kestrovane::nnue
