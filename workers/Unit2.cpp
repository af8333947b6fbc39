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
#include "platform/Socket.h"
#include "platform/Text.h"

std::mutex WorkerLock;
char CommandBuffer[1025];
char ReceiveBuffer[4097];
char ScanBuffer[8193];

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
    std::string tail;  // the last four bytes, to spot an indicator as it completes

    void Add(char byte) {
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
            plus = tail.substr(tail.size() - 3);
        }
        if (!seenErr && upper == "-ERR") {
            seenErr = true;
            err = tail;
        }
    }
};

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

bool WaitReadable(int socket) {
    return platform::WaitReadable(socket, platform::ReplyTimeout());
}

bool WaitWritable(int socket) {
    return platform::WaitWritable(socket, platform::ReplyTimeout());
}

int SendCommand(int socket) {
    if (!WaitWritable(socket)) return -4;
    // A command line is short; a send on a blocking socket takes it whole.
    long sent = platform::SendOnce(socket, CommandBuffer, std::strlen(CommandBuffer));
    return sent < 0 ? -10 : 1;
}

int ReadStatusLine(int socket) {
    std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer);
    // Only what follows the first indicator is kept, so stray text in front
    // of it (the end of an earlier listing, say) costs no memory however
    // long it is; the result is the same as cutting the whole line.
    StatusIndicators line;
    while (true) {
        if (!WaitReadable(socket)) return -4;
        if (platform::RecvOnce(socket, ReceiveBuffer, 1) <= 0) return -10;
        char byte = ReceiveBuffer[0];
        if (byte != '\0') line.Add(byte);
        if (byte == '\n' && (line.seenPlus || line.seenErr)) break;
    }
    const std::string& text = line.seenPlus ? line.plus : line.err;
    std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer);
    std::memcpy(ReceiveBuffer, text.data(), std::min(text.size(), kReceiveSize));
    return 1;
}

int ReadListBody(int socket, std::string& out) {
    if (std::strncmp(ReceiveBuffer, "+OK", 3) != 0) return -10;
    ReceiveBuffer[0] = '\0';
    std::size_t received = 0;
    std::size_t scanned = 0;
    ScanBuffer[0] = '\0';
    while (true) {
        // The window holds the previous block (or the short blocks since
        // it), so a terminator split across receives still shows whole.
        std::memcpy(ScanBuffer + scanned, ReceiveBuffer, received);
        scanned += received;
        ScanBuffer[scanned] = '\0';
        std::string_view window(ScanBuffer, scanned);
        std::string_view block(ReceiveBuffer, received);
        if (FindNoCase(window, "\r\n.\r\n") != std::string_view::npos) {
            out.append(block);
            ReplaceAll(out, "\r\n.\r\n", "");
            return 1;
        }
        if (FindNoCase(window, "\n.\n") != std::string_view::npos) {
            out.append(block);
            ReplaceAll(out, "\n.\n", "");
            return 1;
        }
        out.append(block);
        if (received > 5) {
            std::memcpy(ScanBuffer, ReceiveBuffer, received);
            scanned = received;
        }
        if (scanned > 4096) {
            std::memmove(ScanBuffer, ScanBuffer + 4091, scanned - 4091);
            scanned -= 4091;
        }
        ScanBuffer[scanned] = '\0';

        ReceiveBuffer[0] = '\0';
        received = 0;
        if (!WaitReadable(socket)) return -4;
        long n = platform::RecvOnce(socket, ReceiveBuffer, kReceiveSize);
        if (n < 0) return -10;
        if (n == 0) {
            ReplaceAll(out, "\n.\n", "");
            return 1;
        }
        received = DropNulBytes(ReceiveBuffer, static_cast<std::size_t>(n));
    }
}

