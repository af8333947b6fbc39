#include "pop3/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/CodePage.h"
#include "pop3/ProtocolLog.h"

namespace pop3 {
namespace {

constexpr auto kSlice = kForegroundSlice;

struct ForegroundPump {
    platform::Mutex mutex;
    std::function<void(bool)> pump GUARDED_BY(mutex);
    std::thread::id thread GUARDED_BY(mutex);
};

ForegroundPump& Pump() {
    static ForegroundPump pump;
    return pump;
}

// When this thread's events were last handled. Replies that each come
// within a slice would otherwise chain into one long stretch without
// events: a login through 20 ms round trips is four of them.
thread_local std::chrono::steady_clock::time_point lastPumped;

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

void SetForegroundPump(std::function<void(bool userInput)> pump) {
    ForegroundPump& state = Pump();
    platform::MutexLock lock(state.mutex);
    state.pump = std::move(pump);
    state.thread = std::this_thread::get_id();
}

std::function<void(bool userInput)> ForegroundPumpInstalled() {
    ForegroundPump& state = Pump();
    platform::MutexLock lock(state.mutex);
    return state.pump;
}

bool OnForegroundThread() {
    ForegroundPump& state = Pump();
    platform::MutexLock lock(state.mutex);
    return state.pump && state.thread == std::this_thread::get_id();
}

void PumpForegroundEvents(bool userInput) {
    ForegroundPump& state = Pump();
    std::function<void(bool)> pump;
    {
        platform::MutexLock lock(state.mutex);
        if (!state.pump || state.thread != std::this_thread::get_id()) return;
        pump = state.pump;
    }
    // From its start: the next run is due a slice after this one began,
    // however long this one takes.
    const auto started = std::chrono::steady_clock::now();
    pump(userInput);
    lastPumped = started;
}

std::chrono::milliseconds ForegroundSliceLeft() {
    if (!OnForegroundThread()) return kSlice;
    return std::clamp<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(lastPumped + kSlice -
                                                     std::chrono::steady_clock::now()),
        {}, kSlice);
}

void PumpForegroundEventsIfDue(bool userInput) {
    if (std::chrono::steady_clock::now() >= lastPumped + kSlice) PumpForegroundEvents(userInput);
}

std::shared_ptr<Connection> Connection::Connect(const std::string& host, int port,
                                                platform::ConnectFailure* why,
                                                std::shared_ptr<StopSignal> stop) {
    auto failed = [why](platform::ConnectFailure failure) -> std::shared_ptr<Connection> {
        if (why != nullptr) *why = failure;
        return nullptr;
    };
    if (!stop) stop = std::make_shared<StopSignal>();
    // The name lookup can block for longer than any time-out of ours, and
    // nothing can cut it short, so it runs on a detached thread that may
    // outlive this call, and even the program: at exit it may still be in
    // getaddrinfo() while static objects are destroyed. It therefore touches
    // only what it holds itself: its copies of the arguments and the shared
    // Attempt, which lives until the last of this call and the thread lets
    // go of it, and platform::ConnectTcp, which uses no static object. A
    // socket it opens after we gave up (a time-out, the user's stop) is
    // closed with the Attempt. Whatever it throws ends it as a failure: an
    // exception on a thread of its own would end the program.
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
            platform::ConnectFailure failure = platform::ConnectFailure::kOther;
            platform::SocketHandle socket;
            try {
                socket = platform::ConnectTcp(host, port, timeout, &failure);
            } catch (...) {
                socket = platform::SocketHandle();
                failure = platform::ConnectFailure::kOther;
            }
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
    bool finished = false;
    while (!finished) {
        // Left to the thread: it ends on its own, and closes what it opened.
        if (stop->Requested()) return failed(platform::ConnectFailure::kOther);
        {
            platform::MutexLock lock(attempt->mutex);
            if (!attempt->finished) {
                const auto now = std::chrono::steady_clock::now();
                // A name lookup that takes longer than the time-out.
                if (now >= deadline) return failed(platform::ConnectFailure::kTimedOut);
                // Off the interface thread nothing can ask for a stop in
                // between but another thread: it is looked at every slice.
                const Deadline sliceEnd = std::min(now + ForegroundSliceLeft(), deadline);
                while (!attempt->finished && attempt->done.WaitUntil(attempt->mutex, sliceEnd)) {
                }
            }
            if (attempt->finished) {
                socket = std::move(attempt->socket);
                failure = attempt->failure;
                finished = true;
            }
        }
        if (pumping) PumpForegroundEventsIfDue();
    }
    if (stop->Requested()) return failed(platform::ConnectFailure::kOther);
    if (!socket.IsOpen()) return failed(failure);
    if (why != nullptr) *why = platform::ConnectFailure::kNone;
    return std::make_shared<Connection>(std::move(socket), std::move(stop));
}

Connection::Connection(platform::SocketHandle socket, std::shared_ptr<StopSignal> stop)
    : socket_(std::move(socket)), stop_(stop ? std::move(stop) : std::make_shared<StopSignal>()) {
    if (!socket_.IsOpen()) {
        inStep_.store(false);
        shut_.store(true);
    }
}

void Connection::MarkOutOfStep(std::string_view whyUtf8) {
    platform::MutexLock lock(reasonMutex_);
    if (!inStep_.exchange(false)) return;
    reason_ = platform::Cp932(whyUtf8);
    if (recorder_ && whyUtf8 != why::kClosedHere)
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
        if (stop_->Requested()) return Io::kCancelled;
        if (shut_.load()) return Io::kClosed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // One last look without waiting: a reply that is already here
            // is not late.
            const bool ready = forWriting ? platform::WaitWritable(socket_.Get(), {})
                                          : platform::WaitReadable(socket_.Get(), {});
            return ready ? Io::kOk : Io::kTimeout;
        }
        // The socket is looked at before each run of the events, so that
        // events which take longer than a slice cannot keep a reply waiting.
        const auto slice = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now),
                                    ForegroundSliceLeft());
        const bool ready = forWriting ? platform::WaitWritable(socket_.Get(), slice)
                                      : platform::WaitReadable(socket_.Get(), slice);
        if (pumping) PumpForegroundEventsIfDue();
        if (ready) return shut_.load() ? Io::kClosed : Io::kOk;
    }
}

