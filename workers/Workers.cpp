#include "workers/Workers.h"

#include <chrono>
#include <memory>

#include "platform/Files.h"
#include "platform/Mutex.h"
#include "workers/FetchWorker.h"
#include "workers/IdListWorker.h"
#include "workers/KeepAliveWorker.h"
#include "workers/ReplyReader.h"
#include "workers/SizeListWorker.h"
#include "workers/WorkerThread.h"

std::atomic<int> WorkerResult{kWorkerFailed};

namespace {

// Keep-alive exchanges started and not yet ended, so that connect,
// disconnect and batch can wait for the one on the socket to finish.
struct KeepAliveCount {
    platform::Mutex mutex;
    platform::CondVar changed;
    int running GUARDED_BY(mutex) = 0;
};

KeepAliveCount& KeepAlives() {
    static KeepAliveCount count;
    return count;
}

// Starts the worker and waits for it, letting the window process its events
// every pop3::kForegroundSlice (handlers may run nested in here). Returns
// the worker's own result: a worker started by a nested command writes its
// result into WorkerResult too, but never into another worker's return.
WorkerCode StartAndWait(std::unique_ptr<WorkerThread> worker, FetchOutcome* fetch,
                        std::function<void()> onEnded = {}) {
    pop3::Connection& session = worker->Session();
    std::shared_ptr<WorkerCompletion> done =
        WorkerThread::Resume(std::move(worker), std::move(onEnded));
    if (!done) return kWorkerFailed;  // the thread did not start; WorkerResult stays so
    try {
        while (!done->WaitForEnd(pop3::ForegroundSliceLeft())) pop3::PumpForegroundEventsIfDue();
        pop3::PumpForegroundEventsIfDue();
    } catch (...) {
        // The caller leaves with the exception: the exchange is cut short
        // and waited for here, so no worker outlives the wait for it.
        session.RequestStop();
        while (!done->WaitForEnd(pop3::kForegroundSlice)) {
        }
        done->Join();
        throw;
    }
    done->Join();
    if (fetch != nullptr) *fetch = done->fetch;
    WorkerResult.store(done->result);
    return done->result;
}

}  // namespace

namespace {

// A session that can take a command: open and in step.
bool Usable(const MailSession& session) {
    return session && session->InStep();
}

}  // namespace

namespace {

WorkerCode Fetch(MailSession session, int number, char* buffer, std::size_t size,
                 unsigned char useRetr, FetchOutcome* outcome, bool pauses, bool bufferZeroed) {
    WorkerResult.store(kWorkerFailed);
    if (outcome != nullptr) *outcome = FetchOutcome{};
    if (!Usable(session)) return kWorkerFailed;
    WorkerCode result = StartAndWait(
        std::make_unique<FetchWorker>(session, number, buffer, size, useRetr, pauses, bufferZeroed),
        outcome);
    if (result == kWorkerOkNormalised) {
        // The line breaks were not all the server's own; one NOOP exchange
        // shows whether the session still stands at a reply boundary.
        (void)RunKeepAlive(session);
        result = kWorkerOk;
        WorkerResult.store(result);
    }
    return result;
}

}  // namespace

WorkerCode RunFetch(MailSession session, int number, char* buffer, std::size_t size,
                    unsigned char useRetr, FetchOutcome* outcome, bool pauses) {
    return Fetch(std::move(session), number, buffer, size, useRetr, outcome, pauses, false);
}

WorkerCode RunFetch(MailSession session, int number, platform::ZeroedPages& buffer,
                    unsigned char useRetr, FetchOutcome* outcome, bool pauses) {
    return Fetch(std::move(session), number, buffer.Data(), buffer.Size(), useRetr, outcome, pauses,
                 true);
}

WorkerCode RunSizeList(MailSession session, std::string& body, std::size_t capacity, bool sent) {
    WorkerResult.store(kWorkerFailed);
    if (!Usable(session)) return kWorkerFailed;
    return StartAndWait(std::make_unique<SizeListWorker>(session, &body, capacity, sent), nullptr);
}

WorkerCode RunIdList(MailSession session, std::string& body, std::size_t capacity,
                     const std::string& command, bool sent) {
    WorkerResult.store(kWorkerFailed);
    if (!Usable(session)) return kWorkerFailed;
    return StartAndWait(std::make_unique<IdListWorker>(session, &body, capacity, command, sent),
                        nullptr);
}

WorkerCode RunKeepAlive(MailSession session) {
    WorkerResult.store(kWorkerFailed);
    if (!Usable(session)) return kWorkerFailed;
    KeepAliveCount& count = KeepAlives();
    {
        platform::MutexLock lock(count.mutex);
        ++count.running;
    }
    auto ended = [&count] {
        {
            platform::MutexLock lock(count.mutex);
            --count.running;
        }
        count.changed.NotifyAll();
    };
    return StartAndWait(std::make_unique<KeepAliveWorker>(session), nullptr, ended);
}

void WaitForKeepAliveToEnd() {
    // User input stays queued: the caller is about to use the session and
    // must not be overtaken by a handler nested in its own wait. The window
    // still repaints. The exchange itself is bounded by its reply time-out.
    KeepAliveCount& count = KeepAlives();
    while (true) {
        {
            platform::MutexLock lock(count.mutex);
            const auto sliceEnd = std::chrono::steady_clock::now() + pop3::ForegroundSliceLeft();
            while (count.running != 0 && count.changed.WaitUntil(count.mutex, sliceEnd)) {
            }
            if (count.running == 0) return;
        }
        pop3::PumpForegroundEventsIfDue(false);
    }
}

void SetWorkerEventPump(std::function<void(bool userInput)> pump) {
    pop3::SetForegroundPump(std::move(pump));
}

std::string TempFilePath() {
    // Beside the save files, so that storing it is a move within one file
    // system wherever SAVE/ is mounted; "_" keeps it apart from every save
    // name.
    return platform::ProgramFolder() + "SAVE/_mfdkest.tmp";
}
