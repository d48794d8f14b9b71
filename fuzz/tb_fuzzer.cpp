// libFuzzer harness for the tablebase file reader. The first byte picks a table (its material
// and kind), the rest are the file's bytes. Any bytes must either be refused with a reason or
// give a layout from which chosen positions probe to values in range and any index decodes
// without a read outside the bytes. An internal failure or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "crash.hpp"
#include "error.hpp"
#include "position.hpp"
#include "tb/table.hpp"

using namespace kestrovane;

namespace {

struct Target {
    const char* name;
    std::vector<const char*> fens;  // positions of the table's material
};

// Pawnless with three unique pieces, with only the kings unique, symmetric; pawns on one side
// and on both (two pawn groups), and five pieces.
const Target TARGETS[] = {
    {"KQvK", {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", "8/8/8/3k4/8/8/8/KQ6 b - - 0 1"}},
    {"KNNvK", {"8/8/8/8/8/3k4/8/KN1N4 w - - 0 1", "7k/8/8/8/8/8/8/KN1N4 b - - 0 1"}},
    {"KRvKR", {"8/8/8/8/8/2k5/8/KR5r w - - 0 1", "7r/8/8/8/8/2k5/8/KR6 b - - 0 1"}},
    {"KPvK", {"8/P7/8/8/8/8/8/1K4k1 w - - 0 1", "8/8/8/8/8/8/kP6/2K5 b - - 0 1"}},
    {"KPvKP", {"8/8/3p4/8/8/3P4/8/K6k w - - 0 1", "8/6p1/8/8/1P6/8/8/K6k b - - 0 1"}},
    {"KRPvKR", {"8/8/8/8/8/2k5/P6r/KR6 w - - 0 1", "8/4r3/8/8/2P5/2k5/8/KR6 b - - 0 1"}},
};
constexpr std::size_t TARGET_COUNT = std::size(TARGETS);

// The targets' positions, parsed once before the first input: building the attack tables
// under the sanitizers takes longer than one input may.
std::vector<std::vector<Position>> positions;

void probe(const tb::TableBytes& file, const tb::TableLayout& layout, std::size_t target,
           tb::TableKind kind) {
    for (const Position& pos : positions[target]) {
        if (kind == tb::TableKind::Wdl) {
            const int v = tb::stored_wdl(file, layout, pos);
            if (v < -2 || v > 2) fail("a WDL value out of range");
        } else {
            for (const int wdl : {-2, -1, 1, 2}) tb::stored_dtz(file, layout, pos, wdl);
        }
    }
    // Indices spread over every sub-table reach blocks no chosen position does.
    for (const auto& by_file : layout.pairs)
        for (const tb::PairsData& d : by_file)
            for (u64 i = 0; d.entries > 0 && i < 16; ++i)
                tb::decode(file, d, d.entries / 16 * i + i % d.entries);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const Target& target : TARGETS) {
        positions.emplace_back();
        for (const char* fen : target.fens) {
            std::variant<Position, FenError> parsed = Position::from_fen(fen);
            if (std::holds_alternative<FenError>(parsed)) {
                std::fprintf(stderr, "bad seed FEN %s\n", fen);
                std::abort();
            }
            positions.back().push_back(std::get<Position>(std::move(parsed)));
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chosen = data[0] % TARGET_COUNT;
    const Target& target = TARGETS[chosen];
    const tb::TableKind kind =
        (data[0] / TARGET_COUNT) % 2 ? tb::TableKind::Dtz : tb::TableKind::Wdl;
    const tb::TableBytes file{{data + 1, size - 1}};
    try {
        const auto material = tb::parse_table_name(target.name);
        if (!material) fail("bad target name");
        const tb::TableLayout layout = tb::read_layout(file, kind, *material);
        probe(file, layout, chosen, kind);
    } catch (const tb::TableError& refusal) {
        if (refusal.reason.empty()) {
            std::fprintf(stderr, "a refusal without a reason\n");
            std::abort();
        }
    } catch (const InternalError& failure) {
        fuzz::crash_on(failure);
    }
    return 0;
}
