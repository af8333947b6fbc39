#include "workers/ReplyReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/Files.h"
#include "platform/Text.h"
#include "pop3/ReplyReader.h"
#include "pop3/StatusLine.h"

namespace {

// A status line, stray text in front of it included, is never longer.
constexpr std::size_t kMaxStatusBytes = 64 * 1024;
// What a listing may bring beyond the size its caller planned for.
constexpr std::size_t kListingSlack = 64 * 1024;
// What a probe may bring in front of its reply.
constexpr std::size_t kMaxProbeBytes = 1024 * 1024;

}  // namespace

WorkerCode WorkerCodeOf(pop3::Io status) {
    switch (status) {
        case pop3::Io::kOk:
            return kWorkerOk;
        case pop3::Io::kTimeout:
            return kWorkerTimedOut;
        default:
            return kWorkerFailed;
    }
}

WorkerCode ReadFailed(pop3::Connection& session, pop3::Io status) {
    session.MarkOutOfStep(pop3::WhyOf(status));
    return WorkerCodeOf(status);
}

WorkerCode SendCommand(pop3::Connection& session) {
    const pop3::Io sent = session.SendCommand(std::string_view(session.CommandBuffer));
    if (sent == pop3::Io::kOk) return kWorkerOk;
    return sent == pop3::Io::kTimeout ? kWorkerTimedOut : kWorkerFailed;
}

WorkerCode ReadStatusLine(pop3::Connection& session, pop3::Deadline deadline) {
    char* const receive = session.ReceiveBuffer;
    std::memset(receive, 0, sizeof session.ReceiveBuffer);
    std::size_t before = 0;  // bytes in front of the indicator
    bool nul = false;
    std::string line;
    while (true) {
        if (before >= kMaxStatusBytes) return ReadFailed(session, pop3::Io::kTooLong);
        const pop3::Io read = pop3::ReadRawLine(session, line, kMaxStatusBytes - before, deadline);
        if (read != pop3::Io::kOk) return ReadFailed(session, read);
        const std::size_t raw = line.size();
        if (line.find('\0') != std::string::npos) {
            nul = true;
            std::erase(line, '\0');
        }
        // The first "+OK" wins over an earlier "-ERR", which is taken only
        // when the line holds no "+OK". The letters of an indicator follow
        // "+" or "-", which are never lead bytes, so a search that ignores
        // the letters' case needs no care for double-byte characters.
        std::size_t at = platform::FindNoCase(line, "+OK");
        if (at == std::string::npos) at = platform::FindNoCase(line, "-ERR");
        if (at != std::string::npos) {
            before += at;
            line.erase(0, at);
            break;
        }
        before += raw;
    }
    // Bytes in front of the indicator belong to some other reply: the
    // stream is not where we thought.
    if (before != 0 || nul) session.MarkOutOfStep(pop3::why::kStray);
    std::memcpy(receive, line.data(), std::min(line.size(), kReceiveSize));
    return kWorkerOk;
}

WorkerCode ReadListBody(pop3::Connection& session, std::string& out, std::size_t capacity,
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
    pop3::ReplyClock clock(capacity);
    pop3::TextSink text(out);
    const pop3::BodyResult read = pop3::ReadBody(
        session, clock, pop3::BodyRules{capacity + kListingSlack, repliesFollow}, text);
    // The end line goes, with the line break that ends the last entry.
    if (read.end.Ended()) out.resize(start + static_cast<std::size_t>(read.end.TextBytes()));
    // A peer that closed mid-body leaves what arrived.
    if (read.status == pop3::Io::kClosed) return kWorkerOk;
    return WorkerCodeOf(read.status);
}

bool ProbeWithNoop(pop3::Connection& session, std::string& text) {
    // The probe asks a session that is out of step (or about to be)
    // whether the server is there at all: not SendCommand, which sends
    // nothing on such a session. NOOP commits nothing.
    if (session.SendAll("NOOP\r\n", pop3::ReplyDeadline()) != pop3::Io::kOk) return false;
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
