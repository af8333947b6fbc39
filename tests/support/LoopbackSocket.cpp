#include "support/LoopbackSocket.h"

#include <chrono>

#include "platform/Text.h"

namespace testing_support {

platform::SocketHandle ListenOnLoopback(int& port) {
    platform::SocketHandle listener = platform::ListenTcp("127.0.0.1", 0);
    port = listener.IsOpen() ? platform::BoundPort(listener) : 0;
    // A port of zero or less counts as failure: the caller gets a closed handle and port 0.
    if (port <= 0) {
        port = 0;
        return platform::SocketHandle();
    }
    return listener;
}

bool WaitForPeer(int socket, int wakeFd) {
    // Bounded waits, one after the other, until the peer or the stop.
    while (true) {
        if (platform::WaitReadable(socket, std::chrono::hours(1), wakeFd)) return true;
        if (wakeFd >= 0 && platform::WaitReadable(wakeFd, std::chrono::milliseconds(0)))
            return false;
    }
}

bool ReadClientLine(int client, int wakeFd, std::string& pending, std::string& line) {
    while (true) {
        if (platform::TakeLine(pending, line)) return true;
        if (!WaitForPeer(client, wakeFd)) return false;
        char buffer[4096];
        const long n = platform::RecvOnce(client, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace testing_support
