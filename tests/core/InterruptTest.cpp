// The interrupt flag: a poll throws Interrupted once it is set, from any thread; the hook runs on
// its own thread only, and at most once per period.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/Interrupt.h"

using namespace lowthrust;

namespace {
struct ClearAfter {
    ~ClearAfter() {
        setInterruptHook(nullptr);
        clearInterrupt();
    }
};
}  // namespace

TEST(Interrupt, PollThrowsWhileTheFlagIsSet) {
    ClearAfter clear;
    EXPECT_NO_THROW(pollInterrupt());
    requestInterrupt();
    EXPECT_TRUE(interruptRequested());
    EXPECT_THROW(pollInterrupt(), Interrupted);
    EXPECT_THROW(pollInterrupt(), Interrupted);  // stays set for every thread of the run
    try {
        pollInterrupt();
    } catch (const Error& e) {  // one of the library's errors
        EXPECT_STREQ(e.what(), "interrupted");
    }
    clearInterrupt();
    EXPECT_NO_THROW(pollInterrupt());
}

TEST(Interrupt, WorkerThreadsStopOnTheFlag) {
    ClearAfter clear;
    std::atomic<int> stopped{0};
    std::atomic<bool> started{false};
    auto worker = [&] {
        try {
            for (;;) {
                started = true;
                pollInterrupt();
            }
        } catch (const Interrupted&) {
            ++stopped;
        }
    };
    std::thread a(worker), b(worker);
    while (!started) std::this_thread::yield();
    requestInterrupt();
    a.join();
    b.join();
    EXPECT_EQ(stopped, 2);
}

TEST(Interrupt, HookRunsOnItsThreadAtItsPeriodAndCanStopTheRun) {
    ClearAfter clear;
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    setInterruptHook([&calls] {
        if (++calls == 2) requestInterrupt();
    });
    // Other threads never run it.
    std::thread([] {
        for (int k = 0; k < 1000; ++k) pollInterrupt();
    }).join();
    EXPECT_EQ(calls, 0);
    EXPECT_THROW(for (;;) pollInterrupt(), Interrupted);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(calls, 2);
    // Two periods must have passed before the second call (no upper bound: the machine is shared).
    EXPECT_GE(elapsed, 2 * kInterruptHookPeriod);
}
