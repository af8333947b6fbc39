#include "workers/ReplyReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/Files.h"
#include "platform/Text.h"
#include "pop3/ReplyEnd.h"
#include "pop3/StatusLine.h"

namespace {

// Which indicator a status line begins with: the first "+OK" wins over an
// earlier "-ERR", which is taken only when the line holds no "+OK".
struct StatusIndicators {
    std::string plus;  // from the first "+OK" on, at most kReceiveSize bytes
    std::string err;   // from the first "-ERR" on, likewise
    bool seenPlus = false;
    bool seenErr = false;
    std::size_t beforePlus = 0;  // bytes in front of the first "+OK"
    std::size_t beforeErr = 0;   // bytes in front of the first "-ERR"
    std::size_t added = 0;
    std::string tail;  // the last four bytes, to spot an indicator as it completes

    void Add(char byte) {
        ++added;
        tail.push_back(byte);
        if (tail.size() > 4) tail.erase(0, tail.size() - 4);
        if (seenPlus && plus.size() < kReceiveSize) plus.push_back(byte);
        if (seenErr && err.size() < kReceiveSize) err.push_back(byte);
        // The letters of an indicator follow "+" or "-", which are never
        // lead bytes, so folding them alone agrees with upper-casing the line.
        std::string upper = tail;
        for (char& c : upper) c = platform::AsciiUpper(c);
        if (!seenPlus && upper.size() >= 3 && upper.compare(upper.size() - 3, 3, "+OK") == 0) {
            seenPlus = true;
            beforePlus = added - 3;
            plus = tail.substr(tail.size() - 3);
        }
        if (!seenErr && upper == "-ERR") {
            seenErr = true;
            beforeErr = added - 4;
            err = tail;
        }
    }
};

}  // namespace

namespace {

// A status line, stray text in front of it included, is never longer.
constexpr std::size_t kMaxStatusBytes = 64 * 1024;
// What a listing may bring beyond the size its caller planned for.
constexpr std::size_t kListingSlack = 64 * 1024;
// What a probe may bring in front of its reply.
constexpr std::size_t kMaxProbeBytes = 1024 * 1024;

}  // namespace

namespace {

constexpr long kNothingYet = -2;

// One receive that takes nothing past the end of the reply `end` watches:
// the bytes are peeked at, fed to `end` (NUL bytes counted as the server sent
// them, then dropped by the caller) and only those of the reply taken.
// Count, 0 peer closed, -1 failed, kNothingYet readable but nothing queued.
long TakeUpToEnd(pop3::Connection& session, char* receive, pop3::ReplyEnd& end) {
    const long peeked = session.PeekNow(receive, kReceiveSize);
    if (peeked <= 0) return peeked < 0 ? kNothingYet : 0;
    const std::string_view bytes(receive, static_cast<std::size_t>(peeked));
    if (bytes.find('\0') == std::string_view::npos)
        return session.ReceiveNow(receive, end.Feed(bytes));
    // NUL bytes are no text of the reply: its end is looked for without
    // them, and found again among the raw bytes.
    std::string text;
    for (char c : bytes)
        if (c != '\0') text.push_back(c);
    const std::size_t reply = end.Feed(text);
    std::size_t want = bytes.size();
    if (end.Ended()) {
        want = 0;
        for (std::size_t seen = 0; seen < reply; ++want)
            if (bytes[want] != '\0') ++seen;
    }
    return session.ReceiveNow(receive, want);
}

}  // namespace

int WaitFailed(pop3::Connection& session, pop3::Io io) {
    session.MarkOutOfStep(pop3::WhyOf(io));
    return io == pop3::Io::kTimeout ? kWorkerTimedOut : kWorkerFailed;
}

int SendCommand(pop3::Connection& session) {
    const pop3::Io sent = session.SendCommand(std::string_view(session.CommandBuffer));
    if (sent == pop3::Io::kOk) return kWorkerOk;
    return sent == pop3::Io::kTimeout ? kWorkerTimedOut : kWorkerFailed;
}

int ReadStatusLine(pop3::Connection& session, pop3::Deadline deadline) {
    char* const receive = session.ReceiveBuffer;
    std::memset(receive, 0, sizeof session.ReceiveBuffer);
    // Only what follows the first indicator is kept, so stray text in front
    // of it costs no memory; the result is the same as cutting the whole
    // line.
    StatusIndicators line;
    std::size_t received = 0;
    bool nul = false;
    while (true) {
        pop3::Io ready = session.WaitReadable(deadline);
        if (ready != pop3::Io::kOk) return WaitFailed(session, ready);
        long n = session.Receive(receive, 1);
        if (n <= 0) return WaitFailed(session, n == 0 ? pop3::Io::kClosed : pop3::Io::kFailed);
        if (++received > kMaxStatusBytes) {
            session.MarkOutOfStep(pop3::why::kTooLong);
            return kWorkerFailed;
        }
        char byte = receive[0];
        if (byte == '\0')
            nul = true;
        else
            line.Add(byte);
        if (byte == '\n' && (line.seenPlus || line.seenErr)) break;
    }
    const std::string& text = line.seenPlus ? line.plus : line.err;
    const std::size_t before = line.seenPlus ? line.beforePlus : line.beforeErr;
    // Bytes in front of the indicator belong to some other reply: the
    // stream is not where we thought.
    if (before != 0 || nul) session.MarkOutOfStep(pop3::why::kStray);
    std::memset(receive, 0, sizeof session.ReceiveBuffer);
    std::memcpy(receive, text.data(), std::min(text.size(), kReceiveSize));
    return kWorkerOk;
}

