#include "pop3/ReplyLines.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "pop3/ReplyEnd.h"
#include "pop3/StatusLine.h"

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

namespace {

// Room for one look at what is queued. Only the bytes a look returned are
// ever read, so it is not cleared first.
class PeekRoom {
  public:
    char* data() { return bytes_.get(); }
    static constexpr std::size_t size() { return 16384; }

  private:
    std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(size());
};

// The body of one multi-line reply, fed the bytes of it as they are taken
// from the socket: the end matcher says how many of the queued bytes are
// this reply's, and exactly that many are received, so nothing after the
// end is ever taken.
class BodyReader {
  public:
    BodyReader(std::string& body, const BodyLimits& limits, bool* dropped)
        : lines_(body, limits.keepBytes, dropped), limits_(limits) {
        body.clear();
        if (dropped != nullptr) *dropped = false;
    }

    // Of `queued`, bytes already waiting on the socket, how many belong to
    // the reply.
    std::size_t Belonging(std::string_view queued) { return end_.Feed(queued); }

    // The bytes just received, exactly those Belonging counted.
    ReadStatus Received(std::string_view data) {
        if (end_.ReplyBytes() > limits_.maxBytes) return ReadStatus::kTooLong;
        while (!data.empty()) {
            const std::size_t lf = data.find('\n');
            line_.append(data.substr(0, lf));
            // Room for the text and its CR.
            if (line_.size() > limits_.maxLineBytes + 1) return ReadStatus::kTooLong;
            if (lf == std::string_view::npos) break;
            data.remove_prefix(lf + 1);
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            if (line_.size() > limits_.maxLineBytes) return ReadStatus::kTooLong;
            // The last line of an ended reply is its "." line.
            if (!(end_.Ended() && data.empty())) lines_.Take(line_);
            line_.clear();
        }
        return ReadStatus::kOk;
    }

    // Reads on until the reply has ended; `block` is the room for a peek.
    ReadStatus ReadRest(Connection& connection, ReplyClock& clock, PeekRoom& block) {
        while (!end_.Ended()) {
            long peeked = 0;
            const Io ready =
                PeekQueued(connection, block.data(), block.size(), clock.Next(), peeked);
            if (ready != Io::kOk) return FromIo(ready);
            if (peeked == 0) return ReadStatus::kClosed;
            const std::size_t take =
                Belonging(std::string_view(block.data(), static_cast<std::size_t>(peeked)));
            // Those bytes are queued already, so this takes exactly them.
            if (connection.ReceiveNow(block.data(), take) != static_cast<long>(take))
                return ReadStatus::kClosed;
            clock.LineArrived();
            const ReadStatus read = Received(std::string_view(block.data(), take));
            if (read != ReadStatus::kOk) return read;
        }
        return ReadStatus::kOk;
    }

  private:
    BodyLines lines_;
    const BodyLimits limits_;
    ReplyEnd end_;
    std::string line_;  // the line under way, carried across receives
};

}  // namespace

ReadStatus ReadMultiline(Connection& connection, std::string& body, std::size_t keepBytes,
                         std::size_t maxLineBytes, std::size_t maxBytes, ReplyClock& clock,
                         bool* dropped) {
    BodyReader reader(body, BodyLimits{keepBytes, maxLineBytes, maxBytes, 0}, dropped);
    PeekRoom block;
    return reader.ReadRest(connection, clock, block);
}

ReadStatus ReadStatusAndBody(Connection& connection, std::string& status,
                             std::size_t maxStatusBytes, Deadline deadline,
                             const BodyLimits& limits, std::string& body, bool& hasBody) {
    status.clear();
    body.clear();
    hasBody = false;
    PeekRoom block;
    long peeked = 0;
    const Io ready = PeekQueued(connection, block.data(), block.size(), deadline, peeked);
    if (ready != Io::kOk) return FromIo(ready);
    if (peeked == 0) return ReadStatus::kClosed;
    const std::string_view queued(block.data(), static_cast<std::size_t>(peeked));
    const std::size_t lf = queued.substr(0, maxStatusBytes + 2).find('\n');
    const bool statusWhole = lf != std::string_view::npos;
    if (statusWhole) {
        status.assign(queued.substr(0, lf));
        if (!status.empty() && status.back() == '\r') status.pop_back();
        const bool tooLong = status.size() > maxStatusBytes;
        if (tooLong || StatusOf(status) != Status::kOk) {
            // No body follows: only the status line is taken.
            if (connection.ReceiveNow(block.data(), lf + 1) != static_cast<long>(lf + 1))
                return ReadStatus::kClosed;
            return tooLong ? ReadStatus::kTooLong : ReadStatus::kOk;
        }
    } else {
        // The status line has not come whole yet: it is read on its own.
        const ReadStatus read = ReadLine(connection, status, maxStatusBytes, deadline);
        if (read != ReadStatus::kOk || StatusOf(status) != Status::kOk) return read;
    }
    hasBody = true;
    ReplyClock clock(limits.expectedBytes);
    BodyReader reader(body, limits, nullptr);
    if (statusWhole) {
        // The status line and as much of the body as is queued, in one
        // receive.
        const std::size_t take = reader.Belonging(queued.substr(lf + 1));
        const std::size_t both = lf + 1 + take;
        if (connection.ReceiveNow(block.data(), both) != static_cast<long>(both))
            return ReadStatus::kClosed;
        if (take > 0) clock.LineArrived();
        const ReadStatus read = reader.Received(std::string_view(block.data() + lf + 1, take));
        if (read != ReadStatus::kOk) return read;
    }
    return reader.ReadRest(connection, clock, block);
}

}  // namespace pop3