Io Connection::WaitReadable(Deadline deadline) {
    if (stop_->Requested()) return Io::kCancelled;
    if (AheadBytes() > 0 && !shut_.load()) return Io::kOk;
    if (tls_) return TlsWaitReadable(deadline);
    return Wait(false, deadline);
}

Io Connection::WaitWritable(Deadline deadline) {
    return Wait(true, deadline);
}

long Connection::CopyAhead(char* data, std::size_t size) const {
    const std::size_t count = std::min(size, AheadBytes());
    if (count > 0) std::memcpy(data, ahead_.get() + aheadBegin_, count);
    return static_cast<long>(count);
}

long Connection::TakeAhead(char* data, std::size_t size) {
    const long count = CopyAhead(data, size);
    aheadBegin_ += static_cast<std::size_t>(count);
    return count;
}

long Connection::Receive(char* data, std::size_t size) {
    if (shut_.load()) return 0;
    if (AheadBytes() > 0) return LogReceived(data, TakeAhead(data, size));
    if (tls_) return LogReceived(data, TlsReceive(data, size, false, true));
    return LogReceived(data, platform::RecvOnce(socket_.Get(), data, size));
}

long Connection::PeekNow(char* data, std::size_t size) {
    if (shut_.load()) return 0;
    if (AheadBytes() == 0) {
        if (!ahead_) ahead_ = std::make_unique_for_overwrite<char[]>(kAheadBytes);
        const long got = tls_ ? TlsReceive(ahead_.get(), kAheadBytes, false, false)
                              : platform::RecvNow(socket_.Get(), ahead_.get(), kAheadBytes);
        if (got <= 0) return got;
        aheadBegin_ = 0;
        aheadEnd_ = static_cast<std::size_t>(got);
    }
    return CopyAhead(data, size);
}

