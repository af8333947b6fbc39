#include "workers/Workers.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Files.h"
#include "workers/Emp3gmsfunit.h"
#include "workers/Emp3gufunit.h"
#include "workers/Emp3npunit.h"
#include "workers/Unit2.h"
#include "workers/WorkerThread.h"

std::atomic<int> WorkerResult{-10};
std::string IdListCommand;

namespace {

std::function<void()>& EventPump() {
    static std::function<void()> pump;  // interface thread only
    return pump;
}

void PumpEvents() {
    if (EventPump()) {
        EventPump()();
    } else if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

// Keep-alive exchanges started and not yet ended, so that connect,
// disconnect and batch can wait for the one on the socket to finish.
struct KeepAliveCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;  // guarded by mutex
};

KeepAliveCount& KeepAlives() {
    static KeepAliveCount count;
    return count;
}

// Starts the worker and waits for it in 50 ms slices, letting the window
// process its events in between (handlers may run nested in here). Returns
// the worker's own result: a worker started by a nested command writes its
// result into WorkerResult too, but never into another worker's return.
int StartAndWait(std::unique_ptr<WorkerThread> worker, FetchOutcome* fetch,
                 std::function<void()> onEnded = {}) {
    std::shared_ptr<WorkerCompletion> done =
        WorkerThread::Resume(std::move(worker), std::move(onEnded));
    if (!done) return -10;  // the thread did not start; WorkerResult stays -10
    while (true) {
        std::unique_lock<std::mutex> lock(done->mutex);
        if (done->changed.wait_for(lock, std::chrono::milliseconds(50),
                                   [&] { return done->ended; })) {
            break;
        }
        lock.unlock();
        PumpEvents();
    }
    if (fetch != nullptr) *fetch = done->fetch;
    WorkerResult.store(done->result);
    return done->result;
}

}  // namespace

int RunFetch(int socket, int number, char* buffer, std::size_t size, unsigned char useRetr,
             FetchOutcome* outcome) {
    WorkerResult.store(-10);
    if (outcome != nullptr) *outcome = FetchOutcome{};
    if (socket == -1) return -10;
    int result =
        StartAndWait(std::make_unique<GETORGMAIL>(socket, number, buffer, size, useRetr), outcome);
    if (result == 2) {
        // The line breaks were not the server's to begin with; one NOOP
        // exchange brings the session back to a known reply boundary.
        (void)RunKeepAlive(socket);
        result = 1;
        WorkerResult.store(result);
    }
    return result;
}

int RunSizeList(int socket, std::string& body, std::size_t capacity) {
    WorkerResult.store(-10);
    if (socket == -1) return -10;
    return StartAndWait(std::make_unique<TEMP3GMSF>(socket, &body, capacity), nullptr);
}

int RunIdList(int socket, std::string& body, std::size_t capacity) {
    WorkerResult.store(-10);
    if (socket == -1) return -10;
    return StartAndWait(std::make_unique<TEMP3GUF>(socket, &body, capacity), nullptr);
}

int RunKeepAlive(int socket) {
    WorkerResult.store(-10);
    if (socket == -1) return -10;
    KeepAliveCount& count = KeepAlives();
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        ++count.running;
    }
    auto ended = [&count] {
        {
            std::lock_guard<std::mutex> lock(count.mutex);
            --count.running;
        }
        count.changed.notify_all();
    };
    return StartAndWait(std::make_unique<TEMP3NP>(socket), nullptr, ended);
}

void WaitForKeepAliveToEnd() {
    // No events are processed here: the caller is about to use the socket
    // and must not be overtaken by a handler nested in its own wait. The
    // exchange is bounded by the reply time-out of each of its waits.
    KeepAliveCount& count = KeepAlives();
    std::unique_lock<std::mutex> lock(count.mutex);
    count.changed.wait(lock, [&] { return count.running == 0; });
}

void SetWorkerEventPump(std::function<void()> pump) {
    EventPump() = std::move(pump);
}

std::string TempFilePath() {
    return platform::ProgramFolder() + "TEMP/_mfdkest.tmp";
}
