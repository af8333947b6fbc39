// Winsock half of platform/Socket.h. A SOCKET is kept in the header's int:
// Windows hands out socket handles as small kernel handle values, far below
// 2^31, and INVALID_SOCKET becomes -1 on the way.
#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <memory>

#include "platform/TestSeams.h"
#include "platform/win/Winsock.h"

namespace platform {
namespace {

std::atomic<long long> replyTimeoutMs{60000};

SOCKET Native(int socket) {
    return socket < 0 ? INVALID_SOCKET : static_cast<SOCKET>(socket);
}

// 1 when `socket` is ready for `events` (or hung up, or failed) within
// `timeout`, 0 when not or when `wake` (-1 for none) became readable first,
// -1 on error.
int PollFor(int socket, short events, std::chrono::milliseconds timeout, int wake = -1) {
    if (socket < 0) return -1;
    WSAPOLLFD fds[2] = {{Native(socket), events, 0}, {Native(wake), POLLRDNORM, 0}};
    const ULONG count = wake >= 0 ? 2 : 1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        const int rc = ::WSAPoll(fds, count, static_cast<INT>(left.count()));
        if (rc < 0 && ::WSAGetLastError() == WSAEINTR) continue;
        if (rc <= 0) return rc;
        if (count == 2 && fds[1].revents != 0) return 0;
        return (fds[0].revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
    }
}

long Recv(int socket, char* data, std::size_t size, int flags) {
    const int chunk = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    const int got = ::recv(Native(socket), data, chunk, flags);
    return got == SOCKET_ERROR ? -1 : got;
}

// Bytes queued for reading and not read yet (0 on error).
std::size_t Queued(int socket) {
    u_long pending = 0;
    if (socket < 0 || ::ioctlsocket(Native(socket), FIONREAD, &pending) != 0) return 0;
    return static_cast<std::size_t>(pending);
}

// A receive that must not block: only when the socket says bytes (or the
// peer's close) are there already. Bytes counted as queued answer that at
// once; only when none are does a poll tell a closed peer from an empty
// queue. A reply read piece by piece finds its bytes queued nearly every
// time, and under Wine the count is one request to Wine's server where a
// poll is two.
long RecvIfReady(int socket, char* data, std::size_t size, int flags) {
    if (Queued(socket) == 0 && PollFor(socket, POLLRDNORM, std::chrono::milliseconds(0)) != 1) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    return Recv(socket, data, size, flags);
}

struct AddrInfoFree {
    void operator()(ADDRINFOW* ai) const { ::FreeAddrInfoW(ai); }
};

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              n);
    return wide;
}

ConnectFailure FailureOf(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return ConnectFailure::kRefused;
        case WSAETIMEDOUT:
            return ConnectFailure::kTimedOut;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
            return ConnectFailure::kUnreachable;
        default:
            return ConnectFailure::kOther;
    }
}

void SetBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
}

// A new socket that a child process does not inherit.
SOCKET NewSocket(int family, int type, int protocol) {
    return ::WSASocketW(family, type, protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int ConnectOne(const ADDRINFOW* ai, std::chrono::milliseconds timeout, ConnectFailure& why) {
    SOCKET s = NewSocket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) {
        why = ConnectFailure::kOther;
        return -1;
    }
    SetBlocking(s, false);
    const int rc = ::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
    if (rc != 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) {
        why = FailureOf(::WSAGetLastError());
        ::closesocket(s);
        return -1;
    }
    if (rc != 0) {
        // Windows tells a refused connect through the exception set, which
        // WSAPoll reports as POLLERR or POLLHUP.
        if (PollFor(static_cast<int>(s), POLLWRNORM, timeout) != 1) {
            why = ConnectFailure::kTimedOut;
            ::closesocket(s);
            return -1;
        }
        int err = 0;
        int len = sizeof err;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 ||
            err != 0) {
            why = FailureOf(err);
            ::closesocket(s);
            return -1;
        }
    }
    // Back to blocking: every read and write is preceded by a bounded wait.
    SetBlocking(s, true);
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<int>(s);
}

}  // namespace

std::chrono::milliseconds ReplyTimeout() {
    return std::chrono::milliseconds(replyTimeoutMs.load());
}

void SetReplyTimeout(std::chrono::milliseconds timeout) {
    replyTimeoutMs.store(timeout.count());
}

void SocketHandle::Close() {
    if (socket_ >= 0) ::closesocket(Native(socket_));
    socket_ = -1;
}

