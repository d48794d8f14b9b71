// libFuzzer harness for the UCI program's input side: arbitrary bytes read as bounded lines, each
// line read as a command, positions set up with their moves, and go planned for both sides. Any
// input must come out as a command or a reason; an internal failure, a crash or a hang is a
// finding. The search itself is not run here: the search tests and the pipe tests cover it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "command.hpp"
#include "engine.hpp"
#include "crash.hpp"
#include "error.hpp"
#include "plan.hpp"
#include "reader.hpp"

using namespace kestrovane;
using namespace kestrovane::uci;

namespace {

// Small enough that mutations reach the bound.
constexpr std::size_t FUZZ_LINE_BYTES = 512;

void carry_out(const Command& command) {
    if (const auto* position = std::get_if<SetPosition>(&command)) {
        // As UCI_Chess960 off and on read it.
        for (const Variant variant : {Variant::Standard, Variant::Chess960}) {
            auto set_up = Position::from_fen(position->fen, variant);
            if (auto* pos = std::get_if<Position>(&set_up))
                (void)engine::play_moves(*pos, position->moves, variant);
        }
    } else if (const auto* go = std::get_if<Go>(&command)) {
        for (const Color side : {Color::White, Color::Black}) {
            const SearchPlan plan = plan_search(go->params, side, DEFAULT_MOVE_OVERHEAD_MS);
            if (plan.limits.soft_ms > plan.limits.hard_ms || plan.limits.max_depth < 1 ||
                plan.limits.max_depth > engine::MAX_DEPTH)
                fail("go planned limits the driver cannot keep");
        }
    } else if (const auto* invalid = std::get_if<Invalid>(&command)) {
        if (invalid->reason.empty()) fail("a refusal without a reason");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fmemopen(text.data(), size, "r"),
                                                         std::fclose);
    if (!file) return 0;
    LineReader reader(file.get(), FUZZ_LINE_BYTES);
    try {
        std::string line;
        for (ReadStatus status; (status = reader.next(line)) != ReadStatus::End;) {
            if (status == ReadStatus::Line) carry_out(parse_command(line));
            if (line.size() > FUZZ_LINE_BYTES) fail("a line beyond the bound");
        }
    } catch (const InternalError& failure) {
        fuzz::crash_on(failure);
    }
    return 0;
}
