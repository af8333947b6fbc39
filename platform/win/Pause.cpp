// Windows half of SleepMs (platform/Clock.h). Windows wakes a sleeping
// thread at its timer tick, 15.6 ms by default: a 1 ms pause after each of
// ten thousand headers would take 156 s instead of 10 s. A high-resolution
// waitable timer keeps the pause its length where the system has one
// (Windows 10 1803 on); elsewhere the tick is raised to 1 ms for the
// process while it pauses.
#include <windows.h>

#include "platform/Clock.h"

namespace platform {
namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// One timer per thread, made at its first pause and closed with the thread.
class PauseTimer {
  public:
    PauseTimer() {
        timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
        if (timer_ == nullptr) {
            // An older system: an ordinary timer, with the tick raised.
            timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
            raisedTick_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
        }
    }
    ~PauseTimer() {
        if (timer_ != nullptr) ::CloseHandle(timer_);
        if (raisedTick_) ::timeEndPeriod(1);
    }
    PauseTimer(const PauseTimer&) = delete;
    PauseTimer& operator=(const PauseTimer&) = delete;

    bool Wait(int milliseconds) {
        if (timer_ == nullptr) return false;
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;  // relative, 100 ns units
        if (!::SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) return false;
        return ::WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0;
    }

  private:
    HANDLE timer_ = nullptr;
    bool raisedTick_ = false;
};

}  // namespace

void SleepMs(int milliseconds) {
    if (milliseconds <= 0) {
        ::Sleep(0);
        return;
    }
    thread_local PauseTimer timer;
    if (!timer.Wait(milliseconds)) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace platform
