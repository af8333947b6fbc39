#include "session/Aside.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/Mutex.h"
#include "pop3/Connection.h"

void RunAside(const std::function<void()>& work) {
    if (!pop3::OnForegroundThread()) {
        work();
        return;
    }
    struct State {
        platform::Mutex mutex;
        platform::CondVar changed;
        bool done GUARDED_BY(mutex) = false;
    } state;
    std::exception_ptr error;
    std::thread thread;
    // A handler run by the pump below may throw: the thread is joined on
    // the way out, since `work` uses what this frame holds (and a joinable
    // thread must never be destroyed).
    struct JoinOnExit {
        std::thread& thread;
        ~JoinOnExit() {
            if (thread.joinable()) thread.join();
        }
    } joinOnExit{thread};
    try {
        thread = std::thread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            platform::MutexLock lock(state.mutex);
            state.done = true;
            state.changed.NotifyAll();
        });
    } catch (const std::system_error&) {
        work();
        return;
    }
    bool done = false;
    while (!done) {
        {
            platform::MutexLock lock(state.mutex);
            const auto sliceEnd = std::chrono::steady_clock::now() + pop3::ForegroundSliceLeft();
            while (!state.done && state.changed.WaitUntil(state.mutex, sliceEnd)) {
            }
            done = state.done;
        }
        pop3::PumpForegroundEventsIfDue();
    }
    // The join orders the thread's writes (`error`, whatever `work` wrote)
    // before what follows.
    thread.join();
    if (error) std::rethrow_exception(error);
}