bool ProbeWithNoop(int socket, std::string& text) {
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "NOOP\r\n");
    if (SendCommand(socket) != 1) return false;
    std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer);
    text.clear();
    // A reply line ends with an LF on the line of its indicator, so only the
    // line still open before a receive and what it brought can complete one.
    std::size_t openLine = 0;
    while (true) {
        if (!WaitReadable(socket)) {
            text.clear();
            return false;
        }
        long n = platform::RecvOnce(socket, ReceiveBuffer, kReceiveSize);
        if (n <= 0) {
            text.clear();
            return false;
        }
        text.append(ReceiveBuffer, strnlen(ReceiveBuffer, static_cast<std::size_t>(n)));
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

int GETORGMAIL::Socket = -1;
int GETORGMAIL::Number = 0;
char* GETORGMAIL::Buffer = nullptr;
std::size_t GETORGMAIL::Size = 0;
unsigned char GETORGMAIL::UseRetr = 0;

GETORGMAIL::GETORGMAIL(int socket, int number, char* buffer, std::size_t size,
                       unsigned char useRetr)
    : socket_(socket), number_(number), buffer_(buffer), size_(size), useRetr_(useRetr) {
    Socket = socket;
    Number = number;
    Buffer = buffer;
    Size = size;
    UseRetr = useRetr;
}

namespace {

// The message text as it arrives, in three tiers so that most appends copy
// a short text: receives go to the chunk, a chunk past 32768 bytes moves to
// the middle tier, a middle tier past 262144 bytes to the oldest.
struct FetchTiers {
    std::string chunk;
    std::string middle;
    std::string oldest;
    bool normalised = false;  // the terminator showed only after normalising
    bool terminated = false;  // the body ended on the terminator line
};

constexpr std::size_t kWindowCarry = 16;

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
int ReadMessageBody(int socket, FetchTiers& tiers) {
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
            return 1;
        }
        if (MayEndAfterNormalising(chunk) || MayEndAfterNormalising(seam)) {
            std::string window(carry);
            window += chunk;
            if (AdjustLineBreaks(window).find("\r\n.\r\n") != std::string::npos) {
                tiers.normalised = true;
                tiers.terminated = true;
                return 1;
            }
        }
        if (tiers.middle.empty() && tiers.oldest.empty() && tiers.chunk.starts_with(".\r\n")) {
            tiers.terminated = true;  // an empty message: the terminator line alone
            return 1;
        }
        ReceiveBuffer[0] = '\0';
        if (!WaitReadable(socket)) {
            // Data has stopped: a fresh status reply shows the server is
            // still there, and whatever came before it ends the message.
            std::string tail;
            if (!ProbeWithNoop(socket, tail)) return -4;
            tiers.chunk += tail;
            return 1;
        }
        long n = platform::RecvOnce(socket, ReceiveBuffer, kReceiveSize);
        if (n == 0) return 1;
        if (n < 0) return -10;
        tiers.chunk.append(ReceiveBuffer, DropNulBytes(ReceiveBuffer, static_cast<std::size_t>(n)));
        if (tiers.chunk.size() > 32768) {
            Pause(5);
            tiers.middle += tiers.chunk;
            tiers.chunk.clear();
        } else if (tiers.chunk.size() > kWindowCarry && tiers.middle.size() > 262144) {
            Pause(5);
            tiers.oldest += tiers.middle;
            tiers.middle.clear();
        }
    }
}

}  // namespace

void GETORGMAIL::Execute() {
    std::lock_guard<std::mutex> lock(WorkerLock);
    if (buffer_ != nullptr && size_ > 0) std::memset(buffer_, 0, size_);
    if (useRetr_ != 0) {
        std::snprintf(CommandBuffer, sizeof CommandBuffer, "RETR %d\r\n", number_);
    } else {
        std::snprintf(CommandBuffer, sizeof CommandBuffer, "TOP %d 999999999\r\n", number_);
    }
    int code = SendCommand(socket_);
    if (code != 1) return SetResult(code);
    ReceiveBuffer[0] = '\0';
    if (!WaitReadable(socket_)) return SetResult(-4);
    code = ReadStatusLine(socket_);
    if (code != 1) return SetResult(code);
    if (std::strncmp(ReceiveBuffer, "+OK", 3) != 0) return SetResult(-10);
    Pause(1);

    FetchTiers tiers;
    code = ReadMessageBody(socket_, tiers);
    if (code != 1) return SetResult(code);

    std::string& text = tiers.oldest;
    tiers.middle += tiers.chunk;
    text += tiers.middle;
    if (!text.empty() && buffer_ != nullptr && size_ > 0) {
        // The buffer takes what fits; the temp file below gets the whole
        // text, so a message longer than the buffer still arrives intact.
        std::size_t fits = std::min(text.size(), size_ - 1);
        std::memcpy(buffer_, text.data(), fits);
        buffer_[fits] = '\0';
    }
    Completion().fetch.terminated = tiers.terminated;
    Completion().fetch.bytes = text.size();
    SetResult(tiers.normalised ? 2 : 1);
    if (buffer_ != nullptr) {
        // A file that cannot be written is left for the caller to find
        // missing; the result stands.
        platform::WriteFileBytes(TempFilePath(), text);
    }
}
