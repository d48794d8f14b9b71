// The UCI program survives what it can meet: a failure in a search, whether on the search thread
// or on a helper, ends that go with one `info string` and its one bestmove, and the next go
// searches as always. The failures are forced: an output that throws inside the search's report,
// and an allocation that fails on a helper thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "makemove.hpp"
#include "session.hpp"
#include "support.hpp"

namespace {

// Armed, the next allocation made on a thread other than the two exempt ones fails, once.
std::atomic<bool> allocation_failure_armed{false};
std::atomic<std::thread::id> exempt_first{};
std::atomic<std::thread::id> exempt_second{};

void* allocate(std::size_t size) {
    if (allocation_failure_armed.load(std::memory_order_relaxed)) {
        const std::thread::id self = std::this_thread::get_id();
        if (self != exempt_first.load() && self != exempt_second.load() &&
            allocation_failure_armed.exchange(false))
            throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

}  // namespace

// Every form that pairs with the plain delete is replaced, the nothrow ones too (the library's
// temporary buffers use them): memory from one allocator must go back to the same one, which
// AddressSanitizer checks.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace kestrovane::uci {
namespace {

// What the program wrote, line by line, and the thread that wrote the last bestmove; the line
// that starts with `fail_at` makes the output throw, once.
class Transcript {
public:
    Output::Sink sink() {
        return [this](std::string_view line) {
            const std::lock_guard lock(mutex_);
            if (!fail_at_.empty() && line.starts_with(fail_at_)) {
                fail_at_.clear();
                throw std::bad_alloc();
            }
            lines_.emplace_back(line);
            if (line.starts_with("bestmove")) writer_ = std::this_thread::get_id();
            changed_.notify_all();
        };
    }

    void fail_at(std::string prefix) {
        const std::lock_guard lock(mutex_);
        fail_at_ = std::move(prefix);
    }

    // The lines since the last call, up to and including the next bestmove.
    std::vector<std::string> until_bestmove() {
        std::unique_lock lock(mutex_);
        const auto has_bestmove = [this] {
            return std::any_of(lines_.begin() + static_cast<std::ptrdiff_t>(read_), lines_.end(),
                               [](const std::string& l) { return l.starts_with("bestmove"); });
        };
        if (!changed_.wait_for(lock, std::chrono::seconds(60), has_bestmove)) return {};
        std::vector<std::string> seen;
        while (read_ < lines_.size()) {
            seen.push_back(lines_[read_++]);
            if (seen.back().starts_with("bestmove")) break;
        }
        return seen;
    }

    std::thread::id bestmove_writer() {
        const std::lock_guard lock(mutex_);
        return writer_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::size_t read_ = 0;
    std::string fail_at_;
    std::thread::id writer_;
};

std::size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The move of a bestmove line, legal in `pos`.
bool plays_a_legal_move(const std::vector<std::string>& lines, const Position& pos) {
    if (lines.empty() || !lines.back().starts_with("bestmove ")) return false;
    const std::string move = lines.back().substr(9, lines.back().find(' ', 9) - 9);
    return move_from_uci(pos, move) != NO_MOVE;
}

class Failures : public ::testing::Test {
protected:
    Failures() : out(transcript.sink()), session(out) {}
    ~Failures() override {
        session.handle("setoption name Threads value 1");
        session.end_of_input();
    }

    Transcript transcript;
    Output out;
    Session session;
};

TEST_F(Failures, ASearchThatFailsGivesOneBestmoveAndTheNextGoWorks) {
    const Position start = testing::parse(START_FEN);
    transcript.fail_at("info depth 3 ");
    session.handle("go depth 6");
    const std::vector<std::string> failed = transcript.until_bestmove();
    EXPECT_EQ(count_starting(failed, "info string failure: out of memory"), 1u);
    EXPECT_EQ(count_starting(failed, "info depth 2 "), 1u);
    EXPECT_EQ(count_starting(failed, "info depth 4 "), 0u);
    EXPECT_EQ(count_starting(failed, "bestmove"), 1u);
    EXPECT_TRUE(plays_a_legal_move(failed, start));

    session.handle("go depth 6");
    const std::vector<std::string> next = transcript.until_bestmove();
    EXPECT_EQ(count_starting(next, "info depth 6 "), 1u);
    EXPECT_EQ(count_starting(next, "info string"), 0u);
    EXPECT_TRUE(plays_a_legal_move(next, start));
}

TEST_F(Failures, AHelperThatFailsGivesOneBestmoveAndTheNextGoWorks) {
    Position pos = testing::parse(START_FEN);
    for (const char* move : {"e2e4", "e7e5"}) make_move(pos, move_from_uci(pos, move));
    session.handle("setoption name Threads value 2");
    // The helper copies the game's moves at its start: that allocation fails.
    session.handle("position startpos moves e2e4 e7e5");
    session.handle("go depth 1");
    ASSERT_EQ(count_starting(transcript.until_bestmove(), "bestmove"), 1u);
    exempt_first = std::this_thread::get_id();
    exempt_second = transcript.bestmove_writer();
    allocation_failure_armed = true;
    session.handle("go depth 12");
    const std::vector<std::string> failed = transcript.until_bestmove();
    allocation_failure_armed = false;
    EXPECT_EQ(count_starting(failed, "info string failure: out of memory"), 1u);
    EXPECT_EQ(count_starting(failed, "bestmove"), 1u);
    EXPECT_TRUE(plays_a_legal_move(failed, pos));

    session.handle("go depth 6");
    const std::vector<std::string> next = transcript.until_bestmove();
    EXPECT_EQ(count_starting(next, "info depth 6 "), 1u);
    EXPECT_EQ(count_starting(next, "info string"), 0u);
    EXPECT_TRUE(plays_a_legal_move(next, pos));
}

}  // namespace
}  // namespace kestrovane::uci
