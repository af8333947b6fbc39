/*
 * Implements the POSIX side of the socket layer on plain file descriptors, with every blocking
 * step preceded by a poll bounded by a time-out. PollFor is the single wait under WaitReadable,
 * WaitWritable, SendAll and the connect, and it also watches an optional wake descriptor so that a
 * WakeSignal ends it early. ConnectTcp resolves a name and tries each address in turn, connecting
 * non-blocking so the time-out applies, then switches the socket back to blocking. The reply
 * time-out is one process-wide atomic.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/Interrupted.h"
#include "platform/TestSeams.h"

namespace platform {
namespace {

// Milliseconds; atomic so that a set on one thread and a read on another do not race.
std::atomic<long long> replyTimeoutMs{60000};

// 1 when `socket` is ready for `events` (or hung up, or failed) within
// `timeout`, 0 when not or when `wake` (-1 for none) became readable first,
// -1 on error.
int PollFor(int socket, short events, std::chrono::milliseconds timeout, int wake = -1) {
    // poll ignores a negative descriptor and would simply wait out the whole time-out, so this
    // fails at once instead.
    if (socket < 0) return -1;
    pollfd fds[2] = {{socket, events, 0}, {wake, POLLIN, 0}};
    // With a count of 1, poll never looks at the wake entry.
    const nfds_t count = wake >= 0 ? 2 : 1;
    // An absolute deadline, so that a poll restarted after an interruption waits only for the time
    // left, not the whole time-out again.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int rc = RetryInterrupted([&] {
        // The cast truncates, e.g. 999.6 ms left becomes 999; a passed deadline becomes 0, which
        // makes poll return at once.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        return ::poll(fds, count, static_cast<int>(left.count()));
    });
    // 0 is a time-out and a negative value an error; both are passed through as they are.
    if (rc <= 0) return rc;
    // The wake signal wins even when the socket is ready too, so a stop ends the wait.
    if (count == 2 && fds[1].revents != 0) return 0;
    // A hang-up or an error counts as ready, so that the caller's next recv or send meets the
    // close or the error instead of waiting again.
    return (fds[0].revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

// Shared by RecvOnce, PeekNow and RecvNow, which differ only in their flags.
long Recv(int socket, char* data, std::size_t size, int flags) {
    return static_cast<long>(RetryInterrupted([&] { return ::recv(socket, data, size, flags); }));
}

// Frees the getaddrinfo list on every return path once it is held in a unique_ptr.
struct AddrInfoFree {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

ConnectFailure FailureOf(int error) {
    switch (error) {
        case ECONNREFUSED:
            return ConnectFailure::kRefused;
        case ETIMEDOUT:
            return ConnectFailure::kTimedOut;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return ConnectFailure::kUnreachable;
        default:
            return ConnectFailure::kOther;
    }
}

// Tries one resolved address, recording the cause in `why` when it fails; the caller moves on to
// the next address.
int ConnectOne(const addrinfo* ai, std::chrono::milliseconds timeout, ConnectFailure& why) {
    int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
        why = ConnectFailure::kOther;
        return -1;
    }
    // The original flags are kept so that the later F_SETFL restores blocking mode without
    // changing any other flag.
    int flags = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(s, ai->ai_addr, ai->ai_addrlen);
    // EINPROGRESS means the handshake goes on in the background; any other error fails this
    // address at once.
    if (rc != 0 && errno != EINPROGRESS) {
        why = FailureOf(errno);
        ::close(s);
        return -1;
    }
    if (rc != 0) {
        // Writable means the handshake finished, well or badly; a time-out or a poll error are
        // both reported as kTimedOut.
        if (PollFor(s, POLLOUT, timeout) != 1) {
            why = ConnectFailure::kTimedOut;
            ::close(s);
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the handshake's outcome; when getsockopt itself fails, err stays 0 and
        // FailureOf gives kOther.
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            why = FailureOf(err);
            ::close(s);
            return -1;
        }
    }
    // Back to blocking: every read and write is preceded by a bounded wait.
    ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
    // TCP_NODELAY makes each small write go out at once rather than wait to be combined with later
    // ones.
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

}  // namespace

std::chrono::milliseconds ReplyTimeout() {
    return std::chrono::milliseconds(replyTimeoutMs.load());
}

void SetReplyTimeout(std::chrono::milliseconds timeout) {
    replyTimeoutMs.store(timeout.count());
}

// Resets to -1, so that a second Close or the destructor does not close a descriptor number reused
// since.
void SocketHandle::Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void ShutdownSocket(const SocketHandle& socket) {
    // shutdown leaves the descriptor open, so the handle still owns it and closes it later.
    if (socket.IsOpen()) ::shutdown(socket.Get(), SHUT_RDWR);
}

SocketHandle ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
                        ConnectFailure* why) {
    // Starts as kNoHost, the cause for the argument check below, and is replaced as each later
    // step fails.
    ConnectFailure failure = ConnectFailure::kNoHost;
    auto failed = [&] {
        if (why != nullptr) *why = failure;
        return SocketHandle();
    };
    // For example, port 0 or 70000, or an empty host, fails here without any lookup.
    if (host.empty() || port <= 0 || port > 65535) return failed();
    WaitWhileNameLookupsHeld();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    std::string service = std::to_string(port);
    // AF_UNSPEC returns both IPv4 and IPv6 addresses; a failed lookup or an empty list gives
    // kNameNotFound.
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr) {
        failure = ConnectFailure::kNameNotFound;
        return failed();
    }
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    // Each failed address overwrites this, so the cause reported is that of the last address
    // tried.
    failure = ConnectFailure::kOther;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        int s = ConnectOne(ai, timeout, failure);
        if (s >= 0) {
            if (why != nullptr) *why = ConnectFailure::kNone;
            return SocketHandle(s);
        }
    }
    return failed();
}

// A time-out, an error and a wake all give false, so callers cannot tell them apart.
bool WaitReadable(int socket, std::chrono::milliseconds timeout, int wake) {
    return PollFor(socket, POLLIN, timeout, wake) == 1;
}

bool WaitWritable(int socket, std::chrono::milliseconds timeout, int wake) {
    return PollFor(socket, POLLOUT, timeout, wake) == 1;
}

long SendOnce(int socket, const char* data, std::size_t size) {
    return static_cast<long>(
        RetryInterrupted([&] { return ::send(socket, data, size, MSG_NOSIGNAL); }));
}

bool SendAll(int socket, const char* data, std::size_t size, std::chrono::milliseconds timeout,
             int wake) {
    // Each part waits up to `timeout` afresh: 10000 bytes accepted as 4000, 4000 and 2000 take
    // three waits, each of which may last up to the full time-out.
    while (size > 0) {
        if (!WaitWritable(socket, timeout, wake)) return false;
        long n = SendOnce(socket, data, size);
        // A send of 0 bytes would make no progress, so it ends the loop as a failure too.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

long RecvOnce(int socket, char* data, std::size_t size) {
    return Recv(socket, data, size, 0);
}

long PeekNow(int socket, char* data, std::size_t size) {
    // MSG_DONTWAIT makes an empty queue give -1 rather than block, and MSG_PEEK leaves the bytes
    // queued for the next read.
    return Recv(socket, data, size, MSG_PEEK | MSG_DONTWAIT);
}

long RecvNow(int socket, char* data, std::size_t size) {
    return Recv(socket, data, size, MSG_DONTWAIT);
}

SocketHandle ListenTcp(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The numeric flags rule out any name or service lookup, so this never waits on a resolver.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &raw) != 0 ||
        raw == nullptr)
        return SocketHandle();
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        // A candidate that fails to bind or listen is closed by its handle at the end of the
        // iteration.
        SocketHandle listener(
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!listener.IsOpen()) continue;
        int one = 1;
        ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listener.Get(), ai->ai_addr, ai->ai_addrlen) == 0 &&
            ::listen(listener.Get(), 16) == 0)
            return listener;
    }
    return SocketHandle();
}

int BoundPort(const SocketHandle& listener) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    // Any family other than AF_INET is read as IPv6; ntohs turns the port from network byte order.
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

SocketHandle Accept(const SocketHandle& listener) {
    // On a blocking listener such as ListenTcp makes, this waits until a connection arrives.
    SocketHandle accepted(RetryInterrupted(
        [&] { return ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC); }));
    if (accepted.IsOpen()) {
        int one = 1;
        ::setsockopt(accepted.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return accepted;
}

WakeSignal::WakeSignal() {
    int ends[2];
    // On failure both ends stay -1, IsOpen is false and Set does nothing.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
}

WakeSignal::~WakeSignal() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
}

void WakeSignal::Set() {
    const char c = 'x';
    // Nothing here reads the pipe, so after the first byte the read end stays readable for every
    // later wait; the write's result is discarded.
    if (write_ >= 0) (void)!RetryInterrupted([&] { return ::write(write_, &c, 1); });
}

std::size_t PendingBytes(int socket) {
    int pending = 0;
    // A negative descriptor, a failed ioctl and a negative count all give 0.
    if (socket < 0 || ::ioctl(socket, FIONREAD, &pending) != 0 || pending < 0) return 0;
    return static_cast<std::size_t>(pending);
}

void CloseSocket(int socket) {
    // For raw descriptors not held in a SocketHandle; negative ones are ignored.
    if (socket >= 0) ::close(socket);
}

}  // namespace platform