int ReadListBody(pop3::Connection& session, std::string& out, std::size_t capacity,
                 bool repliesFollow) {
    char* const receive = session.ReceiveBuffer;
    const pop3::Status status = pop3::StatusOf(receive);
    if (status != pop3::Status::kOk) {
        // Only an exact "-ERR" is known to be a single line.
        if (status != pop3::Status::kErr) session.MarkOutOfStep(pop3::why::kStray);
        return kWorkerFailed;
    }
    receive[0] = '\0';
    const std::size_t start = out.size();
    const std::size_t cap = capacity + kListingSlack;
    pop3::ReplyClock clock(capacity);
    // The end is counted across receives, so one split anywhere (or one
    // byte per receive) is found, and nothing after it is taken as listing.
    pop3::ReplyEnd end;
    while (true) {
        receive[0] = '\0';
        pop3::Io ready = session.WaitReadable(clock.Next());
        if (ready != pop3::Io::kOk) return WaitFailed(session, ready);
        long n = repliesFollow ? TakeUpToEnd(session, receive, end)
                               : session.Receive(receive, kReceiveSize);
        if (n == kNothingYet) continue;
        if (n < 0) return WaitFailed(session, pop3::Io::kFailed);
        if (n == 0) {
            session.MarkOutOfStep(pop3::why::kClosed);
            return kWorkerOk;
        }
        if (std::memchr(receive, '\n', static_cast<std::size_t>(n)) != nullptr) clock.LineArrived();
        const std::size_t kept = DropNulBytes(receive, static_cast<std::size_t>(n));
        const std::size_t taken = repliesFollow ? kept : end.Feed(std::string_view(receive, kept));
        out.append(receive, taken);
        if (end.Ended()) {
            // The end line goes, with the line break that ends the last entry.
            out.resize(start + static_cast<std::size_t>(end.TextBytes()));
            // Bytes after the end belong to no reply; line breaks mixed
            // around the "." leave in doubt where the server stopped.
            if (taken != kept || (!repliesFollow && session.HasUnreadBytes()))
                session.MarkOutOfStep(pop3::why::kTrailing);
            else if (end.form() == pop3::ReplyEnd::Form::kMixed)
                session.MarkOutOfStep(pop3::why::kUnended);
            return kWorkerOk;
        }
        if (out.size() - start > cap) {
            session.MarkOutOfStep(pop3::why::kTooLong);
            return kWorkerFailed;
        }
    }
}

bool ProbeWithNoop(pop3::Connection& session, std::string& text) {
    std::snprintf(session.CommandBuffer, sizeof session.CommandBuffer, "NOOP\r\n");
    if (SendCommand(session) != kWorkerOk) return false;
    char* const receive = session.ReceiveBuffer;
    std::memset(receive, 0, sizeof session.ReceiveBuffer);
    text.clear();
    // The probe as a whole has the reply time-out: a server that keeps
    // trickling message text never answers it.
    const pop3::Deadline deadline = pop3::ReplyDeadline();
    // A reply line ends with an LF on the line of its indicator, so only the
    // line still open before a receive and what it brought can complete one.
    std::size_t openLine = 0;
    while (true) {
        if (session.WaitReadable(deadline) != pop3::Io::kOk || text.size() > kMaxProbeBytes) {
            text.clear();
            return false;
        }
        long n = session.Receive(receive, kReceiveSize);
        if (n <= 0) {
            text.clear();
            return false;
        }
        text.append(receive, strnlen(receive, static_cast<std::size_t>(n)));
        std::string upper = platform::AnsiUpperCase(std::string_view(text).substr(openLine));
        if (HasStatusReplyLine(upper)) break;
        std::size_t lf = text.rfind('\n');
        if (lf != std::string::npos) openLine = lf + 1;
    }
    std::string upper = platform::AnsiUpperCase(text);
    std::size_t at = upper.find("-ERR");
    if (at == std::string::npos) at = upper.find("+OK");
    text.resize(at);
    return true;
}

void ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return;
    std::size_t at = text.find(pattern);
    if (at == std::string::npos) return;
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    while (at != std::string::npos) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + pattern.size();
        at = text.find(pattern, from);
    }
    result.append(text, from, std::string::npos);
    text.swap(result);
}

bool HasStatusReplyLine(std::string_view upper) {
    // The first indicator is enough: any LF after it ends its line. Both
    // searches step over double-byte characters whole, so neither an
    // indicator nor an LF is ever taken from the middle of one.
    for (std::string_view indicator : {std::string_view("+OK"), std::string_view("-ERR")}) {
        const std::size_t at = platform::AnsiPos(indicator, upper);
        if (at != 0 && platform::AnsiPos("\n", upper.substr(at - 1 + indicator.size())) != 0)
            return true;
    }
    return false;
}

std::size_t DropNulBytes(char* buffer, std::size_t count) {
    buffer[count] = '\0';
    // Mail holds no NUL byte as a rule: one look finds that out.
    if (std::memchr(buffer, '\0', count) == nullptr) return count;
    char* end = std::remove(buffer, buffer + count, '\0');
    *end = '\0';
    return static_cast<std::size_t>(end - buffer);
}

std::string AdjustLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == '\r' || c == '\n') {
            char pair = c == '\r' ? '\n' : '\r';
            at += (at + 1 < text.size() && text[at + 1] == pair) ? 2 : 1;
            out += "\r\n";
        } else {
            std::size_t length = platform::CharLength(text, at);
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}
