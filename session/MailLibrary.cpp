// POP3 client (RFC 1939) behind the Mail... operations: greeting, APOP or
// USER/PASS, STAT, LIST n, UIDL n, TOP n 0, DELE n, QUIT.
//
// Results: -1 the connection failed (time-out, closed, unreadable reply);
// -2 the server answered "-ERR"; -3 the call was refused before anything
// was sent (no APOP timestamp, a line break in a user name or password, a
// message number below 1). After -1 the session is broken: it is not at a
// reply boundary any more, so later calls fail at once and MailClose only
// closes the socket, which also keeps a dead server from costing a second
// time-out at the close.
#include "session/MailLibrary.h"

#include <climits>
#include <map>
#include <mutex>

#include "platform/Digest.h"
#include "platform/HeaderDecoder.h"
#include "platform/Pop3Lines.h"
#include "platform/Socket.h"
#include "platform/Text.h"

namespace {

constexpr int kFailed = -1;
constexpr int kRefusedByServer = -2;
constexpr int kNotSent = -3;

// RFC 1939 caps a status line at 512 octets; some servers are generous.
constexpr std::size_t kMaxStatusLine = 8192;
// Header lines have no cap in practice; this only bounds a runaway line.
constexpr std::size_t kMaxHeaderLine = 1024 * 1024;
// The header kept for decoding, even when the caller's buffers are smaller.
constexpr std::size_t kMinHeaderKept = 256 * 1024;

struct Session {
    std::string timestamp;  // "<...>" of the greeting, for APOP
    bool broken = false;
};

std::mutex sessionsMutex;
std::map<int, Session> sessions;  // guarded by sessionsMutex

Session SessionOf(int socket) {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    auto it = sessions.find(socket);
    return it == sessions.end() ? Session{} : it->second;
}

void MarkBroken(int socket) {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    sessions[socket].broken = true;
}

enum class Reply { kOk, kErr, kFailed };

// Reads one status line. Anything but "+OK" or "-ERR" (garbage, NUL bytes,
// an overlong line, silence, a closed peer) breaks the session.
Reply ReadStatus(int socket, std::string& line, platform::Deadline deadline) {
    if (platform::ReadLine(socket, line, kMaxStatusLine, deadline) != platform::ReadStatus::kOk ||
        line.find('\0') != std::string::npos) {
        MarkBroken(socket);
        return Reply::kFailed;
    }
    if (line.rfind("+OK", 0) == 0) return Reply::kOk;
    if (line.rfind("-ERR", 0) == 0) return Reply::kErr;
    MarkBroken(socket);
    return Reply::kFailed;
}

// Sends one command and reads its status line.
Reply Command(int socket, const std::string& command, std::string& status) {
    if (socket < 0 || SessionOf(socket).broken) return Reply::kFailed;
    std::string wire = command + "\r\n";
    if (!platform::SendAll(socket, wire.data(), wire.size(), platform::ReplyTimeout())) {
        MarkBroken(socket);
        return Reply::kFailed;
    }
    return ReadStatus(socket, status, platform::ReplyDeadline());
}

int ResultOf(Reply reply) {
    return reply == Reply::kErr ? kRefusedByServer : kFailed;
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos;
}

// "+OK <number> <rest>": checks that the server answered for `number` and
// gives the rest (trimmed).
bool ScanListing(const std::string& status, int number, std::string& rest) {
    std::string_view text(status);
    text.remove_prefix(3);
    text = platform::TrimBlanks(text);
    std::size_t blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos) return false;
    long long echoed = 0;
    if (!platform::ParseDecimal(text.substr(0, blank), echoed) || echoed != number) return false;
    rest = std::string(platform::TrimBlanks(text.substr(blank + 1)));
    return true;
}

// The first whitespace-separated word of `text` as a non-negative int.
bool FirstNumber(std::string_view text, int& value) {
    text = platform::TrimBlanks(text);
    std::size_t blank = text.find_first_of(" \t");
    long long parsed = 0;
    if (!platform::ParseDecimal(text.substr(0, blank), parsed) || parsed < 0 || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

std::string ApopDigest(const std::string& timestamp, const std::string& password) {
    return platform::Md5Hex(timestamp + password);
}

// The APOP timestamp: the first "<...>" of the greeting, if it has one.
std::string GreetingTimestamp(const std::string& greeting) {
    std::size_t open = greeting.find('<');
    if (open == std::string::npos) return {};
    std::size_t close = greeting.find('>', open);
    if (close == std::string::npos) return {};
    std::string stamp = greeting.substr(open, close - open + 1);
    return stamp.find_first_of(" \t") == std::string::npos ? stamp : std::string();
}

}  // namespace

int MailStartup() {
    return 0;
}

int MailCleanup() {
    return 0;
}

int MailOpen(const std::string& host, int port) {
    int socket = platform::ConnectTcp(host, port, platform::ReplyTimeout());
    if (socket < 0) return -1;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex);
        sessions[socket] = Session{};
    }
    std::string greeting;
    if (ReadStatus(socket, greeting, platform::ReplyDeadline()) != Reply::kOk) {
        {
            std::lock_guard<std::mutex> lock(sessionsMutex);
            sessions.erase(socket);
        }
        platform::CloseSocket(socket);
        return -1;
    }
    std::lock_guard<std::mutex> lock(sessionsMutex);
    sessions[socket].timestamp = GreetingTimestamp(greeting);
    return socket;
}

