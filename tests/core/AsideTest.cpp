#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "session/Aside.h"
#include "support/WorkerTestSupport.h"

// The event pump runs while the work is still going: the work here cannot
// end until the pump has run, so a RunAside that ran it in line, or that
// only pumped afterwards, would never get there (the work gives up at its
// deadline and the test fails).
TEST(RunAside, HandlesEventsWhileTheWorkRunsAndHandsBackItsException) {
    std::atomic<int> pumped{0};
    testing_support::PumpFor pump([&] { ++pumped; });
    bool sawPump = false;
    std::thread::id workThread;
    RunAside([&] {
        workThread = std::this_thread::get_id();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pumped.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        sawPump = pumped.load() > 0;
    });
    EXPECT_TRUE(sawPump);
    EXPECT_NE(workThread, std::this_thread::get_id());

    EXPECT_THROW(RunAside([] { throw std::length_error("too long"); }), std::length_error);
}

// A handler run by the pump may throw while the work is under way: the
// exception leaves RunAside once the work has ended, instead of ending the
// program on a thread nobody joined.
TEST(RunAside, AnExceptionFromThePumpWaitsForTheWorkAndLeaves) {
    std::atomic<bool> pumped{false};
    testing_support::PumpFor pump([&] {
        pumped.store(true);
        throw std::runtime_error("from a handler");
    });
    std::atomic<bool> workEnded{false};
    EXPECT_THROW(RunAside([&] {
                     const auto deadline =
                         std::chrono::steady_clock::now() + std::chrono::seconds(10);
                     while (!pumped.load() && std::chrono::steady_clock::now() < deadline)
                         std::this_thread::yield();
                     workEnded.store(true);
                 }),
                 std::runtime_error);
    EXPECT_TRUE(pumped.load());
    EXPECT_TRUE(workEnded.load());
}
