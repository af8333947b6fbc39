#include "platform/Pop3Lines.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/Socket.h"

namespace platform {
namespace {

bool WaitUntil(int socket, Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    return WaitReadable(socket, left);
}

long Recv(int socket, char* data, std::size_t size, int flags) {
    while (true) {
        ssize_t n = ::recv(socket, data, size, flags);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

}  // namespace

Deadline ReplyDeadline() {
    return std::chrono::steady_clock::now() + ReplyTimeout();
}

ReadStatus ReadLine(int socket, std::string& line, std::size_t maxBytes, Deadline deadline) {
    line.clear();
    // Room for the text and its CR LF.
    const std::size_t limit = maxBytes + 2;
    char buffer[4096];
    while (true) {
        if (!WaitUntil(socket, deadline)) return ReadStatus::kTimeout;
        std::size_t want = std::min(sizeof buffer, limit - line.size());
        long peeked = Recv(socket, buffer, want, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (peeked <= 0) return ReadStatus::kClosed;
        std::size_t take = static_cast<std::size_t>(peeked);
        bool ended = false;
        for (std::size_t i = 0; i < take; ++i) {
            if (buffer[i] == '\n') {
                take = i + 1;
                ended = true;
                break;
            }
        }
        // Take exactly the peeked bytes (they are already queued, so this
        // does not block); never more, so nothing after the LF is consumed.
        long got = Recv(socket, buffer, take, MSG_DONTWAIT);
        if (got <= 0) return ReadStatus::kClosed;
        line.append(buffer, static_cast<std::size_t>(got));
        if (ended && static_cast<std::size_t>(got) == take) {
            line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > maxBytes) return ReadStatus::kTooLong;
            return ReadStatus::kOk;
        }
        if (line.size() >= limit) return ReadStatus::kTooLong;
    }
}

ReadStatus ReadMultiline(int socket, std::string& body, std::size_t keepBytes,
                         std::size_t maxLineBytes, Deadline deadline) {
    body.clear();
    // Returns true on the terminator line.
    auto takeLine = [&](std::string_view text) {
        if (text == ".") return true;
        if (!text.empty() && text.front() == '.') text.remove_prefix(1);
        if (body.size() + text.size() + 2 <= keepBytes) {
            body.append(text);
            body.append("\r\n");
        } else {
            // Later lines are dropped too, so the kept text never has a gap.
            keepBytes = body.size();
        }
        return false;
    };
    // The lines already queued are taken a block at a time: one peek finds
    // them and one receive takes exactly them, never a byte past the last
    // complete line. A line still arriving goes through ReadLine.
    std::string block(16384, '\0');
    std::string line;
    while (true) {
        if (!WaitUntil(socket, deadline)) return ReadStatus::kTimeout;
        long peeked = Recv(socket, block.data(), block.size(), MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (peeked <= 0) return ReadStatus::kClosed;
        std::string_view data(block.data(), static_cast<std::size_t>(peeked));
        std::size_t consumed = 0;
        bool ended = false;
        while (!ended) {
            std::size_t lf = data.find('\n', consumed);
            if (lf == std::string_view::npos) break;
            std::string_view text = data.substr(consumed, lf - consumed);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (text.size() > maxLineBytes) return ReadStatus::kTooLong;
            consumed = lf + 1;
            ended = takeLine(text);
        }
        if (consumed == 0) {
            // No whole line is queued yet.
            ReadStatus status = ReadLine(socket, line, maxLineBytes, deadline);
            if (status != ReadStatus::kOk) return status;
            if (takeLine(line)) return ReadStatus::kOk;
            continue;
        }
        // Those bytes are queued already, so this takes exactly them.
        long got = Recv(socket, block.data(), consumed, MSG_DONTWAIT);
        if (got != static_cast<long>(consumed)) return ReadStatus::kClosed;
        if (ended) return ReadStatus::kOk;
    }
}

}  // namespace platform