int MailLogin(int session, const std::string& user, const std::string& password, int apop) {
    if (HasLineBreak(user) || HasLineBreak(password)) return kNotSent;
    std::string status;
    if (apop != 0) {
        std::string timestamp = SessionOf(session).timestamp;
        if (timestamp.empty()) return kNotSent;
        Reply reply =
            Command(session, "APOP " + user + " " + ApopDigest(timestamp, password), status);
        if (reply != Reply::kOk) return ResultOf(reply);
    } else {
        Reply reply = Command(session, "USER " + user, status);
        if (reply != Reply::kOk) return ResultOf(reply);
        reply = Command(session, "PASS " + password, status);
        if (reply != Reply::kOk) return ResultOf(reply);
    }
    Reply reply = Command(session, "STAT", status);
    if (reply != Reply::kOk) return ResultOf(reply);
    int count = 0;
    if (!FirstNumber(std::string_view(status).substr(3), count)) return kFailed;
    return count;
}

void MailClose(int session) {
    if (session < 0) return;
    if (!SessionOf(session).broken) {
        std::string status;
        Command(session, "QUIT", status);
    }
    {
        std::lock_guard<std::mutex> lock(sessionsMutex);
        sessions.erase(session);
    }
    platform::CloseSocket(session);
}

int MailGetSize(int session, int number) {
    if (number < 1) return kNotSent;
    std::string status;
    Reply reply = Command(session, "LIST " + std::to_string(number), status);
    if (reply != Reply::kOk) return ResultOf(reply);
    std::string rest;
    int size = 0;
    if (!ScanListing(status, number, rest) || !FirstNumber(rest, size)) return kFailed;
    return size;
}

int MailGetUid(int session, int number, std::string& uid, std::size_t capacity) {
    uid.clear();
    if (number < 1) return kNotSent;
    std::string status;
    Reply reply = Command(session, "UIDL " + std::to_string(number), status);
    if (reply != Reply::kOk) return ResultOf(reply);
    std::string rest;
    if (!ScanListing(status, number, rest)) return kFailed;
    // RFC 1939 IDs are single words of printable characters.
    std::size_t blank = rest.find_first_of(" \t");
    if (blank != std::string::npos) rest.resize(blank);
    uid = platform::CutToBytes(rest, capacity > 0 ? capacity - 1 : 0);
    return uid.empty() ? kFailed : 0;
}

int MailGetHeader(int session, int number, MailHeader& header, std::size_t capacity, int zero) {
    (void)zero;
    header = MailHeader{};
    if (number < 1) return kNotSent;
    std::string status;
    Reply reply = Command(session, "TOP " + std::to_string(number) + " 0", status);
    if (reply != Reply::kOk) return ResultOf(reply);
    std::string raw;
    std::size_t keep = std::max(capacity, kMinHeaderKept);
    if (platform::ReadMultiline(session, raw, keep, kMaxHeaderLine, platform::ReplyDeadline()) !=
        platform::ReadStatus::kOk) {
        MarkBroken(session);
        return kFailed;
    }
    // Texts are NUL-terminated in the rest of the program.
    std::erase(raw, '\0');
    platform::DecodedHeader decoded = platform::DecodeHeader(raw);
    const std::size_t limit = capacity > 0 ? capacity - 1 : 0;
    header.subject = platform::CutToBytes(decoded.subject, limit);
    header.sender = platform::CutToBytes(decoded.sender, limit);
    header.date = decoded.date.size() <= limit ? decoded.date : std::string();
    header.raw = platform::CutToBytes(raw, limit);
    return 0;
}

int MailDelete(int session, int number) {
    if (number < 1) return kNotSent;
    std::string status;
    Reply reply = Command(session, "DELE " + std::to_string(number), status);
    return reply == Reply::kOk ? 0 : ResultOf(reply);
}
