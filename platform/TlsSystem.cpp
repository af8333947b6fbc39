/*
 * POSIX half of the system calls TlsChannel makes: plain send and recv on the socket, IP-literal
 * detection with inet_pton, and non-blocking mode set through fcntl.
 */
#include "platform/TlsSystem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

namespace platform::tlssystem {

long Send(int socket, const char* data, std::size_t size) {
    // MSG_NOSIGNAL: a peer that has gone costs an error, not the process.
    return ::send(socket, data, size, MSG_NOSIGNAL);
}

long Receive(int socket, char* data, std::size_t size) {
    return ::recv(socket, data, size, 0);
}

bool IsIpAddress(const std::string& host) {
    // Sixteen bytes fit an IPv6 address, the larger form; the parsed address is thrown away.
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool SetNonBlocking(int socket) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    // The current flags are read first and O_NONBLOCK is added, so other flags stay set; a failed
    // read skips the write.
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::vector<std::string> SystemRootCertificates() {
    return {};
}

}  // namespace platform::tlssystem