void ShutdownSocket(const SocketHandle& socket) {
    if (socket.IsOpen()) ::shutdown(Native(socket.Get()), SD_BOTH);
}

SocketHandle ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
                        ConnectFailure* why) {
    ConnectFailure failure = ConnectFailure::kNoHost;
    auto failed = [&] {
        if (why != nullptr) *why = failure;
        return SocketHandle();
    };
    if (host.empty() || port <= 0 || port > 65535) return failed();
    WaitWhileNameLookupsHeld();
    win::EnsureWinsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* raw = nullptr;
    const std::wstring service = std::to_wstring(port);
    if (::GetAddrInfoW(Wide(host).c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr) {
        failure = ConnectFailure::kNameNotFound;
        return failed();
    }
    std::unique_ptr<ADDRINFOW, AddrInfoFree> list(raw);
    failure = ConnectFailure::kOther;
    for (const ADDRINFOW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        const int s = ConnectOne(ai, timeout, failure);
        if (s >= 0) {
            if (why != nullptr) *why = ConnectFailure::kNone;
            return SocketHandle(s);
        }
    }
    return failed();
}

bool WaitReadable(int socket, std::chrono::milliseconds timeout, int wake) {
    return PollFor(socket, POLLRDNORM, timeout, wake) == 1;
}

bool WaitWritable(int socket, std::chrono::milliseconds timeout, int wake) {
    return PollFor(socket, POLLWRNORM, timeout, wake) == 1;
}

long SendOnce(int socket, const char* data, std::size_t size) {
    // Windows has no SIGPIPE: a send to a peer that has gone fails plainly.
    const int chunk = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    const int sent = ::send(Native(socket), data, chunk, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

bool SendAll(int socket, const char* data, std::size_t size, std::chrono::milliseconds timeout,
             int wake) {
    while (size > 0) {
        if (!WaitWritable(socket, timeout, wake)) return false;
        const long n = SendOnce(socket, data, size);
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
    return RecvIfReady(socket, data, size, MSG_PEEK);
}

long RecvNow(int socket, char* data, std::size_t size) {
    return RecvIfReady(socket, data, size, 0);
}

SocketHandle ListenTcp(const std::string& address, int port) {
    win::EnsureWinsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    ADDRINFOW* raw = nullptr;
    if (::GetAddrInfoW(Wide(address).c_str(), std::to_wstring(port).c_str(), &hints, &raw) != 0 ||
        raw == nullptr)
        return SocketHandle();
    std::unique_ptr<ADDRINFOW, AddrInfoFree> list(raw);
    for (const ADDRINFOW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        const SOCKET s = NewSocket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        SocketHandle listener(static_cast<int>(s));
        // Exclusive: no other program may bind the same port beside ours
        // (Windows' SO_REUSEADDR would allow exactly that).
        BOOL one = TRUE;
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                     sizeof one);
        if (::bind(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0 && ::listen(s, 16) == 0)
            return listener;
    }
    return SocketHandle();
}

int BoundPort(const SocketHandle& listener) {
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (::getsockname(Native(listener.Get()), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

SocketHandle Accept(const SocketHandle& listener) {
    const SOCKET s = ::accept(Native(listener.Get()), nullptr, nullptr);
    if (s == INVALID_SOCKET) return SocketHandle();
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return SocketHandle(static_cast<int>(s));
}

WakeSignal::WakeSignal() {
    // The pair: a listener on loopback, a socket connected to it, and the
    // accepted end; the listener goes once the pair stands.
    win::EnsureWinsock();
    const SOCKET listener = NewSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    SOCKET writer = INVALID_SOCKET;
    SOCKET reader = INVALID_SOCKET;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        writer = NewSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (writer != INVALID_SOCKET &&
            ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            reader = ::accept(listener, nullptr, nullptr);
    }
    ::closesocket(listener);
    if (reader == INVALID_SOCKET) {
        if (writer != INVALID_SOCKET) ::closesocket(writer);
        return;
    }
    read_ = static_cast<int>(reader);
    write_ = static_cast<int>(writer);
}

WakeSignal::~WakeSignal() {
    if (read_ >= 0) ::closesocket(Native(read_));
    if (write_ >= 0) ::closesocket(Native(write_));
}

void WakeSignal::Set() {
    const char c = 'x';
    if (write_ >= 0) ::send(Native(write_), &c, 1, 0);
}

std::size_t PendingBytes(int socket) {
    return Queued(socket);
}

void CloseSocket(int socket) {
    if (socket >= 0) ::closesocket(Native(socket));
}

}  // namespace platform
