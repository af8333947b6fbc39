#include "pop3/Connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <thread>

#include "platform/CodePage.h"
#include "pop3/ProtocolLog.h"

namespace pop3 {
namespace {

// Short enough that, with the event handling between two slices, no event
// waits 50 ms.
constexpr auto kSlice = std::chrono::milliseconds(40);

struct ForegroundPump {
    platform::Mutex mutex;
    std::function<void()> pump GUARDED_BY(mutex);
    std::thread::id thread GUARDED_BY(mutex);
};

ForegroundPump& Pump() {
    static ForegroundPump pump;
    return pump;
}

}  // namespace

Deadline ReplyDeadline() {
    return std::chrono::steady_clock::now() + platform::ReplyTimeout();
}

ReplyClock::ReplyClock(std::uint64_t expectedBytes) {
    const auto now = std::chrono::steady_clock::now();
    line_ = now + platform::ReplyTimeout();
    const auto transfer = std::chrono::seconds(expectedBytes / kSlowestBytesPerSecond);
    ceiling_ = line_ + transfer;
}

void ReplyClock::LineArrived() {
    line_ = std::chrono::steady_clock::now() + platform::ReplyTimeout();
}

void SetForegroundPump(std::function<void()> pump) {
    ForegroundPump& state = Pump();
    platform::MutexLock lock(state.mutex);
    state.pump = std::move(pump);
    state.thread = std::this_thread::get_id();
}

bool OnForegroundThread() {
    ForegroundPump& state = Pump();
    {
        platform::MutexLock lock(state.mutex);
        if (state.pump) return state.thread == std::this_thread::get_id();
    }
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && app->thread() == QThread::currentThread();
}

void PumpForegroundEvents(bool userInput) {
    ForegroundPump& state = Pump();
    std::function<void()> pump;
    {
        platform::MutexLock lock(state.mutex);
        if (state.pump) {
            if (state.thread != std::this_thread::get_id()) return;
            pump = state.pump;
        }
    }
    if (pump) {
        pump();
    } else if (OnForegroundThread()) {
        QCoreApplication::processEvents(userInput ? QEventLoop::AllEvents
                                                  : QEventLoop::ExcludeUserInputEvents);
    }
}

std::shared_ptr<Connection> Connection::Connect(const std::string& host, int port,
                                                platform::ConnectFailure* why) {
    auto failed = [why](platform::ConnectFailure failure) -> std::shared_ptr<Connection> {
        if (why != nullptr) *why = failure;
        return nullptr;
    };
    // The name lookup can block for longer than any time-out of ours, and
    // nothing can cut it short, so it runs on a detached thread that may
    // outlive this call, and even the program: at exit it may still be in
    // getaddrinfo() while static objects are destroyed. It therefore touches
    // only what it holds itself: its copies of the arguments and the shared
    // Attempt, which lives until the last of this call and the thread lets
    // go of it, and platform::ConnectTcp, which uses no static object. A
    // socket it opens after we gave up is closed with the Attempt.
    struct Attempt {
        platform::Mutex mutex;
        platform::CondVar done;
        bool finished GUARDED_BY(mutex) = false;
        platform::SocketHandle socket GUARDED_BY(mutex);
        platform::ConnectFailure failure GUARDED_BY(mutex) = platform::ConnectFailure::kOther;
    };
    auto attempt = std::make_shared<Attempt>();
    const auto timeout = platform::ReplyTimeout();
    try {
        std::thread([attempt, host, port, timeout] {
            platform::ConnectFailure failure = platform::ConnectFailure::kNone;
            platform::SocketHandle socket = platform::ConnectTcp(host, port, timeout, &failure);
            platform::MutexLock lock(attempt->mutex);
            attempt->socket = std::move(socket);
            attempt->failure = failure;
            attempt->finished = true;
            attempt->done.NotifyAll();
        }).detach();
    } catch (const std::system_error&) {
        return failed(platform::ConnectFailure::kOther);
    }
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    const bool pumping = OnForegroundThread();
    platform::SocketHandle socket;
    platform::ConnectFailure failure = platform::ConnectFailure::kOther;
    while (true) {
        {
            platform::MutexLock lock(attempt->mutex);
            if (!attempt->finished) {
                const auto now = std::chrono::steady_clock::now();
                // A name lookup that takes longer than the time-out.
                if (now >= deadline) return failed(platform::ConnectFailure::kTimedOut);
                const Deadline sliceEnd = pumping ? std::min(now + kSlice, deadline) : deadline;
                while (!attempt->finished && attempt->done.WaitUntil(attempt->mutex, sliceEnd)) {
                }
            }
            if (attempt->finished) {
                socket = std::move(attempt->socket);
                failure = attempt->failure;
                break;
            }
        }
        if (pumping) PumpForegroundEvents();
    }
    if (!socket.IsOpen()) return failed(failure);
    if (why != nullptr) *why = platform::ConnectFailure::kNone;
    return std::make_shared<Connection>(std::move(socket));
}

Connection::Connection(platform::SocketHandle socket) : socket_(std::move(socket)) {
    if (!socket_.IsOpen()) {
        inStep_.store(false);
        shut_.store(true);
    }
}

void Connection::MarkOutOfStep(std::string_view whyUtf8) {
    platform::MutexLock lock(reasonMutex_);
    const bool wasInStep = inStep_.load();
    if (inStep_.exchange(false)) reason_ = platform::Cp932(whyUtf8);
    if (wasInStep && recorder_ && whyUtf8 != why::kClosedHere)
        recorder_->Note(platform::Cp932("同期外れ ： ") + reason_);
}

std::string Connection::WhyOutOfStep() const {
    platform::MutexLock lock(reasonMutex_);
    return reason_;
}

void Connection::Shut() {
    MarkOutOfStep(why::kClosedHere);
    if (!shut_.exchange(true)) platform::ShutdownSocket(socket_);
}

Io Connection::Wait(bool forWriting, Deadline deadline) {
    const bool pumping = OnForegroundThread();
    while (true) {
        if (stopRequested_.load()) return Io::kCancelled;
        if (shut_.load()) return Io::kClosed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // One last look without waiting: a reply that is already here
            // is not late.
            const bool ready = forWriting ? platform::WaitWritable(socket_.Get(), {})
                                          : platform::WaitReadable(socket_.Get(), {});
            return ready ? Io::kOk : Io::kTimeout;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto slice = std::min<std::chrono::milliseconds>(left, kSlice);
        const bool ready = forWriting ? platform::WaitWritable(socket_.Get(), slice)
                                      : platform::WaitReadable(socket_.Get(), slice);
        if (ready) return shut_.load() ? Io::kClosed : Io::kOk;
        if (pumping) PumpForegroundEvents();
    }
}

Io Connection::WaitReadable(Deadline deadline) {
    return Wait(false, deadline);
}

Io Connection::WaitWritable(Deadline deadline) {
    return Wait(true, deadline);
}

long Connection::Receive(char* data, std::size_t size) {
    if (shut_.load()) return 0;
    return LogReceived(data, platform::RecvOnce(socket_.Get(), data, size));
}

long Connection::PeekNow(char* data, std::size_t size) {
    if (shut_.load()) return 0;
    return platform::PeekNow(socket_.Get(), data, size);
}

long Connection::ReceiveNow(char* data, std::size_t size) {
    if (shut_.load()) return 0;
    return LogReceived(data, platform::RecvNow(socket_.Get(), data, size));
}

Io Connection::SendAll(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        Io ready = WaitWritable(deadline);
        if (ready != Io::kOk) return ready;
        long sent = platform::SendOnce(socket_.Get(), bytes.data(), bytes.size());
        LogSent(bytes.data(), sent);
        if (sent <= 0) return Io::kFailed;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return Io::kOk;
}

void Connection::AttachLog(std::shared_ptr<ProtocolLog> log) {
    recorder_ = log ? std::make_shared<ProtocolRecorder>(std::move(log)) : nullptr;
}

void Connection::RecordNote(std::string text) {
    if (recorder_) recorder_->Note(std::move(text));
}

long Connection::LogReceived(const char* data, long got) {
    if (recorder_ && got > 0) recorder_->Received({data, static_cast<std::size_t>(got)});
    return got;
}

void Connection::LogSent(const char* data, long sent) {
    if (recorder_ && sent > 0) recorder_->Sent({data, static_cast<std::size_t>(sent)});
}

bool Connection::HasUnreadBytes() {
    // One system call: this runs before every command. A peer that has
    // closed is found by the read of the reply instead.
    return !shut_.load() && platform::PendingBytes(socket_.Get()) > 0;
}

}  // namespace pop3
