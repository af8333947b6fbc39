#include "pop3/ReplyReader.h"

#include <algorithm>
#include <cstring>

namespace pop3 {
namespace {

// Peeks at what is queued, and waits by `deadline` only when nothing is: a
// reply that is already here costs no wait. `peeked` is 0 when the peer
// closed. A stop asked for ends the read as a wait would.
Io Look(Connection& connection, char* data, std::size_t size, Deadline deadline,
        std::size_t& peeked) {
    while (true) {
        if (connection.StopRequested()) return Io::kCancelled;
        const long got = connection.PeekNow(data, size);
        if (got >= 0) {
            peeked = static_cast<std::size_t>(got);
            return Io::kOk;
        }
        const Io ready = connection.WaitReadable(deadline);
        if (ready != Io::kOk) return ready;
    }
}

// Takes exactly `count` bytes that a look found queued (so this does not
// block); false when fewer came.
bool Take(Connection& connection, char* data, std::size_t count) {
    return count == 0 || connection.ReceiveNow(data, count) == static_cast<long>(count);
}

}  // namespace

std::uint64_t MessageWireCap(std::uint64_t expectedBytes) {
    constexpr std::uint64_t kSlack = std::uint64_t{64} << 20;
    // Any size a listing can show fits twice over; a larger one is capped
    // rather than wrapped.
    const std::uint64_t expected = std::min<std::uint64_t>(expectedBytes, UINT64_MAX / 4);
    return 2 * expected + kSlack;
}

Io PeekQueued(Connection& connection, PeekRoom& room, Deadline deadline, std::size_t& peeked) {
    return Look(connection, room.data(), room.size(), deadline, peeked);
}

Io ReadRawLine(Connection& connection, std::string& line, std::size_t maxBytes, Deadline deadline) {
    line.clear();
    // Room for the text and its CR LF.
    const std::size_t limit = maxBytes + 2;
    char buffer[4096];
    while (true) {
        const std::size_t want = std::min(sizeof buffer, limit - line.size());
        std::size_t peeked = 0;
        const Io ready = Look(connection, buffer, want, deadline, peeked);
        if (ready != Io::kOk) return ready;
        if (peeked == 0) return Io::kClosed;
        const void* lf = std::memchr(buffer, '\n', peeked);
        const std::size_t take =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer) + 1
                          : peeked;
        // Never more than the look returned, so nothing after the LF is
        // consumed.
        if (!Take(connection, buffer, take)) return Io::kClosed;
        line.append(buffer, take);
        if (lf != nullptr) return Io::kOk;
        if (line.size() >= limit) return Io::kTooLong;
    }
}

Io ReadLine(Connection& connection, std::string& line, std::size_t maxBytes, Deadline deadline) {
    const Io read = ReadRawLine(connection, line, maxBytes, deadline);
    if (read != Io::kOk) return read;
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line.size() > maxBytes ? Io::kTooLong : Io::kOk;
}

namespace {

// Of the raw bytes of one look, how many belong to the reply, fed to `end`
// without their NUL bytes; `text` gets the reply's bytes among them, NUL
// bytes left out (it views `raw` itself when it holds none, else `scratch`).
std::size_t Belonging(std::string_view raw, ReplyEnd& end, std::string& scratch,
                      std::string_view& text, bool& nulDropped) {
    if (raw.find('\0') == std::string_view::npos) {
        const std::size_t take = end.Feed(raw);
        text = raw.substr(0, take);
        return take;
    }
    scratch.clear();
    for (char c : raw)
        if (c != '\0') scratch.push_back(c);
    const std::size_t kept = end.Feed(scratch);
    text = std::string_view(scratch).substr(0, kept);
    // The end is found among the text; the raw bytes up to it are taken,
    // and no NUL byte after it.
    std::size_t take = raw.size();
    if (end.Ended()) {
        take = 0;
        for (std::size_t seen = 0; seen < kept; ++take)
            if (raw[take] != '\0') ++seen;
    }
    if (std::memchr(raw.data(), '\0', take) != nullptr) nulDropped = true;
    return take;
}

}  // namespace

BodyResult ReadBodyAfterLook(Connection& connection, ReplyClock& clock, const BodyRules& rules,
                             BodySink& sink, PeekRoom& room, std::size_t peeked,
                             std::size_t statusBytes) {
    BodyResult result;
    auto failed = [&](Io status) {
        result.status = status;
        connection.MarkOutOfStep(WhyOf(status));
        return result;
    };
    std::string scratch;
    while (!result.end.Ended()) {
        if (peeked == 0) {
            statusBytes = 0;
            const Io ready = PeekQueued(connection, room, clock.Next(), peeked);
            if (ready != Io::kOk) return failed(ready);
            if (peeked == 0) return failed(Io::kClosed);
        }
        const std::string_view raw(room.data() + statusBytes, peeked - statusBytes);
        std::string_view text;
        const std::size_t take = Belonging(raw, result.end, scratch, text, result.nulDropped);
        peeked = 0;
        // Those bytes are queued already, so this takes exactly them. The
        // text may view the room: the same bytes land there again.
        if (!Take(connection, room.data(), statusBytes + take)) return failed(Io::kClosed);
        result.wireBytes += take;
        if (text.find('\n') != std::string_view::npos) clock.LineArrived();
        if (result.wireBytes > rules.maxWireBytes) return failed(Io::kTooLong);
        const Io taken = sink.Take(text, result.end.Ended());
        if (taken != Io::kOk) return failed(taken);
    }
    // Bytes after the end answer no command of ours, unless replies to
    // commands sent ahead are due.
    if (!rules.repliesFollow && connection.HasUnreadBytes())
        connection.MarkOutOfStep(why::kTrailing);
    if (result.end.form() == ReplyEnd::Form::kMixed) connection.MarkOutOfStep(why::kUnended);
    return result;
}

BodyResult ReadBody(Connection& connection, ReplyClock& clock, const BodyRules& rules,
                    BodySink& sink) {
    PeekRoom room;
    return ReadBodyAfterLook(connection, clock, rules, sink, room, 0, 0);
}

}  // namespace pop3