long Connection::ReceiveNow(char* data, std::size_t size) {
    if (shut_.load()) return 0;
    if (AheadBytes() > 0) return LogReceived(data, TakeAhead(data, size));
    if (tls_) return LogReceived(data, TlsReceive(data, size, false, false));
    return LogReceived(data, platform::RecvNow(socket_.Get(), data, size));
}

Io Connection::SendCommand(std::string_view lines) {
    if (!InStep()) return Io::kFailed;
    if (HasUnreadBytes()) {
        MarkOutOfStep(why::kStray);
        return Io::kFailed;
    }
    const Io sent = SendAll(lines, ReplyDeadline());
    if (sent != Io::kOk) MarkOutOfStep(WhyOf(sent));
    return sent;
}

Io Connection::SendAll(std::string_view bytes, Deadline deadline) {
    if (tls_) return TlsSendAll(bytes, deadline);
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
    if (shut_.load()) return false;
    if (AheadBytes() > 0) return true;
    if (tls_) {
        // Only application bytes count: a TLS 1.3 session ticket makes the
        // socket readable without being any part of a reply.
        if (tls_->Buffered() == 0) tls_->Fill();
        return tls_->Buffered() > 0;
    }
    // One system call: this runs before every command. A peer that has
    // closed is found by the read of the reply instead.
    return platform::PendingBytes(socket_.Get()) > 0;
}

Io Connection::StartTls(const std::string& host, std::string* failure) {
    auto failed = [failure](Io io, std::string why) {
        if (failure != nullptr) *failure = std::move(why);
        return io;
    };
    if (shut_.load()) return failed(Io::kClosed, platform::Cp932(why::kClosedHere));
    // Bytes that came in the clear would pass for the first of the
    // protected stream.
    if (AheadBytes() > 0) return failed(Io::kFailed, platform::Cp932(why::kStray));
    std::string error;
    std::unique_ptr<platform::TlsChannel> channel =
        platform::TlsChannel::Start(socket_.Get(), host, &error);
    if (!channel) return failed(Io::kFailed, error);
    const Deadline deadline = ReplyDeadline();
    while (true) {
        const platform::TlsStep step = channel->Handshake();
        if (step == platform::TlsStep::kDone) break;
        if (step == platform::TlsStep::kClosed)
            return failed(Io::kClosed,
                          platform::Cp932("TLS の開始中にサーバーが接続を閉じました。"));
        if (step == platform::TlsStep::kFailed)
            return failed(Io::kFailed, platform::Cp932("TLS を開始できませんでした。") +
                                           platform::TlsFailureExplained(channel->FailureText()));
        const Io io = Wait(step == platform::TlsStep::kWantWrite, deadline);
        if (io == Io::kTimeout)
            return failed(io, platform::Cp932("TLS の開始が時間内に終わりませんでした。"));
        if (io != Io::kOk) return failed(io, platform::Cp932("TLS を開始できませんでした。"));
    }
    tlsFacts_ = channel->Facts();
    tls_ = std::move(channel);
    return Io::kOk;
}

std::string Connection::TlsSummary() const {
    if (!tls_) return {};
    const platform::TlsFacts& f = tlsFacts_;
    const platform::PeerCertificate& c = f.certificate;
    auto line = [](const char* label, const std::string& value) {
        return platform::Cp932(label) + value + "\n";
    };
    std::string text = line("暗号化 ： ", f.version + " (" + f.cipher + ")");
    text += line("証明書 ： ", c.subject);
    text += line("発行者 ： ", c.issuer);
    text += line("有効期間 ： ", c.notBefore + platform::Cp932(" ～ ") + c.notAfter);
    text += line("SHA-256 ： ", c.sha256);
    if (f.verified)
        text += line("検証 ： ", platform::Cp932("検証済み"));
    else
        text +=
            line("検証 ： ", f.verifyText + (certificatePinned_
                                                 ? platform::Cp932(" (登録済みの証明書として接続)")
                                                 : std::string()));
    text.pop_back();
    return text;
}

