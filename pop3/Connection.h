// One POP3 connection (RFC 1939): the socket, the lock that keeps its
// exchanges apart, the buffers the workers share, and whether the stream is
// known to stand exactly at a reply boundary ("in step").
//
// A connection falls out of step for good as soon as our position in the
// server's stream is in doubt: a reply that did not end where the server
// said it ends, a time-out or a failure in the middle of a reply, stray bytes
// in front of a status line, a reply over its cap, a stop asked for by the
// user while a reply was being read. Out of step, nothing that commits is
// ever sent on it again (no DELE, RETR, TOP and above all no QUIT: without
// QUIT the server carries out none of this session's deletions), and the
// socket is only closed.
//
// Threads: the connection is shared (std::shared_ptr) by the interface
// thread and at most one worker at a time. A worker holds WorkerLock() for
// its whole exchange; the buffers the workers share are guarded by it, and
// clang's -Wthread-safety checks that. The Mail… calls (pop3/MailLibrary.h)
// run on the interface thread and deliberately do not take WorkerLock(): by
// their contract they never run while a worker uses the session (the
// interface thread waits for its workers, and WaitForKeepAliveToEnd comes
// first), so the lock would add nothing but a way for the window to freeze
// behind a worker's exchange; and they touch none of the guarded buffers,
// only the socket calls below. RequestStop and Shut may come from any
// thread at any time. The state flags are atomics. Waits on the interface
// thread run the event pump between 25 ms slices, so the window repaints;
// the pump is whatever that thread installed (SetForegroundPump): this
// layer knows nothing of the window's event loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Mutex.h"
#include "platform/Socket.h"
#include "platform/TlsChannel.h"

namespace pop3 {

class ProtocolLog;
class ProtocolRecorder;

// The user's stop of the work under way on a connection, which may be asked
// for before the connection exists: the connect takes it, waits on it, and
// hands it to the connection it makes. Any thread.
class StopSignal {
  public:
    void Request() { requested_.store(true); }
    bool Requested() const { return requested_.load(); }
    void Clear() { requested_.store(false); }

  private:
    std::atomic<bool> requested_{false};
};

using Deadline = std::chrono::steady_clock::time_point;

// The deadline of a reply, or of the status line of one, that starts now:
// now + platform::ReplyTimeout().
Deadline ReplyDeadline();

// How long a multi-line reply may take. Each wait ends at the line
// deadline, which moves on only when whole lines arrive (a server that
// trickles a byte at a time without ending a line does not hold us), and
// never beyond the ceiling of the reply as a whole, which grows with the
// reply's expected size at the slowest rate still taken for progress.
class ReplyClock {
  public:
    static constexpr std::uint64_t kSlowestBytesPerSecond = 4096;

    explicit ReplyClock(std::uint64_t expectedBytes);
    void LineArrived();
    Deadline Next() const { return line_ < ceiling_ ? line_ : ceiling_; }

