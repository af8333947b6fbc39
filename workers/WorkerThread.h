// The common shape of the four worker classes: a short-lived thread that
// runs Execute once and releases its worker object when Execute returns.
//
// The waiting side never holds the worker itself, only its WorkerCompletion,
// which stays valid for as long as anyone holds it: it learns there that the
// thread has ended and what the exchange left behind, and joins the thread
// there, so no worker thread outlives the wait for it (nor, at exit, the
// static objects it uses).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Mutex.h"
#include "workers/Workers.h"

// Shared by a worker's thread and the operation that waits for it.
struct WorkerCompletion {
    WorkerCompletion() = default;
    WorkerCompletion(const WorkerCompletion&) = delete;
    WorkerCompletion& operator=(const WorkerCompletion&) = delete;
    // Joins a thread nobody joined (not when the thread itself lets go of
    // the last reference: it is then ending anyway).
    ~WorkerCompletion();

    // Waits up to `slice` for the worker to end. True once it has (the
    // worker object is then released and `onEnded` has run); the waiting
    // side then calls Join.
    bool WaitForEnd(std::chrono::milliseconds slice) EXCLUDES(mutex);
    // Waits for the thread itself to finish. Afterwards `result` and `fetch`
    // are the caller's to read. Called by the thread that started it.
    void Join();

    platform::Mutex mutex;
    platform::CondVar changed;
    bool ended GUARDED_BY(mutex) = false;

    // Written by the worker thread alone while it runs; handed to the
    // waiting side by Join (the join orders the two, no lock is needed).
    WorkerCode result = kWorkerFailed;
    FetchOutcome fetch;

    // The worker's thread. Set by Resume, joined by Join; only ever touched
    // by the thread that called Resume (the worker's own thread never looks
    // at it).
    std::thread thread;
};

class WorkerThread {
  public:
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    virtual ~WorkerThread() = default;

    // Moves the worker into a new thread, which runs its Execute, deletes
    // it when Execute returns, then runs `onEnded` and marks the completion
    // ended. Returns the completion, whose Join the caller runs once it has
    // seen the end; or null when the thread could not be started (the
    // worker is then deleted and `onEnded` run).
    static std::shared_ptr<WorkerCompletion> Resume(std::unique_ptr<WorkerThread> worker,
                                                    std::function<void()> onEnded = {});

    // The session the exchange runs on; valid for as long as the worker is.
    virtual pop3::Connection& Session() const = 0;

  protected:
    WorkerThread();

    // The exchange. Every way out writes the result once (SetResult). An
    // exception that leaves it fails the exchange: the result is -10 and
    // the session it ran on is out of step, since nothing tells how far
    // into a reply it had read.
    virtual void Execute() = 0;

    // Writes the exchange's result into WorkerResult and into this worker's
    // completion. Call while holding WorkerLock.
    void SetResult(WorkerCode code);
    WorkerCompletion& Completion() { return *completion_; }

  private:
    std::shared_ptr<WorkerCompletion> completion_;
};