Io Connection::TlsWaitReadable(Deadline deadline) {
    while (true) {
        if (stop_->Requested()) return Io::kCancelled;
        if (shut_.load()) return Io::kClosed;
        // The end of the stream is "readable" like a socket's: the read
        // that follows gives 0.
        if (tls_->Buffered() > 0 || tls_->PeerClosed()) return Io::kOk;
        const platform::TlsStep step = tls_->Fill();
        if (step == platform::TlsStep::kDone || step == platform::TlsStep::kClosed) continue;
        if (step == platform::TlsStep::kFailed) return Io::kFailed;
        // A record in part, or one that held no application data: wait for
        // the socket again, still within the same deadline.
        const Io io = Wait(step == platform::TlsStep::kWantWrite, deadline);
        if (io != Io::kOk) return io;
    }
}

long Connection::TlsReceive(char* data, std::size_t size, bool peek, bool wait) {
    if (size == 0) return 0;
    while (true) {
        if (shut_.load()) return 0;
        // Without blocking, take what the socket holds already, so that a
        // peek sees as much as one on the socket itself would.
        if (tls_->Buffered() < size && !tls_->PeerClosed()) {
            if (tls_->Fill() == platform::TlsStep::kFailed && tls_->Buffered() == 0) return -1;
        }
        if (tls_->Buffered() > 0)
            return static_cast<long>(peek ? tls_->Peek(data, size) : tls_->Take(data, size));
        if (tls_->PeerClosed()) return 0;
        if (!wait || TlsWaitReadable(ReplyDeadline()) != Io::kOk) return -1;
    }
}

Io Connection::TlsSendAll(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        if (stop_->Requested()) return Io::kCancelled;
        if (shut_.load()) return Io::kClosed;
        std::size_t written = 0;
        const platform::TlsStep step = tls_->Write(bytes.data(), bytes.size(), written);
        switch (step) {
            case platform::TlsStep::kDone:
                LogSent(bytes.data(), static_cast<long>(written));
                bytes.remove_prefix(written);
                break;
            case platform::TlsStep::kWantRead:
            case platform::TlsStep::kWantWrite: {
                const Io io = Wait(step == platform::TlsStep::kWantWrite, deadline);
                if (io != Io::kOk) return io;
                break;
            }
            case platform::TlsStep::kClosed:
                return Io::kClosed;
            case platform::TlsStep::kFailed:
                return Io::kFailed;
        }
    }
    return Io::kOk;
}

void Connection::RecordGreeting(std::string line, std::string apopTimestamp) {
    words_.greeting = std::move(line);
    words_.apopTimestamp = std::move(apopTimestamp);
}

void Connection::RecordCapabilities(std::string status, std::vector<std::string> lines) {
    ServerWords::CapaAnswer& kept = loggedIn_ ? words_.capaAfterLogin : words_.capaBeforeLogin;
    kept = {status, lines};
    words_.capaReply = std::move(status);
    words_.capabilities = std::move(lines);
}

void Connection::ForgetCapabilities() {
    words_.capaReply.clear();
    words_.capabilities.clear();
    words_.capaBeforeTls = std::move(words_.capaBeforeLogin);
    words_.capaBeforeLogin = {};
    words_.capaAfterLogin = {};
}

const char* WhyOf(Io io) {
    switch (io) {
        case Io::kOk:
            return nullptr;
        case Io::kTimeout:
            return why::kTimeout;
        case Io::kClosed:
            return why::kClosed;
        case Io::kCancelled:
            return why::kStopped;
        case Io::kTooLong:
            return why::kTooLong;
        case Io::kFailed:
            break;
    }
    return why::kFailed;
}

}  // namespace pop3
