#include "workers/WorkerThread.h"

#include <system_error>
#include <thread>

WorkerThread::WorkerThread() : completion_(std::make_shared<WorkerCompletion>()) {}

void WorkerThread::SetResult(int code) {
    WorkerResult.store(code);
    completion_->result = code;
}

namespace {

void MarkEnded(const std::shared_ptr<WorkerCompletion>& done,
               const std::function<void()>& onEnded) {
    if (onEnded) onEnded();
    {
        std::lock_guard<std::mutex> lock(done->mutex);
        done->ended = true;
    }
    done->changed.notify_all();
}

}  // namespace

std::shared_ptr<WorkerCompletion> WorkerThread::Resume(std::unique_ptr<WorkerThread> worker,
                                                       std::function<void()> onEnded) {
    std::shared_ptr<WorkerCompletion> done = worker->completion_;
    WorkerThread* raw = worker.get();
    try {
        std::thread thread([raw, done, onEnded] {
            std::unique_ptr<WorkerThread> owned(raw);
            owned->Execute();
            owned.reset();  // the worker is released before anyone learns it ended
            MarkEnded(done, onEnded);
        });
        worker.release();  // the thread owns it now
        thread.detach();
    } catch (const std::system_error&) {
        worker.reset();
        MarkEnded(done, onEnded);
        return nullptr;
    }
    return done;
}