  private:
    Deadline line_;
    Deadline ceiling_;
};

// How a wait, a transfer or a read of a reply ended.
enum class Io {
    kOk,
    kTimeout,    // not ready by the deadline
    kClosed,     // the peer closed, or the connection was shut
    kFailed,     // the system call failed
    kCancelled,  // the user asked to stop
    kTooLong,    // a line or a reply exceeded its limit (the reply readers)
};

// Why a connection fell out of step, in words for the user (UTF-8).
namespace why {
inline constexpr const char* kTimeout = "サーバーの応答が時間内に終わりませんでした。";
inline constexpr const char* kClosed = "サーバーが応答の途中で接続を閉じました。";
inline constexpr const char* kFailed = "接続でエラーが発生しました。";
inline constexpr const char* kStray = "応答の前に、求めていないデータが届きました。";
inline constexpr const char* kTooLong = "応答が上限の大きさを超えました。";
inline constexpr const char* kStopped = "応答の途中で中止しました。";
inline constexpr const char* kUnended = "メールがサーバーの終端行で終わりませんでした。";
inline constexpr const char* kTrailing = "応答の終わりの後に、求めていないデータが届きました。";
inline constexpr const char* kKeepAlive = "接続維持 (NOOP) の応答がありませんでした。";
inline constexpr const char* kUnreadBytes = "切断の前に、求めていないデータが届いていました。";
inline constexpr const char* kClosedHere = "接続を閉じました。";
inline constexpr const char* kInternal = "プログラムの内部でエラーが発生し、処理を中止しました。";
}  // namespace why

// Why a wait or a transfer that ended with `io` leaves a reply in doubt:
// one of the texts above; null for kOk.
const char* WhyOf(Io io);

// N bytes that the workers share, used as a char* (sizeof gives N). Unlike
// a plain array, every use of one goes through the conversion, a call on
// the member, so the thread-safety analysis checks each use of a guarded
// buffer, a pointer taken from it included.
template <std::size_t N>
struct SharedBuffer {
    char bytes[N] = {};
    operator char*() { return bytes; }
};

// What a server said of itself in one session.
struct ServerWords {
    std::string greeting;       // the greeting line
    std::string apopTimestamp;  // its "<...>"; empty: none
    std::string statReply;      // the STAT reply of the login
    std::string capaReply;      // CAPA's status line; empty: CAPA not asked
    std::vector<std::string> capabilities;
    // CAPA as answered before the login (what the server offers to anyone)
    // and after it (RFC 2449 lets a server offer a user other things): the
    // status line (empty: not asked then) and the capability lines.
    struct CapaAnswer {
        std::string reply;
        std::vector<std::string> lines;
    };
    CapaAnswer capaBeforeLogin;
    CapaAnswer capaAfterLogin;
    // CAPA as answered in the clear before STLS: not trusted for the
    // session (it may have been changed on the way), kept only to be shown.
    CapaAnswer capaBeforeTls;
};

class Connection {
  public:
    // Connects to `host`:`port`. The name lookup and the connect run on a
    // thread of their own, so the interface thread keeps its event pump
    // going meanwhile; both together are bounded by the reply time-out.
    // A stop asked for on `stop` ends the wait within a slice: the thread is
    // left to end on its own, and a socket it opens later is closed. Null
    // when there is no connection; `why` (when given) then says why (kOther
    // for a stop). The connection made shares `stop` (a new one when null).
    static std::shared_ptr<Connection> Connect(const std::string& host, int port,
                                               platform::ConnectFailure* why = nullptr,
                                               std::shared_ptr<StopSignal> stop = nullptr);

    explicit Connection(platform::SocketHandle socket, std::shared_ptr<StopSignal> stop = nullptr);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Held by a worker for its whole exchange on the socket.
    platform::Mutex& WorkerLock() RETURN_CAPABILITY(workerLock_) { return workerLock_; }

    bool InStep() const { return inStep_.load(); }
    // Sticky. `whyUtf8` is one of the texts in pop3::why (or another plain
    // Japanese sentence); the first one is kept, in CP932, for the user.
    void MarkOutOfStep(std::string_view whyUtf8) EXCLUDES(reasonMutex_);
    std::string WhyOutOfStep() const EXCLUDES(reasonMutex_);

    // Asks every wait on this connection to end with kCancelled; the
    // exchange under way then leaves the connection out of step. Any thread.
    void RequestStop() { stop_->Request(); }
    bool StopRequested() const { return stop_->Requested(); }
    void ClearStop() { stop_->Clear(); }
    // The signal the stop above goes through, shared with whoever may ask.
    const std::shared_ptr<StopSignal>& Stop() const { return stop_; }

    // Out of step from now on, and the socket shut in both directions (it
    // stays allocated until the last owner lets go, so its number cannot be
    // reused under a waiting worker).
    void Shut();
    bool IsShut() const { return shut_.load(); }

