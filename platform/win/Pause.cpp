// Windows half of SleepMs (platform/Clock.h). Windows wakes a sleeping
// thread at its timer tick, 15.6 ms by default: a 1 ms pause after each of
// ten thousand headers would take 156 s instead of 10 s. A high-resolution
// waitable timer keeps the pause its length where the system has one
// (Windows 10 1803 on); elsewhere the tick is raised to 1 ms for the rest
// of the process once it first pauses. Under Wine, the host's own sleep,
// trimmed by the slack the host adds, keeps the length better than its
// timers do.
#include <windows.h>

#include <chrono>
#include <vector>

#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/SleepTrim.h"

namespace platform {
namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Timers lent to one pausing thread at a time. They are never closed: a
// timer closed as a thread or the process ends (a thread_local's
// destructor) would run after the C runtime's and the system libraries' own
// clean-up may have begun; the system takes every handle back at exit. There
// are never more timers than threads that paused at the same time.
class TimerPool {
  public:
    static TimerPool& Shared() {
        static TimerPool* const pool = new TimerPool;
        return *pool;
    }

    // A timer, or null when none can be made.
    HANDLE Take() {
        {
            MutexLock lock(mutex_);
            if (!idle_.empty()) {
                HANDLE timer = idle_.back();
                idle_.pop_back();
                return timer;
            }
        }
        HANDLE timer = ::CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (timer != nullptr) return timer;
        // An older system: an ordinary timer, with the tick raised to 1 ms
        // for the rest of the process (its end lowers it again).
        [[maybe_unused]] static const bool raised = ::timeBeginPeriod(1) == TIMERR_NOERROR;
        return ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }

    void Give(HANDLE timer) {
        if (timer == nullptr) return;
        MutexLock lock(mutex_);
        idle_.push_back(timer);
    }

  private:
    Mutex mutex_;
    std::vector<HANDLE> idle_ GUARDED_BY(mutex_);
};

bool WaitOn(HANDLE timer, int milliseconds) {
    if (timer == nullptr) return false;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;  // relative, 100 ns units
    if (!::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
    return ::WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

// Wine sleeps on its host's own clock (a sleep there is a Linux sleep),
// while its waitable timers go through its server, which rounds to the
// millisecond and adds a round trip (1.2 ms, and 5.3 ms for 5 ms). Only
// Wine's ntdll has this export.
bool SleepKeepsLength() {
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// Under Wine: the host's sleep, asked for in its own 100 ns units so that
// it can be trimmed by the slack the host adds (platform/SleepTrim.h);
// Sleep would take whole milliseconds and last 1.1 ms for 1.
using DelayExecution = LONG(NTAPI*)(BOOLEAN alertable, PLARGE_INTEGER interval);

void SleepTrimmed(int milliseconds) {
    static const auto delay = reinterpret_cast<DelayExecution>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtDelayExecution")));
    if (delay == nullptr) {
        ::Sleep(static_cast<DWORD>(milliseconds));
        return;
    }
    static SleepTrim trim;
    trim.Pause(std::chrono::milliseconds(milliseconds), [](std::chrono::nanoseconds length) {
        LARGE_INTEGER interval;
        interval.QuadPart = -static_cast<LONGLONG>((length.count() + 99) / 100);  // relative
        delay(FALSE, &interval);
    });
}

}  // namespace

void SleepMs(int milliseconds) {
    if (milliseconds <= 0) {
        ::Sleep(0);
        return;
    }
    if (SleepKeepsLength()) {
        SleepTrimmed(milliseconds);
        return;
    }
    TimerPool& pool = TimerPool::Shared();
    HANDLE timer = pool.Take();
    const bool waited = WaitOn(timer, milliseconds);
    pool.Give(timer);
    if (!waited) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace platform
