// Plain TCP sockets for the POP3 session. Sockets are file descriptors held
// in a signed 32-bit value; -1 means no socket. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

namespace platform {

// The bound of every single readiness wait on the session socket (the
// settings raise it to at least 20 s; tests set it short). Default 60 s.
std::chrono::milliseconds ReplyTimeout();
void SetReplyTimeout(std::chrono::milliseconds timeout);

// A connected socket owned by this object and closed by its destructor.
// Move-only: descriptor numbers are reused after close, so nothing but the
// owner may keep one.
class SocketHandle {
  public:
    SocketHandle() = default;
    explicit SocketHandle(int socket) : socket_(socket) {}
    ~SocketHandle() { Close(); }
    SocketHandle(SocketHandle&& other) noexcept : socket_(other.socket_) { other.socket_ = -1; }
    SocketHandle& operator=(SocketHandle&& other) noexcept {
        if (this != &other) {
            Close();
            socket_ = std::exchange(other.socket_, -1);
        }
        return *this;
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    bool IsOpen() const { return socket_ >= 0; }
    // The descriptor, for the calls below; -1 when closed. Never stored.
    int Get() const { return socket_; }
    void Close();

  private:
    int socket_ = -1;
};

// Why a connect failed, as far as the system tells.
enum class ConnectFailure {
    kNone,
    kNoHost,        // no host name or no valid port was given
    kNameNotFound,  // the name lookup found no address
    kRefused,       // nothing listens there
    kTimedOut,      // no answer within the time-out
    kUnreachable,   // no route to the network or the host
    kOther,
};

// Resolves `host` (IPv4 or IPv6 name or literal; empty means no host) and
// connects within `timeout`. Returns the connected socket, or a closed
// handle and, when `why` is given, the cause of the last attempt. The name
// lookup itself may block longer than `timeout`: callers on the interface
// thread run this on a thread of its own.
SocketHandle ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
                        ConnectFailure* why = nullptr);

// Ends both directions at once while the handle stays open, so that a wait
// on it elsewhere wakes and no later read or write reaches the peer.
void ShutdownSocket(const SocketHandle& socket);

// True when `socket` becomes readable / writable within `timeout`; a
// time-out and an error both count as not ready, and so does `wake` (a
// descriptor such as a pipe's read end, -1 for none) becoming readable: a
// server's stop signal ends every wait at once.
bool WaitReadable(int socket, std::chrono::milliseconds timeout, int wake = -1);
bool WaitWritable(int socket, std::chrono::milliseconds timeout, int wake = -1);

// One send() call without flags (SIGPIPE suppressed). Returns what send()
// returned: the count of bytes sent, or -1.
long SendOnce(int socket, const char* data, std::size_t size);
// Sends everything, each part waiting at most `timeout` (and giving up when
// `wake` becomes readable, as above). False on failure.
bool SendAll(int socket, const char* data, std::size_t size, std::chrono::milliseconds timeout,
             int wake = -1);
// One recv() call of at most `size` bytes: count, 0 for a closed peer, -1.
long RecvOnce(int socket, char* data, std::size_t size);
// One recv() that neither blocks nor takes the bytes (MSG_PEEK): count, 0
// for a closed peer, -1 (also when nothing is queued yet).
long PeekNow(int socket, char* data, std::size_t size);
// One recv() that does not block: count, 0 for a closed peer, -1.
long RecvNow(int socket, char* data, std::size_t size);
// A socket listening on `address` (a numeric IPv4 or IPv6 address) and
// `port` (0: the system picks one); a closed handle on failure.
SocketHandle ListenTcp(const std::string& address, int port);
// The port a listening socket is bound to; -1 on failure.
int BoundPort(const SocketHandle& listener);
// The next connection waiting on `listener`, sending each write at once (no
// delay to gather small ones); a closed handle on failure.
SocketHandle Accept(const SocketHandle& listener);

// A stop signal for the waits above (their `wake`): once Set(), Get() stays
// readable. A pipe on POSIX; on Windows, whose waits watch sockets only, a
// connected pair of loopback sockets. Set() may be called from any thread.
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the system gave no descriptors (the waits then cannot be
    // woken early).
    bool IsOpen() const { return read_ >= 0 && write_ >= 0; }
    // The descriptor to pass as `wake`; -1 when not open.
    int Get() const { return read_; }
    void Set();

  private:
    int read_ = -1;
    int write_ = -1;
};

// Bytes queued for reading and not read yet (0 on error).
std::size_t PendingBytes(int socket);

void CloseSocket(int socket);

}  // namespace platform
