// Plain TCP sockets for the POP3 session. Sockets are file descriptors held
// in a signed 32-bit value; -1 means no socket. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace platform {

// The bound of every single readiness wait on the session socket (the
// settings raise it to at least 20 s; tests set it short). Default 60 s.
std::chrono::milliseconds ReplyTimeout();
void SetReplyTimeout(std::chrono::milliseconds timeout);

// Resolves `host` (IPv4 or IPv6 name or literal; empty means no host) and
// connects within `timeout`. Returns the connected socket or -1.
int ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout);

// True when `socket` becomes readable / writable within `timeout`; a
// time-out and an error both count as not ready.
bool WaitReadable(int socket, std::chrono::milliseconds timeout);
bool WaitWritable(int socket, std::chrono::milliseconds timeout);

// One send() call without flags (SIGPIPE suppressed). Returns what send()
// returned: the count of bytes sent, or -1.
long SendOnce(int socket, const char* data, std::size_t size);
// Sends everything, each part waiting at most `timeout`. False on failure.
bool SendAll(int socket, const char* data, std::size_t size, std::chrono::milliseconds timeout);
// One recv() call of at most `size` bytes: count, 0 for a closed peer, -1.
long RecvOnce(int socket, char* data, std::size_t size);

void CloseSocket(int socket);

}  // namespace platform