    // The connection's stream is the bytes received ahead (below), then the
    // socket's: every read goes through these, and a wait for a reply
    // already received ahead ends at once.
    Io WaitReadable(Deadline deadline);
    Io WaitWritable(Deadline deadline);
    // One read of at most `size` bytes: count, 0 peer closed, -1 failed.
    long Receive(char* data, std::size_t size);
    // Without blocking: looks at / takes the next bytes (-1 when none has
    // come). A look may show fewer bytes than have come; a take of no more
    // than the last look showed takes exactly those.
    long PeekNow(char* data, std::size_t size);
    long ReceiveNow(char* data, std::size_t size);
    // Sends all bytes by the deadline.
    Io SendAll(std::string_view bytes, Deadline deadline);
    // Sends command lines (each with its CR LF) by the reply deadline, but
    // only on a connection in step with nothing unread: bytes nobody asked
    // for would be taken for the reply. Anything but kOk leaves the
    // connection out of step (nothing sent when it already was: kFailed).
    Io SendCommand(std::string_view lines);
    // Whether bytes have arrived that nobody asked for yet: the next reply
    // read would not be the one asked for. Bytes received ahead count.
    bool HasUnreadBytes();

    // Starts TLS on the connected socket (at once for a port of its own,
    // after STLS's "+OK" otherwise) and runs the handshake, bounded by the
    // reply time-out; the interface thread's event pump runs meanwhile. For
    // the opener only, before any command goes over TLS and before any
    // worker uses the session. From kOk on every call below goes through
    // the TLS session; the certificate is not judged here (TlsSession()).
    // Otherwise `failure` (when given) says why in CP932, and the caller
    // shuts the connection.
    Io StartTls(const std::string& host, std::string* failure = nullptr);
    // What the handshake established; null on a plain connection.
    const platform::TlsFacts* TlsSession() const { return tls_ ? &tlsFacts_ : nullptr; }
    // The TLS version, cipher and certificate in lines for the user (CP932);
    // empty on a plain connection. Interface thread.
    std::string TlsSummary() const;
    // The certificate did not verify and was admitted by the account's pin
    // (set once by the opener).
    bool CertificatePinned() const { return certificatePinned_; }
    void SetCertificatePinned(bool pinned) { certificatePinned_ = pinned; }

    // What the server said of itself (interface thread; server text,
    // untrusted), for APOP and for the server information.
    const ServerWords& Words() const { return words_; }
    // The greeting line and its "<...>" for APOP (the opener, once).
    void RecordGreeting(std::string line, std::string apopTimestamp);
    // The STAT reply of the login.
    void RecordStat(std::string reply) { words_.statReply = std::move(reply); }
    // CAPA's status line and, after "+OK", its capability lines; kept also
    // as the answer before or after the login, as the session stands.
    void RecordCapabilities(std::string status, std::vector<std::string> lines);
    // Forgets what CAPA said (what came in the clear before STLS).
    void ForgetCapabilities();
    // The login was accepted (interface thread).
    bool LoggedIn() const { return loggedIn_; }
    void MarkLoggedIn() { loggedIn_ = true; }

    // The last status line a Mail… call read, "+OK" or "-ERR" and what
    // follows (interface thread; server text, shown as is).
    const std::string& LastReply() const { return lastReply_; }
    void RecordReply(std::string line) { lastReply_ = std::move(line); }

    // DELE commands answered "+OK" in this session (interface thread): a
    // QUIT would commit them.
    int DeletesMarked() const { return deletesMarked_; }
    void CountDeleteMarked() { ++deletesMarked_; }

    // Messages of this session saved whole and durable in SAVE/ (interface
    // thread): the only ones a later command may delete without fetching
    // them again. Kept with the connection because message numbers mean
    // something only within its session, across all of its batches.
    bool SavedWhole(int number) const { return savedWhole_.count(number) != 0; }
    void MarkSavedWhole(int number) { savedWhole_.insert(number); }

    // Records every byte sent and received from now on into `log`
    // (pop3/ProtocolLog.h). Called once, by the opener, before the first
    // exchange; null records nothing.
    void AttachLog(std::shared_ptr<ProtocolLog> log);
    // The program's own remark in the log (CP932); nothing without a log.
    void RecordNote(std::string text);

    // The buffers the workers share.
    SharedBuffer<1025> CommandBuffer GUARDED_BY(workerLock_);
    SharedBuffer<4097> ReceiveBuffer GUARDED_BY(workerLock_);
    static_assert(sizeof(SharedBuffer<1025>) == 1025 && sizeof(SharedBuffer<4097>) == 4097);

  private:
    Io Wait(bool forWriting, Deadline deadline);
    // The TLS forms of the calls above.
    Io TlsWaitReadable(Deadline deadline);
    long TlsReceive(char* data, std::size_t size, bool peek, bool wait);
    Io TlsSendAll(std::string_view bytes, Deadline deadline);
    // The primitives' results pass through these on their way out.
    long LogReceived(const char* data, long got);
    void LogSent(const char* data, long sent);
    std::size_t AheadBytes() const { return aheadEnd_ - aheadBegin_; }
    // Up to `size` of the bytes received ahead, copied / taken.
    long CopyAhead(char* data, std::size_t size) const;
    long TakeAhead(char* data, std::size_t size);

    // Set before the first exchange, then only read.
    std::shared_ptr<ProtocolRecorder> recorder_;

    platform::SocketHandle socket_;
    platform::Mutex workerLock_;
    std::atomic<bool> inStep_{true};
    const std::shared_ptr<StopSignal> stop_;
    std::atomic<bool> shut_{false};
    mutable platform::Mutex reasonMutex_;
    std::string reason_ GUARDED_BY(reasonMutex_);
    // Set once by StartTls, before any worker shares the connection; used by
    // one thread at a time after that, like the socket.
    std::unique_ptr<platform::TlsChannel> tls_;
    platform::TlsFacts tlsFacts_;

    // Bytes received but not yet read. A look that finds none receives
    // whatever has come, up to kAheadBytes, and the looks and takes after
    // it are served from here until it is used up: a run of short replies
    // (a pipeline's headers) then costs one receive for many, where a look
    // and a take on the socket cost two for each. Under Wine every receive
    // is a request to its server. Used by one thread at a time, like the
    // socket.
    static constexpr std::size_t kAheadBytes = 16384;
    std::unique_ptr<char[]> ahead_;
    std::size_t aheadBegin_ = 0;
    std::size_t aheadEnd_ = 0;

    // Interface thread only.
    bool certificatePinned_ = false;
    ServerWords words_;
    std::string lastReply_;
    int deletesMarked_ = 0;
    bool loggedIn_ = false;
    std::set<int> savedWhole_;
};

// The interface thread's event pump, run at least every 25 ms of every
// wait made on that thread (the workers' start-and-wait operations and the
// connection's own waits); `userInput` false asks it to leave keys and
// clicks queued. Whoever owns that thread installs it (the window: its event
// loop's one pass); without one, waits run no events. The thread that
// installs it is the one it runs on; null removes it.
void SetForegroundPump(std::function<void(bool userInput)> pump);
// The pump installed now (null: none), so that it can be put back.
std::function<void(bool userInput)> ForegroundPumpInstalled();
// The longest a wait on the interface thread goes without running the pump:
// short enough that, with the event handling between two slices, no event
// waits 50 ms.
inline constexpr std::chrono::milliseconds kForegroundSlice{25};
// Runs the pump when called on the interface thread; else nothing.
void PumpForegroundEvents(bool userInput = true);
// The waits keep the pump's own clock, so that waits which each end within
// a slice cannot add up to a long stretch without events: what is left of
// the slice since the pump last began on this thread (nothing when it is
// due), a whole slice on any other thread.
std::chrono::milliseconds ForegroundSliceLeft();
// Runs the pump when it is due on this thread.
void PumpForegroundEventsIfDue(bool userInput = true);
// Whether a pump is installed and this is its thread.
bool OnForegroundThread();

}  // namespace pop3

// The window's one open session; null when there is none.
using MailSession = std::shared_ptr<pop3::Connection>;
