// How long the program's pauses really last: SleepMs(1), after each header
// of a listing, and SleepMs(5), between the fetch's tiers. A system whose
// timer ticks every 15.6 ms (Windows by default) would stretch both to a
// tick; the figures show what platform/ makes of them here.
//
//   bench_pause_length [COUNT]     COUNT pauses of each length (default 200)
//
// Prints one line per length: "pause N ms: median M ms, 90% P ms, max X ms".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Clock.h"

namespace {

void Measure(int ms, int count) {
    std::vector<double> taken;
    taken.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        platform::SleepMs(ms);
        taken.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(taken.begin(), taken.end());
    const auto at = [&](double share) {
        return taken[std::min(taken.size() - 1, static_cast<std::size_t>(share * taken.size()))];
    };
    std::printf("pause %d ms: median %.3f ms, 90%% %.3f ms, max %.3f ms\n", ms, at(0.5), at(0.9),
                taken.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Measure(1, count);
    Measure(5, count);
    return 0;
}
