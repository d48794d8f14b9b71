// The engine lock: exclusive use, poisoning by a failure that escapes a holder, and the one
// process-wide engine state.
#include <gtest/gtest.h>

#include <cstdlib>

#include "search.hpp"

namespace kestrovane {
namespace {

const char* const POISONED_TEXT =
    "the engine state's lock is poisoned by an earlier internal failure";

// The text of the internal failure that taking the lock raises, or "" when it is taken.
std::string failure_of_taking(PoisonLock& lock) {
    try {
        PoisonLock::Guard guard(lock);
        return "";
    } catch (const InternalError& error) {
        return error.text;
    }
}

TEST(PoisonLock, NormalReleaseLeavesItUsable) {
    PoisonLock lock;
    { PoisonLock::Guard guard(lock); }
    EXPECT_FALSE(lock.poisoned());
    EXPECT_EQ(failure_of_taking(lock), "");
}

TEST(PoisonLock, FailureHandledInsideTheHolderDoesNotPoison) {
    PoisonLock lock;
    {
        PoisonLock::Guard guard(lock);
        try {
            fail("handled");
        } catch (const InternalError&) {
        }
    }
    EXPECT_FALSE(lock.poisoned());
}

TEST(PoisonLock, FailureEscapingTheHolderPoisonsForGood) {
    PoisonLock lock;
    try {
        PoisonLock::Guard guard(lock);
        fail("broken invariant");
    } catch (const InternalError& error) {
        EXPECT_EQ(error.text, "broken invariant");
    }
    EXPECT_TRUE(lock.poisoned());
    EXPECT_EQ(failure_of_taking(lock), POISONED_TEXT);
    // The failed attempt released the mutex: the next one fails again instead of hanging.
    EXPECT_EQ(failure_of_taking(lock), POISONED_TEXT);
}

// A holder that takes and releases the lock normally while some other exception is unwinding
// the stack did not fail itself.
struct LocksWhileUnwinding {
    PoisonLock& lock;
    ~LocksWhileUnwinding() { PoisonLock::Guard guard(lock); }
};

TEST(PoisonLock, UnrelatedUnwindingDoesNotPoison) {
    PoisonLock lock;
    try {
        LocksWhileUnwinding holder{lock};
        fail("elsewhere");
    } catch (const InternalError&) {
    }
    EXPECT_FALSE(lock.poisoned());
}

TEST(LockEngine, CreatesTheStateOnce) {
    EngineState* first = nullptr;
    {
        auto engine = lock_engine();
        first = &*engine;
    }
    auto engine = lock_engine();
    EXPECT_EQ(&*engine, first);
}

// Runs in a child process, so that the poisoned engine lock does not outlive the test.
TEST(LockEngineDeathTest, InternalFailureWhileHeldPoisonsEveryLaterLock) {
    EXPECT_EXIT(
        {
            try {
                auto engine = lock_engine();
                engine->tt.new_search();
                fail("broken invariant");
            } catch (const InternalError&) {
            }
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    auto engine = lock_engine();
                    std::exit(1);
                } catch (const InternalError& error) {
                    if (error.text != POISONED_TEXT) std::exit(2);
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrovane
