#include "workers/Unit2.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

constexpr std::size_t kReceiveSize = 4096;

char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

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
        for (char& c : upper) c = FoldCase(c);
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

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

namespace {

// A status line, stray text in front of it included, is never longer.
constexpr std::size_t kMaxStatusBytes = 64 * 1024;
// What a listing may bring beyond the size its caller planned for.
constexpr std::size_t kListingSlack = 64 * 1024;
// What a probe may bring in front of its reply.
constexpr std::size_t kMaxProbeBytes = 1024 * 1024;

const char* WhyOf(pop3::Io io) {
    switch (io) {
        case pop3::Io::kTimeout:
            return pop3::why::kTimeout;
        case pop3::Io::kClosed:
            return pop3::why::kClosed;
        case pop3::Io::kCancelled:
            return pop3::why::kStopped;
        case pop3::Io::kOk:
        case pop3::Io::kFailed:
            break;
    }
    return pop3::why::kFailed;
}

// A failed wait as a worker result, the connection marked out of step.
int WaitFailed(pop3::Connection& session, pop3::Io io) {
    session.MarkOutOfStep(WhyOf(io));
    return io == pop3::Io::kTimeout ? kWorkerTimedOut : kWorkerFailed;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

int SendCommand(pop3::Connection& session) {
    if (!session.InStep()) return kWorkerFailed;
    // Bytes nobody asked for would be read as this command's reply.
    if (session.HasUnreadBytes()) {
        session.MarkOutOfStep(pop3::why::kStray);
        return kWorkerFailed;
    }
    // A command line is short: it goes in one send on a writable socket.
    pop3::Io sent = session.SendAll(std::string_view(session.CommandBuffer), pop3::ReplyDeadline());
    if (sent != pop3::Io::kOk) return WaitFailed(session, sent);
    return kWorkerOk;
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

int ReadListBody(pop3::Connection& session, std::string& out, std::size_t capacity) {
    char* const receive = session.ReceiveBuffer;
    char* const scan = session.ScanBuffer;
    if (std::strncmp(receive, "+OK", 3) != 0) {
        // Only an exact "-ERR" is known to be a single line.
        if (std::strncmp(receive, "-ERR", 4) != 0) session.MarkOutOfStep(pop3::why::kStray);
        return kWorkerFailed;
    }
    receive[0] = '\0';
    std::size_t received = 0;
    std::size_t scanned = 0;
    scan[0] = '\0';
    const std::size_t cap = capacity + kListingSlack;
    pop3::ReplyClock clock(capacity);
    while (true) {
        // The window holds the previous block (or the short blocks since
        // it), so a terminator split across receives still shows whole.
        std::memcpy(scan + scanned, receive, received);
        scanned += received;
        scan[scanned] = '\0';
        std::string_view window(scan, scanned);
        std::string_view block(receive, received);
        for (std::string_view terminator : {std::string_view("\r\n.\r\n"), std::string_view("\n.\n")}) {
            if (FindNoCase(window, terminator) == std::string_view::npos) continue;
            out.append(block);
            // Bytes after the terminator are no part of this reply.
            if (!EndsWith(window, terminator)) session.MarkOutOfStep(pop3::why::kStray);
            ReplaceAll(out, terminator, "");
            return kWorkerOk;
        }
        out.append(block);
        if (out.size() > cap) {
            session.MarkOutOfStep(pop3::why::kTooLong);
            return kWorkerFailed;
        }
        if (received > 5) {
            std::memcpy(scan, receive, received);
            scanned = received;
        }
        if (scanned > 4096) {
            std::memmove(scan, scan + 4091, scanned - 4091);
            scanned -= 4091;
        }
        scan[scanned] = '\0';

        receive[0] = '\0';
        received = 0;
        pop3::Io ready = session.WaitReadable(clock.Next());
        if (ready != pop3::Io::kOk) return WaitFailed(session, ready);
        long n = session.Receive(receive, kReceiveSize);
        if (n < 0) return WaitFailed(session, pop3::Io::kFailed);
        if (n == 0) {
            session.MarkOutOfStep(pop3::why::kClosed);
            ReplaceAll(out, "\n.\n", "");
            return kWorkerOk;
        }
        if (std::memchr(receive, '\n', static_cast<std::size_t>(n)) != nullptr) clock.LineArrived();
        received = DropNulBytes(receive, static_cast<std::size_t>(n));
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
        if (ContainsPattern(upper, "\\+OK.*\\n") || ContainsPattern(upper, "\\-ERR.*\\n")) break;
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

std::size_t FindNoCase(std::string_view text, std::string_view pattern) {
    auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                          [](char a, char b) { return FoldCase(a) == FoldCase(b); });
    if (it == text.end() && !pattern.empty()) return std::string_view::npos;
    return static_cast<std::size_t>(it - text.begin());
}

namespace {

std::size_t CharLength(std::string_view text, std::size_t at) {
    if (platform::IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size())
        return 2;
    return 1;
}

struct PatternItem {
    bool any = false;     // "." : any character but LF
    std::string literal;  // otherwise this one character
    bool star = false;    // "*" after it
};

std::optional<std::vector<PatternItem>> CompilePattern(std::string_view expression) {
    std::vector<PatternItem> items;
    const std::string_view unsupported = "+?()[]{}|^$";
    for (std::size_t at = 0; at < expression.size();) {
        char c = expression[at];
        if (c == '*') {
            if (items.empty() || items.back().star) return std::nullopt;
            items.back().star = true;
            ++at;
        } else if (c == '.') {
            items.push_back({true, {}, false});
            ++at;
        } else if (c == '\\') {
            if (at + 1 >= expression.size()) return std::nullopt;
            char e = expression[at + 1];
            if (e == 'n') {
                items.push_back({false, "\n", false});
            } else if (std::ispunct(static_cast<unsigned char>(e))) {
                items.push_back({false, std::string(1, e), false});
            } else {
                return std::nullopt;
            }
            at += 2;
        } else if (unsupported.find(c) != std::string_view::npos) {
            return std::nullopt;
        } else {
            std::size_t length = CharLength(expression, at);
            items.push_back({false, std::string(expression.substr(at, length)), false});
            at += length;
        }
    }
    return items;
}

}  // namespace

bool ContainsPattern(std::string_view text, std::string_view expression) {
    std::optional<std::vector<PatternItem>> compiled = CompilePattern(expression);
    if (!compiled) return false;
    const std::vector<PatternItem>& items = *compiled;
    const std::size_t end = items.size();
    // A set of states run over the text once: linear in the text, so a
    // server cannot make the match slow.
    std::vector<char> current(end + 1, 0), next(end + 1, 0);
    auto enter = [&](std::vector<char>& set, std::size_t state) {
        while (!set[state]) {
            set[state] = 1;
            if (state == end || !items[state].star) break;
            ++state;
        }
    };
    std::size_t at = 0;
    while (true) {
        enter(current, 0);  // a match may begin at any character
        if (current[end]) return true;
        if (at >= text.size()) return false;
        std::size_t length = CharLength(text, at);
        std::string_view c = text.substr(at, length);
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t state = 0; state < end; ++state) {
            if (!current[state]) continue;
            const PatternItem& item = items[state];
            bool matches = item.any ? c != "\n" : c == item.literal;
            if (matches) enter(next, item.star ? state : state + 1);
        }
        current.swap(next);
        at += length;
    }
}

std::size_t DropNulBytes(char* buffer, std::size_t count) {
    buffer[count] = '\0';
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
            std::size_t length = CharLength(text, at);
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// GETORGMAIL

GETORGMAIL::GETORGMAIL(MailSession session, int number, char* buffer, std::size_t size,
                       unsigned char useRetr)
    : session_(std::move(session)),
      number_(number),
      buffer_(buffer),
      size_(size),
      useRetr_(useRetr) {}

namespace {

constexpr std::size_t kWindowCarry = 16;
// A message may be this much larger on the wire than twice its staging
// buffer (itself 1.5 times the listed size) before it counts as a flood.
constexpr std::uint64_t kMessageSlack = std::uint64_t{64} << 20;

// The message text as it arrives, in three tiers so that most appends copy
// a short text: receives go to the chunk, a chunk past 32768 bytes moves to
// the middle tier, a middle tier past 262144 bytes to the oldest. The
// oldest tier is the temp file itself (and the caller's buffer, as far as
// it reaches), so a message of any size costs memory only for the two
// younger tiers.
class FetchTiers {
  public:
    FetchTiers(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}

    std::string chunk;
    std::string middle;
    bool normalised = false;  // the terminator showed only after normalising
    bool terminated = false;  // the body ended on a terminator line
    bool sawCr = false;       // some line break held a CR
    bool nulDropped = false;

    // Opens the temp file that the oldest tier goes to.
    void OpenFile(const std::string& path) {
        file_ = platform::OutputFile(path);
        opened_ = true;
        if (!file_.IsOpen()) fileError_ = file_.Error();
    }
    bool HasFile() const { return opened_; }

    // Moves `text` into the oldest tier.
    void ToOldest(std::string_view text) {
        oldestBytes_ += text.size();
        tail_.append(text.substr(text.size() > kWindowCarry ? text.size() - kWindowCarry : 0));
        if (tail_.size() > kWindowCarry) tail_.erase(0, tail_.size() - kWindowCarry);
        if (buffer_ != nullptr && size_ > 0 && copied_ < size_ - 1) {
            std::size_t fits = std::min(text.size(), size_ - 1 - copied_);
            std::memcpy(buffer_ + copied_, text.data(), fits);
            copied_ += fits;
            buffer_[copied_] = '\0';
        }
        // After a failed write nothing more is written: the file can no
        // longer hold the message, and the fetch will fail.
        if (file_.IsOpen() && !file_.Write(text)) {
            fileError_ = file_.Error();
            file_ = platform::OutputFile();
        }
    }

    // The whole text is in the oldest tier; closes the file.
    void Finish() {
        middle += chunk;
        chunk.clear();
        ToOldest(middle);
        middle.clear();
        if (file_.IsOpen() && !file_.Close()) fileError_ = file_.Error();
    }

    std::uint64_t Bytes() const { return oldestBytes_ + middle.size() + chunk.size(); }
    // The last bytes of the whole text (after Finish).
    const std::string& Tail() const { return tail_; }
    platform::WriteError FileError() const { return fileError_; }

  private:
    char* buffer_;
    std::size_t size_;
    std::size_t copied_ = 0;
    std::uint64_t oldestBytes_ = 0;
    std::string tail_;
    bool opened_ = false;
    platform::OutputFile file_;
    platform::WriteError fileError_ = platform::WriteError::kNone;
};

// Normalising only rewrites line-break bytes, so it can produce the
// terminator only around a "." that already has a line-break byte on either
// side. Checking that first spares the normalised copy on almost every
// receive.
bool MayEndAfterNormalising(std::string_view text) {
    for (std::size_t at = text.find('.', 1); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('.', at + 1)) {
        char before = text[at - 1];
        char after = text[at + 1];
        if ((before == '\r' || before == '\n') && (after == '\r' || after == '\n')) return true;
    }
    return false;
}

// Reads the body until it is complete: 1, or -4 / -10.
int ReadMessageBody(pop3::Connection& session, FetchTiers& tiers, std::size_t size,
                    FetchOutcome& outcome) {
    char* const receive = session.ReceiveBuffer;
    pop3::ReplyClock clock(size);
    const std::uint64_t cap = 2 * std::uint64_t{size} + kMessageSlack;
    while (true) {
        // The terminator ends the server's output, so it lies in the last
        // bytes received: the 16 bytes carried over from the middle tier
        // cover one that straddles a move.
        // The window is the carry followed by the chunk; it is looked at in
        // place (the chunk, and the seam with a few bytes either side)
        // rather than copied for every receive.
        std::string_view middle(tiers.middle);
        std::string_view carry =
            middle.size() <= kWindowCarry ? middle : middle.substr(middle.size() - kWindowCarry);
        std::string_view chunk(tiers.chunk);
        std::string seam(carry);
        seam.append(chunk.substr(0, 4));
        if (chunk.find("\r\n.\r\n") != std::string_view::npos ||
            seam.find("\r\n.\r\n") != std::string::npos) {
            tiers.terminated = true;
            return kWorkerOk;
        }
        if (MayEndAfterNormalising(chunk) || MayEndAfterNormalising(seam)) {
            std::string window(carry);
            window += chunk;
            if (AdjustLineBreaks(window).find("\r\n.\r\n") != std::string::npos) {
                tiers.normalised = true;
                tiers.terminated = true;
                return kWorkerOk;
            }
        }
        if (tiers.middle.empty() && tiers.Bytes() == tiers.chunk.size() &&
            tiers.chunk.starts_with(".\r\n")) {
            tiers.terminated = true;  // an empty message: the terminator line alone
            return kWorkerOk;
        }
        receive[0] = '\0';
        pop3::Io ready = session.WaitReadable(clock.Next());
        if (ready == pop3::Io::kTimeout) {
            // Data has stopped: a fresh status reply shows the server is
            // still there, and whatever came before it ends the message.
            // Where the rest of the message went is anybody's guess, so the
            // connection is out of step either way.
            std::string tail;
            bool answered = ProbeWithNoop(session, tail);
            session.MarkOutOfStep(pop3::why::kTimeout);
            if (!answered) return kWorkerTimedOut;
            tiers.chunk += tail;
            return kWorkerOk;
        }
        if (ready != pop3::Io::kOk) return WaitFailed(session, ready);
        long n = session.Receive(receive, kReceiveSize);
        if (n == 0) {
            session.MarkOutOfStep(pop3::why::kClosed);
            return kWorkerOk;
        }
        if (n < 0) return WaitFailed(session, pop3::Io::kFailed);
        const std::size_t got = static_cast<std::size_t>(n);
        if (std::memchr(receive, '\n', got) != nullptr) clock.LineArrived();
        if (std::memchr(receive, '\r', got) != nullptr) tiers.sawCr = true;
        const std::size_t kept = DropNulBytes(receive, got);
        if (kept != got) tiers.nulDropped = true;
        tiers.chunk.append(receive, kept);
        if (tiers.Bytes() > cap) {
            outcome.tooLarge = true;
            session.MarkOutOfStep(pop3::why::kTooLong);
            return kWorkerFailed;
        }
        if (tiers.chunk.size() > 32768) {
            Pause(5);
            tiers.middle += tiers.chunk;
            tiers.chunk.clear();
        } else if (tiers.chunk.size() > kWindowCarry && tiers.middle.size() > 262144) {
            Pause(5);
            tiers.ToOldest(tiers.middle);
            tiers.middle.clear();
        }
    }
}

// Whether the text ends exactly on the server's own terminator line: CR LF
// "." CR LF, or, from a server that used LF alone throughout, LF "." LF.
bool EndedByServer(const FetchTiers& tiers, std::uint64_t bytes) {
    if (!tiers.terminated) return false;
    const std::string& tail = tiers.Tail();
    if (!tiers.normalised) return EndsWith(tail, "\r\n.\r\n") || (bytes == 3 && tail == ".\r\n");
    return !tiers.sawCr && EndsWith(tail, "\n.\n");
}

}  // namespace

void GETORGMAIL::Execute() {
    pop3::Connection& session = *session_;
    std::lock_guard<std::mutex> lock(session.WorkerLock());
    FetchOutcome& outcome = Completion().fetch;
    if (buffer_ != nullptr && size_ > 0) std::memset(buffer_, 0, size_);
    if (useRetr_ != 0) {
        std::snprintf(session.CommandBuffer, sizeof session.CommandBuffer, "RETR %d\r\n", number_);
    } else {
        std::snprintf(session.CommandBuffer, sizeof session.CommandBuffer, "TOP %d 999999999\r\n",
                      number_);
    }
    int code = SendCommand(session);
    if (code != kWorkerOk) return SetResult(code);
    session.ReceiveBuffer[0] = '\0';
    // The whole status line, the wait for its first byte included, has one
    // reply time-out.
    code = ReadStatusLine(session, pop3::ReplyDeadline());
    if (code != kWorkerOk) return SetResult(code);
    if (std::strncmp(session.ReceiveBuffer, "+OK", 3) != 0) {
        // Only an exact "-ERR" is known to be a single line.
        if (std::strncmp(session.ReceiveBuffer, "-ERR", 4) != 0)
            session.MarkOutOfStep(pop3::why::kStray);
        return SetResult(kWorkerFailed);
    }
    Pause(1);

    FetchTiers tiers(buffer_, size_);
    const std::string tempPath = TempFilePath();
    if (buffer_ != nullptr) tiers.OpenFile(tempPath);
    code = ReadMessageBody(session, tiers, size_, outcome);
    tiers.Finish();
    outcome.bytes = tiers.Bytes();
    outcome.nulDropped = tiers.nulDropped;
    outcome.writeError = tiers.FileError();
    if (code == kWorkerOk && outcome.writeError != platform::WriteError::kNone) code = kWorkerFailed;
    if (code != kWorkerOk) {
        // A file that does not hold the message must not be taken for it.
        if (tiers.HasFile()) platform::DeleteFile(tempPath);
        if (buffer_ != nullptr && size_ > 0) std::memset(buffer_, 0, size_);
        return SetResult(code);
    }
    const bool ended = EndedByServer(tiers, outcome.bytes);
    // A terminator that only normalising produced, or one with bytes after
    // it, is not where the server ended its reply.
    if (!ended) session.MarkOutOfStep(pop3::why::kUnended);
    outcome.whole = ended && session.InStep() && !outcome.nulDropped && buffer_ != nullptr;
    SetResult(tiers.normalised ? kWorkerOkNormalised : kWorkerOk);
}
