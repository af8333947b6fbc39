#include "pop3/ReplyLines.h"

#include <algorithm>
#include <string_view>

#include "pop3/ReplyEnd.h"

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

// Peeks at what is queued, and waits by `deadline` only when nothing is: a
// reply that is already here costs no wait. `peeked` is 0 when the peer
// closed. A stop asked for ends the read as a wait would.
Io PeekQueued(Connection& connection, char* data, std::size_t size, Deadline deadline,
              long& peeked) {
    while (true) {
        if (connection.StopRequested()) return Io::kCancelled;
        peeked = connection.PeekNow(data, size);
        if (peeked >= 0) return Io::kOk;
        const Io ready = connection.WaitReadable(deadline);
        if (ready != Io::kOk) return ready;
    }
}

}  // namespace

const char* WhyOf(ReadStatus status) {
    switch (status) {
        case ReadStatus::kOk:
            return nullptr;
        case ReadStatus::kTimeout:
            return WhyOf(Io::kTimeout);
        case ReadStatus::kClosed:
            return WhyOf(Io::kClosed);
        case ReadStatus::kCancelled:
            return WhyOf(Io::kCancelled);
        case ReadStatus::kTooLong:
            break;
    }
    return why::kTooLong;
}

ReadStatus ReadLine(Connection& connection, std::string& line, std::size_t maxBytes,
                    Deadline deadline) {
    line.clear();
    // Room for the text and its CR LF.
    const std::size_t limit = maxBytes + 2;
    char buffer[4096];
    while (true) {
        const std::size_t want = std::min(sizeof buffer, limit - line.size());
        long peeked = 0;
        const Io ready = PeekQueued(connection, buffer, want, deadline, peeked);
        if (ready != Io::kOk) return FromIo(ready);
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

namespace {

// Undoes the dot-stuffing of one line and keeps it while `body` stays within
// `keepBytes`; later lines are dropped too, so the kept text never has a gap.
class BodyLines {
  public:
    BodyLines(std::string& body, std::size_t keepBytes, bool* dropped)
        : body_(body), keepBytes_(keepBytes), dropped_(dropped) {}

    void Take(std::string_view text) {
        // A lone "." that did not end the reply is text the server did not
        // stuff; any other leading dot is the stuffing.
        if (text.size() > 1 && text.front() == '.') text.remove_prefix(1);
        if (body_.size() + text.size() + 2 <= keepBytes_) {
            body_.append(text);
            body_.append("\r\n");
        } else {
            keepBytes_ = body_.size();
            if (dropped_ != nullptr) *dropped_ = true;
        }
    }

  private:
    std::string& body_;
    std::size_t keepBytes_;
    bool* dropped_;
};

}  // namespace

ReadStatus ReadMultiline(Connection& connection, std::string& body, std::size_t keepBytes,
                         std::size_t maxLineBytes, std::size_t maxBytes, ReplyClock& clock,
                         bool* dropped) {
    body.clear();
    if (dropped != nullptr) *dropped = false;
    BodyLines lines(body, keepBytes, dropped);
    ReplyEnd end;
    // One peek shows what is queued; the matcher says how much of it is this
    // reply's, and exactly that much is received, so nothing after the end
    // is ever taken from the socket.
    std::string block(16384, '\0');
    std::string line;  // the line under way, carried across receives
    while (!end.Ended()) {
        long peeked = 0;
        const Io ready = PeekQueued(connection, block.data(), block.size(), clock.Next(), peeked);
        if (ready != Io::kOk) return FromIo(ready);
        if (peeked == 0) return ReadStatus::kClosed;
        const std::size_t take =
            end.Feed(std::string_view(block.data(), static_cast<std::size_t>(peeked)));
        // Those bytes are queued already, so this takes exactly them.
        if (connection.ReceiveNow(block.data(), take) != static_cast<long>(take))
            return ReadStatus::kClosed;
        if (end.ReplyBytes() > maxBytes) return ReadStatus::kTooLong;
        clock.LineArrived();
        std::string_view data(block.data(), take);
        while (!data.empty()) {
            const std::size_t lf = data.find('\n');
            line.append(data.substr(0, lf));
            // Room for the text and its CR.
            if (line.size() > maxLineBytes + 1) return ReadStatus::kTooLong;
            if (lf == std::string_view::npos) break;
            data.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > maxLineBytes) return ReadStatus::kTooLong;
            // The last line of an ended reply is its "." line.
            if (!(end.Ended() && data.empty())) lines.Take(line);
            line.clear();
        }
    }
    return ReadStatus::kOk;
}

}  // namespace pop3
