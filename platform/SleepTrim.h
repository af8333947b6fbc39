// How much shorter to ask for a sleep that its system lets run past its
// end. Linux may wake a sleeping thread up to its timer slack late (50 µs
// by default; the Linux build lowers its own), and its timers add some
// more on a virtual machine: a 1 ms pause lasts 1.05 ms there. Under Wine
// a Windows program's sleeps are Linux sleeps whose slack the program
// cannot lower: 1.1 ms. The trim learns the overrun from the sleeps
// before (an eighth of the way at each) and asks that much less, so that
// the pauses last their length on average. It never exceeds kMaxTrim, and
// one sleep held up by the system moves it by at most an eighth of that.
//
// Free of the system, so that it can be tested with made-up overruns. Any
// thread: a step lost to two threads at once only slows the learning.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {

class SleepTrim {
  public:
    static constexpr std::chrono::nanoseconds kMaxTrim{100'000};

    // How long to ask for a pause of `wanted`.
    std::chrono::nanoseconds Ask(std::chrono::nanoseconds wanted) const {
        return std::max(std::chrono::nanoseconds{0},
                        wanted - std::chrono::nanoseconds{trim_.load(std::memory_order_relaxed)});
    }

    // A pause of `wanted` took `took`.
    void Took(std::chrono::nanoseconds wanted, std::chrono::nanoseconds took) {
        const auto overrun = std::clamp(took - wanted, -kMaxTrim, kMaxTrim);
        const auto trim = std::chrono::nanoseconds{trim_.load(std::memory_order_relaxed)};
        const auto next = std::clamp(trim + overrun / 8, std::chrono::nanoseconds{0}, kMaxTrim);
        trim_.store(next.count(), std::memory_order_relaxed);
    }

    // Pauses for `wanted` through `sleep` (a sleep of the system, given a
    // length), asked for the trimmed length, and learns from how long it
    // took.
    template <class Sleep>
    void Pause(std::chrono::nanoseconds wanted, Sleep&& sleep) {
        const auto start = std::chrono::steady_clock::now();
        sleep(Ask(wanted));
        Took(wanted, std::chrono::steady_clock::now() - start);
    }

    std::chrono::nanoseconds Trim() const {
        return std::chrono::nanoseconds{trim_.load(std::memory_order_relaxed)};
    }

  private:
    std::atomic<std::chrono::nanoseconds::rep> trim_{0};
};

}  // namespace platform
