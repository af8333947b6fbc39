// The trim of a sleep whose host overruns it, against made-up hosts: the
// pauses settle on their length where the host's overrun is steady, never
// ask for less than the length minus the cap, and one long hold-up barely
// moves the trim.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/SleepTrim.h"

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

constexpr nanoseconds kPause = 1ms;

// Runs `count` pauses on a host that lets each run `overrun` past what was
// asked, and returns how long the last one took.
nanoseconds PauseOn(platform::SleepTrim& trim, nanoseconds overrun, int count) {
    nanoseconds took{};
    for (int i = 0; i < count; ++i) {
        const nanoseconds asked = trim.Ask(kPause);
        EXPECT_GE(asked, kPause - platform::SleepTrim::kMaxTrim);
        took = asked + overrun;
        trim.Took(kPause, took);
    }
    return took;
}

TEST(SleepTrim, PausesSettleOnTheirLengthWithinTheCap) {
    struct Case {
        const char* host;
        nanoseconds overrun;
        nanoseconds settlesAt;  // how long a pause takes once learnt
    } cases[] = {
        {"Linux's default slack", 50us, kPause},
        {"a host that overruns by little", 7us, kPause},
        {"a host that keeps time", 0us, kPause},
        // More than the cap: the pauses are as long as the host makes them
        // minus the cap, never asked shorter.
        {"a host that overruns by more than the cap", 300us, kPause + 200us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        platform::SleepTrim trim;
        const nanoseconds last = PauseOn(trim, c.overrun, 400);
        EXPECT_LE(last > c.settlesAt ? last - c.settlesAt : c.settlesAt - last, 1us);
    }
}

TEST(SleepTrim, ALongHoldUpMovesTheTrimByAnEighthOfTheCapAtMost) {
    platform::SleepTrim trim;
    PauseOn(trim, 50us, 400);
    const nanoseconds learnt = trim.Trim();
    // The system kept the thread 20 ms past its pause once.
    trim.Took(kPause, trim.Ask(kPause) + 20ms);
    EXPECT_LE(trim.Trim() - learnt, platform::SleepTrim::kMaxTrim / 8);
    // And the next pauses are back at their length.
    EXPECT_LE(PauseOn(trim, 50us, 100) - kPause, 1us);
}

}  // namespace
