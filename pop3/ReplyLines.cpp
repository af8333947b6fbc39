#include "pop3/ReplyLines.h"

#include <algorithm>
#include <string_view>

namespace pop3 {
namespace {

ReadStatus FromIo(Io io) {
    switch (io) {
        case Io::kOk:
            return ReadStatus::kOk;
        case Io::kTimeout:
            return ReadStatus::kTimeout;
        case Io::kCancelled:
            return ReadStatus::kCancelled;
        case Io::kClosed:
        case Io::kFailed:
            break;
    }
    return ReadStatus::kClosed;
}

}  // namespace

ReadStatus ReadLine(Connection& connection, std::string& line, std::size_t maxBytes,
                    Deadline deadline) {
    line.clear();
    // Room for the text and its CR LF.
    const std::size_t limit = maxBytes + 2;
    char buffer[4096];
    while (true) {
        Io ready = connection.WaitReadable(deadline);
        if (ready != Io::kOk) return FromIo(ready);
        std::size_t want = std::min(sizeof buffer, limit - line.size());
        long peeked = connection.PeekNow(buffer, want);
        if (peeked < 0) continue;  // readable, yet nothing queued: look again
        if (peeked == 0) return ReadStatus::kClosed;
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
        long got = connection.ReceiveNow(buffer, take);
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

ReadStatus ReadMultiline(Connection& connection, std::string& body, std::size_t keepBytes,
                         std::size_t maxLineBytes, std::size_t maxBytes, ReplyClock& clock,
                         bool* dropped) {
    body.clear();
    if (dropped != nullptr) *dropped = false;
    std::size_t wire = 0;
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
            if (dropped != nullptr) *dropped = true;
        }
        return false;
    };
    // The lines already queued are taken a block at a time: one peek finds
    // them and one receive takes exactly them, never a byte past the last
    // complete line. A line still arriving goes through ReadLine.
    std::string block(16384, '\0');
    std::string line;
    while (true) {
        Io ready = connection.WaitReadable(clock.Next());
        if (ready != Io::kOk) return FromIo(ready);
        long peeked = connection.PeekNow(block.data(), block.size());
        if (peeked < 0) continue;
        if (peeked == 0) return ReadStatus::kClosed;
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
            ReadStatus status = ReadLine(connection, line, maxLineBytes, clock.Next());
            if (status != ReadStatus::kOk) return status;
            wire += line.size() + 2;
            if (wire > maxBytes) return ReadStatus::kTooLong;
            clock.LineArrived();
            if (takeLine(line)) return ReadStatus::kOk;
            continue;
        }
        // Those bytes are queued already, so this takes exactly them.
        long got = connection.ReceiveNow(block.data(), consumed);
        if (got != static_cast<long>(consumed)) return ReadStatus::kClosed;
        wire += consumed;
        if (wire > maxBytes) return ReadStatus::kTooLong;
        clock.LineArrived();
        if (ended) return ReadStatus::kOk;
    }
}

}  // namespace pop3
