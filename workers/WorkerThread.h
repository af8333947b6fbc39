// The common shape of the four worker classes: a short-lived thread that
// runs Execute once and releases its worker object when Execute returns.
//
// The waiting side never holds the worker itself, only its WorkerCompletion,
// which stays valid for as long as anyone holds it: it learns there that the
// thread has ended and what the exchange left behind.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "workers/Workers.h"

// Shared by a worker's thread and the operation that waits for it.
struct WorkerCompletion {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;  // guarded by mutex; set once the worker is released

    // Written by the worker before it ends; read by the waiting side only
    // after it has seen `ended`.
    int result = -10;
    FetchOutcome fetch;
};

class WorkerThread {
  public:
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    virtual ~WorkerThread() = default;

    // Runs the worker's Execute on a new thread, which owns the worker and
    // deletes it when Execute returns, then runs `onEnded` and marks the
    // completion ended. Returns the completion, or null when the thread
    // could not be started (the worker is then deleted and `onEnded` run).
    static std::shared_ptr<WorkerCompletion> Resume(std::unique_ptr<WorkerThread> worker,
                                                    std::function<void()> onEnded = {});

  protected:
    WorkerThread();

    // The exchange. Every way out writes the result once (SetResult).
    virtual void Execute() = 0;

    // Writes the exchange's result into WorkerResult and into this worker's
    // completion. Call while holding WorkerLock.
    void SetResult(int code);
    WorkerCompletion& Completion() { return *completion_; }

  private:
    std::shared_ptr<WorkerCompletion> completion_;
};
