#include "workers/WorkerThread.h"

#include <system_error>

WorkerCompletion::~WorkerCompletion() {
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

bool WorkerCompletion::WaitForEnd(std::chrono::milliseconds slice) {
    platform::MutexLock lock(mutex);
    const auto sliceEnd = std::chrono::steady_clock::now() + slice;
    while (!ended && changed.WaitUntil(mutex, sliceEnd)) {
    }
    return ended;
}

void WorkerCompletion::Join() {
    if (thread.joinable()) thread.join();
}

WorkerThread::WorkerThread() : completion_(std::make_shared<WorkerCompletion>()) {}

void WorkerThread::SetResult(WorkerCode code) {
    WorkerResult.store(code);
    completion_->result = code;
}

namespace {

void MarkEnded(WorkerCompletion& done, const std::function<void()>& onEnded) {
    if (onEnded) onEnded();
    {
        platform::MutexLock lock(done.mutex);
        done.ended = true;
    }
    done.changed.NotifyAll();
}

}  // namespace

std::shared_ptr<WorkerCompletion> WorkerThread::Resume(std::unique_ptr<WorkerThread> worker,
                                                       std::function<void()> onEnded) {
    std::shared_ptr<WorkerCompletion> done = worker->completion_;
    try {
        // The closure owns the worker from here on: it is the only owner,
        // on this thread until the new one starts, then on that one.
        done->thread = std::thread([owned = std::move(worker), done, onEnded]() mutable {
            try {
                owned->Execute();
            } catch (...) {
                // Whatever the exception was, the position in the server's
                // stream is now unknown; the lock guards have already let go.
                owned->Session().MarkOutOfStep(pop3::why::kInternal);
                owned->SetResult(kWorkerFailed);
            }
            owned.reset();  // the worker is released before anyone learns it ended
            MarkEnded(*done, onEnded);
        });
    } catch (const std::system_error&) {
        // std::thread destroyed the closure, and the worker with it.
        MarkEnded(*done, onEnded);
        return nullptr;
    }
    return done;
}
