// POP3 client (RFC 1939) behind the Mail... operations: greeting, APOP or
// USER/PASS, STAT, LIST n, UIDL n, TOP n 0, DELE n, NOOP, QUIT.
//
// Results: -1 the connection failed (time-out, closed, unreadable reply);
// -2 the server answered "-ERR"; -3 the call was refused before anything
// was sent (no APOP timestamp, a line break in a user name or password, a
// message number below 1). After -1 the session is out of step: it is not
// at a reply boundary any more, so later calls fail at once and MailClose
// only closes the socket, which also keeps a dead server from costing a
// second time-out at the close.
#include "pop3/MailLibrary.h"

#include <climits>

#include "platform/CodePage.h"
#include "platform/Digest.h"
#include "platform/HeaderDecoder.h"
#include "platform/Text.h"
#include "pop3/ReplyLines.h"
#include "pop3/StatusLine.h"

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
// A header reply larger than this on the wire is a flood, not a header.
constexpr std::size_t kMaxHeaderWire = 64 * 1024 * 1024;

void MarkOutOfStep(pop3::Connection& session, pop3::Io status) {
    if (const char* why = pop3::WhyOf(status)) session.MarkOutOfStep(why);
}

// After the last reply asked for: bytes already waiting (sent in the same
// segment as its end line, say) answer no command of ours.
void ExpectNothingMore(pop3::Connection& session) {
    if (session.InStep() && session.HasUnreadBytes()) session.MarkOutOfStep(pop3::why::kTrailing);
}

// A status line read whole: anything but "+OK" or "-ERR" (garbage, NUL
// bytes) puts the session out of step.
MailStatus JudgeStatus(pop3::Connection& session, const std::string& line) {
    if (line.find('\0') != std::string::npos) {
        session.MarkOutOfStep(pop3::why::kStray);
        return MailStatus::kFailed;
    }
    const pop3::Status indicator = pop3::StatusOf(line);
    if (indicator != pop3::Status::kNone) session.RecordReply(platform::CutToBytes(line, 512));
    if (indicator == pop3::Status::kOk) return MailStatus::kOk;
    if (indicator == pop3::Status::kErr) return MailStatus::kRefusedByServer;
    session.MarkOutOfStep(pop3::why::kStray);
    return MailStatus::kFailed;
}

// Reads one status line. Anything but "+OK" or "-ERR" (garbage, NUL bytes,
// an overlong line, silence, a closed peer) puts the session out of step.
MailStatus ReadStatus(pop3::Connection& session, std::string& line, pop3::Deadline deadline) {
    pop3::Io status = pop3::ReadLine(session, line, kMaxStatusLine, deadline);
    if (status != pop3::Io::kOk) {
        MarkOutOfStep(session, status);
        return MailStatus::kFailed;
    }
    return JudgeStatus(session, line);
}

// Sends one command line. Nothing is sent on a session out of step.
bool SendLine(const MailSession& session, const std::string& command) {
    return session && session->SendCommand(command + "\r\n") == pop3::Io::kOk;
}

// Sends one command and reads its status line.
MailStatus Command(const MailSession& session, const std::string& command, std::string& status) {
    if (!SendLine(session, command)) return MailStatus::kFailed;
    return ReadStatus(*session, status, pop3::ReplyDeadline());
}

int ResultOf(MailStatus reply) {
    return reply == MailStatus::kRefusedByServer ? kRefusedByServer : kFailed;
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

}  // namespace

MailOutcome MailOutcomeOf(int result, const pop3::Connection* session) {
    MailOutcome outcome;
    if (result >= 0) return outcome;
    switch (result) {
        case kRefusedByServer:
            outcome.status = MailStatus::kRefusedByServer;
            if (session != nullptr) outcome.cause = session->LastReply();
            break;
        case kNotSent:
            outcome.status = MailStatus::kNotSent;
            break;
        default:
            outcome.status = MailStatus::kFailed;
            if (session != nullptr) outcome.cause = session->WhyOutOfStep();
            break;
    }
    return outcome;
}

bool MailSucceeded(int result) {
    return MailOutcomeOf(result, nullptr).status == MailStatus::kOk;
}

std::string GreetingTimestamp(const std::string& greeting) {
    std::size_t open = greeting.find('<');
    if (open == std::string::npos) return {};
    std::size_t close = greeting.find('>', open);
    if (close == std::string::npos) return {};
    std::string stamp = greeting.substr(open, close - open + 1);
    return stamp.find_first_of(" \t") == std::string::npos ? stamp : std::string();
}

std::string CapabilityTag(std::string_view line, std::string* arguments) {
    line = platform::TrimBlanks(line);
    const std::size_t blank = line.find(' ');
    if (arguments != nullptr)
        *arguments = blank == std::string_view::npos
                         ? std::string()
                         : std::string(platform::TrimBlanks(line.substr(blank + 1)));
    return platform::AnsiUpperCase(line.substr(0, blank));
}

namespace {

// The connection alone, before any byte of POP3, recorded into `log` (when
// given) from its first byte on. Without one, `report` says why.
MailSession Connect(const std::string& host, int port, MailOpenReport& report,
                    std::shared_ptr<pop3::ProtocolLog> log,
                    const std::shared_ptr<pop3::StopSignal>& stop = nullptr) {
    MailSession session = pop3::Connection::Connect(host, port, &report.connect, stop);
    if (!session) {
        report.failure = stop && stop->Requested() ? OpenFailure::kStopped : OpenFailure::kConnect;
        return nullptr;
    }
    session->AttachLog(std::move(log));
    return session;
}

bool ReadGreeting(const MailSession& session, OpenFailure& why) {
    std::string greeting;
    const MailStatus greeted = ReadStatus(*session, greeting, pop3::ReplyDeadline());
    if (greeted != MailStatus::kOk) {
        session->RecordGreeting(platform::CutToBytes(greeting, 512), "");
        why = OpenFailure::kNoGreeting;
        return false;
    }
    why = OpenFailure::kNone;
    session->RecordGreeting(platform::CutToBytes(greeting, 512), GreetingTimestamp(greeting));
    return true;
}

// The rest of a CAPA reply after its status line, its lines kept in the
// session (for the server information and for HasCapability), as the answer
// before or after the login; false when the server answered "-ERR" or the
// session failed (it is then out of step).
bool ReadCapabilitiesReply(const MailSession& session, MailStatus reply, const std::string& status,
                           bool moreInFlight) {
    if (reply == MailStatus::kFailed) return false;
    session->RecordCapabilities(status, {});
    if (reply != MailStatus::kOk) return false;
    std::string body;
    pop3::ReplyClock clock(64 * 1024);
    const pop3::BodyLimits limits{64 * 1024, kMaxStatusLine, 1024 * 1024, 64 * 1024, moreInFlight};
    if (pop3::ReadMultiline(*session, body, limits, clock) != pop3::Io::kOk) return false;
    session->RecordCapabilities(status, platform::SplitLines(body));
    return true;
}

// CAPA asked now; as ReadCapabilitiesReply.
bool ReadCapabilities(const MailSession& session) {
    std::string status;
    const MailStatus reply = Command(session, "CAPA", status);
    return ReadCapabilitiesReply(session, reply, status, false);
}

// Whether the session's CAPA lines offer `tag` (upper case), in any case.
bool HasCapability(const pop3::Connection& session, std::string_view tag) {
    for (const std::string& capability : session.Words().capabilities)
        if (CapabilityTag(capability) == tag) return true;
    return false;
}

}  // namespace

MailSession MailOpen(const std::string& host, int port) {
    OpenFailure ignored = OpenFailure::kNone;
    return MailOpen(host, port, ignored);
}

MailSession MailOpen(const std::string& host, int port, OpenFailure& why) {
    return MailOpen(host, port, why, nullptr);
}

namespace {

// A plain session: the connection and the greeting.
MailSession OpenPlain(const std::string& host, int port, MailOpenReport& report,
                      std::shared_ptr<pop3::ProtocolLog> log) {
    MailSession session = Connect(host, port, report, std::move(log));
    if (!session || !ReadGreeting(session, report.failure)) return nullptr;
    return session;
}

}  // namespace

MailSession MailOpen(const std::string& host, int port, OpenFailure& why,
                     std::shared_ptr<pop3::ProtocolLog> log) {
    MailOpenReport report;
    MailSession session = OpenPlain(host, port, report, std::move(log));
    why = report.failure;
    return session;
}

MailSession MailOpen(const std::string& host, int port, const MailSecurity& security,
                     MailOpenReport& report, std::shared_ptr<pop3::ProtocolLog> log,
                     std::shared_ptr<pop3::StopSignal> stop) {
    report = MailOpenReport{};
    MailSession session = Connect(host, port, report, std::move(log), stop);
    if (!session) return nullptr;
    // Every failure below ends the connection as it stands: nothing of the
    // login has been sent, and nothing will be in the clear. A failure that
    // the user's stop caused is the stop.
    auto failed = [&](OpenFailure failure, std::string detail = {}) -> MailSession {
        report.failure = session->StopRequested() ? OpenFailure::kStopped : failure;
        if (report.detail.empty() && report.failure != OpenFailure::kStopped)
            report.detail = std::move(detail);
        session->Shut();
        return nullptr;
    };
    if (security.mode == MailSecurityMode::kNone) {
        if (!ReadGreeting(session, report.failure)) return failed(OpenFailure::kNoGreeting);
        return session;
    }
    if (security.mode == MailSecurityMode::kStls) {
        if (!ReadGreeting(session, report.failure)) return failed(OpenFailure::kNoGreeting);
        if (!ReadCapabilities(session) || !HasCapability(*session, "STLS")) {
            report.detail = session->InStep() ? std::string() : session->WhyOutOfStep();
            return failed(OpenFailure::kStlsNotOffered);
        }
        std::string status;
        const MailStatus reply = Command(session, "STLS", status);
        if (reply == MailStatus::kRefusedByServer) return failed(OpenFailure::kStlsRefused, status);
        if (reply != MailStatus::kOk)
            return failed(OpenFailure::kTlsFailed, session->WhyOutOfStep());
        // Bytes sent after the "+OK" in the clear would pass for the first
        // bytes of the protected stream (RFC 2595 asks to drop them; we
        // would rather not trust such a server at all).
        if (session->HasUnreadBytes())
            return failed(OpenFailure::kTlsFailed, platform::Cp932(pop3::why::kStray));
    }
    std::string error;
    if (session->StartTls(host, &error) != pop3::Io::kOk)
        return failed(OpenFailure::kTlsFailed, error);
    report.tlsEstablished = true;
    report.tls = *session->TlsSession();
    // What the server offered in the clear may have been changed on the way
    // (RFC 2595 asks to forget it once TLS runs).
    session->ForgetCapabilities();
    session->RecordNote(platform::Cp932("TLS を開始しました ： ") + report.tls.version + " (" +
                        report.tls.cipher + ")");
    session->RecordNote(platform::Cp932("証明書 ： ") + report.tls.certificate.subject +
                        platform::Cp932(" / SHA-256 ： ") + report.tls.certificate.sha256);
    const std::string pin = platform::NormalisedFingerprint(security.pin);
    if (!pin.empty()) {
        if (report.tls.certificate.sha256 != pin) return failed(OpenFailure::kCertificateChanged);
        session->SetCertificatePinned(!report.tls.verified);
    } else if (!report.tls.verified) {
        return failed(OpenFailure::kCertificateUntrusted);
    }
    if (security.mode == MailSecurityMode::kTls && !ReadGreeting(session, report.failure))
        return failed(OpenFailure::kNoGreeting);
    report.failure = OpenFailure::kNone;
    return session;
}

namespace {

// STAT's reply: the message count, as MailLogin returns it.
int StatResult(const MailSession& session, MailStatus reply, const std::string& status) {
    if (reply != MailStatus::kOk) return ResultOf(reply);
    session->RecordStat(status);
    int count = 0;
    if (!FirstNumber(std::string_view(status).substr(3), count)) return kFailed;
    return count;
}

}  // namespace

int MailLogin(MailSession session, const std::string& user, const std::string& password, int apop) {
    if (HasLineBreak(user) || HasLineBreak(password)) return kNotSent;
    std::string status;
    if (apop != 0) {
        if (!session) return kFailed;
        std::string timestamp = session->Words().apopTimestamp;
        if (timestamp.empty()) return kNotSent;
        MailStatus reply =
            Command(session, "APOP " + user + " " + ApopDigest(timestamp, password), status);
        if (reply != MailStatus::kOk) return ResultOf(reply);
    } else {
        MailStatus reply = Command(session, "USER " + user, status);
        if (reply != MailStatus::kOk) return ResultOf(reply);
        reply = Command(session, "PASS " + password, status);
        if (reply != MailStatus::kOk) return ResultOf(reply);
    }
    session->MarkLoggedIn();
    MailStatus reply = Command(session, "STAT", status);
    return StatResult(session, reply, status);
}

RepliesAhead::RepliesAhead(MailSession session) : session_(std::move(session)) {}

RepliesAhead::~RepliesAhead() {
    // Replies that nobody will read stand between us and the next reply.
    if (session_ && !commands_.empty()) session_->MarkOutOfStep(pop3::why::kStopped);
}

bool RepliesAhead::IsNext(std::string_view command) const {
    return !commands_.empty() && commands_.front() == command;
}

void RepliesAhead::Taken() {
    if (!commands_.empty()) commands_.pop_front();
}

bool RepliesAhead::DropAll() {
    while (!commands_.empty()) {
        commands_.pop_front();
        std::string status;
        const MailStatus reply = ReadStatus(*session_, status, pop3::ReplyDeadline());
        if (reply == MailStatus::kFailed) return false;
        if (reply != MailStatus::kOk) continue;
        std::string body;
        pop3::ReplyClock clock(64 * 1024);
        const pop3::BodyLimits limits{0, kMaxHeaderLine, kMaxHeaderWire, 64 * 1024, true};
        if (pop3::ReadMultiline(*session_, body, limits, clock) != pop3::Io::kOk) return false;
    }
    ExpectNothingMore(*session_);
    return session_->InStep();
}

namespace {

// Commands sent in one write, ahead of their replies: a few short lines, so
// the write never waits on the server reading. False when it failed (the
// session is then out of step).
bool SendGroup(const MailSession& session, const std::vector<std::string>& commands) {
    std::string wire;
    for (const std::string& command : commands) wire += command + "\r\n";
    const pop3::Io sent = session->SendAll(wire, pop3::ReplyDeadline());
    if (sent == pop3::Io::kOk) return true;
    session->MarkOutOfStep(sent == pop3::Io::kCancelled ? pop3::why::kStopped : pop3::why::kFailed);
    return false;
}

}  // namespace

int MailLoginAhead(MailSession session, const std::string& user, const std::string& password,
                   int apop, const std::vector<std::string>& after, RepliesAhead& ahead) {
    if (HasLineBreak(user) || HasLineBreak(password) || !session || ahead.session_ != session)
        return kNotSent;
    std::vector<std::string> login;
    if (apop != 0) {
        if (session->Words().apopTimestamp.empty()) return kNotSent;
        login.push_back("APOP " + user + " " +
                        ApopDigest(session->Words().apopTimestamp, password));
    } else {
        login = {"USER " + user, "PASS " + password};
    }
    if (!session->InStep()) return kFailed;
    if (session->HasUnreadBytes()) {
        session->MarkOutOfStep(pop3::why::kStray);
        return kFailed;
    }
    // A refused APOP is followed by a plain login on the same session, and
    // a server may drop a client after a few commands refused before a
    // login (Dovecot does after three): behind APOP only STAT goes ahead,
    // the rest once it is answered.
    const bool afterLater = apop != 0;
    std::vector<std::string> first = login;
    first.push_back("STAT");
    if (!afterLater) first.insert(first.end(), after.begin(), after.end());
    if (!SendGroup(session, first)) return kFailed;
    if (!afterLater) ahead.commands_.assign(after.begin(), after.end());
    // Every login reply is read, refused or not: each belongs to its own
    // command. The first refusal is what the caller is told of.
    std::string status;
    std::string refusal;
    for (std::size_t i = 0; i < login.size(); ++i) {
        const MailStatus reply = ReadStatus(*session, status, pop3::ReplyDeadline());
        if (reply == MailStatus::kFailed) return kFailed;
        if (reply == MailStatus::kRefusedByServer && refusal.empty()) refusal = status;
    }
    if (refusal.empty()) session->MarkLoggedIn();
    const MailStatus stat = ReadStatus(*session, status, pop3::ReplyDeadline());
    if (stat == MailStatus::kFailed) return kFailed;
    if (refusal.empty() && stat == MailStatus::kOk) {
        const int count = StatResult(session, stat, status);
        if (!MailSucceeded(count) || !afterLater || after.empty()) return count;
        if (!SendGroup(session, after)) return kFailed;
        ahead.commands_.assign(after.begin(), after.end());
        return count;
    }
    // Refused: what was sent after the login was answered "-ERR" (or, for
    // CAPA, which needs no login, told the capabilities) and committed
    // nothing; read to its end, the session stays in step for a retry.
    if (!ahead.DropAll()) return kFailed;
    session->RecordReply(refusal.empty() ? status : refusal);
    return kRefusedByServer;
}

CloseResult MailClose(MailSession session) {
    if (!session) return CloseResult::kClosedWithoutQuit;
    CloseResult result = CloseResult::kClosedWithoutQuit;
    std::string status;
    // A stop asked for while no reply was under way leaves the session in
    // step; it must not cancel the close itself.
    if (session->InStep()) session->ClearStop();
    if (session->InStep() && session->DeletesMarked() > 0) {
        // The QUIT below commits the deletions, so first the session shows
        // that its next reply is the one we ask for.
        if (session->HasUnreadBytes()) {
            session->MarkOutOfStep(pop3::why::kUnreadBytes);
        } else if (Command(session, "NOOP", status) != MailStatus::kOk) {
            session->MarkOutOfStep(pop3::why::kKeepAlive);
        } else if (session->HasUnreadBytes()) {
            session->MarkOutOfStep(pop3::why::kUnreadBytes);
        }
    }
    if (session->InStep()) {
        result = Command(session, "QUIT", status) == MailStatus::kOk ? CloseResult::kQuitAnswered
                                                                     : CloseResult::kQuitUnanswered;
    }
    session->RecordNote(platform::Cp932(result == CloseResult::kClosedWithoutQuit
                                            ? "QUIT を送らずに接続を閉じました。"
                                            : "接続を閉じました。"));
    session->Shut();
    return result;
}
int MailGetSize(MailSession session, int number) {
    if (number < 1) return kNotSent;
    std::string status;
    MailStatus reply = Command(session, "LIST " + std::to_string(number), status);
    if (reply != MailStatus::kOk) return ResultOf(reply);
    std::string rest;
    int size = 0;
    if (!ScanListing(status, number, rest) || !FirstNumber(rest, size)) return kFailed;
    return size;
}

int MailGetUid(MailSession session, int number, std::string& uid, std::size_t capacity) {
    uid.clear();
    if (number < 1) return kNotSent;
    std::string status;
    MailStatus reply = Command(session, "UIDL " + std::to_string(number), status);
    if (reply != MailStatus::kOk) return ResultOf(reply);
    std::string rest;
    if (!ScanListing(status, number, rest)) return kFailed;
    // RFC 1939 IDs are single words of printable characters.
    std::size_t blank = rest.find_first_of(" \t");
    if (blank != std::string::npos) rest.resize(blank);
    uid = platform::CutToBytes(rest, capacity > 0 ? capacity - 1 : 0);
    return uid.empty() ? kFailed : 0;
}

namespace {

// The reply of a TOP n 0 sent: its status line and, after "+OK", the
// header, decoded. Unless `moreInFlight` (replies of a pipeline still to
// come), nothing may follow it. Results as MailGetHeader's.
int ReadHeaderReply(const MailSession& session, MailHeader& header, std::size_t capacity,
                    bool moreInFlight = false) {
    std::string status;
    std::string raw;
    bool hasBody = false;
    // A header is a few kilobytes whatever the message's size: the reply's
    // ceiling does not grow with the caller's buffers.
    const pop3::BodyLimits limits{std::max(capacity, kMinHeaderKept), kMaxHeaderLine,
                                  kMaxHeaderWire, kMinHeaderKept, moreInFlight};
    const pop3::Io read = pop3::ReadStatusAndBody(*session, status, kMaxStatusLine,
                                                  pop3::ReplyDeadline(), limits, raw, hasBody);
    // A status line read whole is judged (and kept for the user) even when
    // the body after it then failed.
    if (hasBody || read == pop3::Io::kOk) {
        const MailStatus reply = JudgeStatus(*session, status);
        if (reply != MailStatus::kOk) return ResultOf(reply);
    }
    if (read != pop3::Io::kOk) {
        MarkOutOfStep(*session, read);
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

}  // namespace

int MailGetHeader(MailSession session, int number, MailHeader& header, std::size_t capacity) {
    header = MailHeader{};
    if (number < 1) return kNotSent;
    if (!SendLine(session, "TOP " + std::to_string(number) + " 0")) return kFailed;
    return ReadHeaderReply(session, header, capacity);
}

bool MailCanPipeline(MailSession session, RepliesAhead* ahead) {
    if (ahead != nullptr && ahead->IsNext("CAPA")) {
        ahead->Taken();
        std::string status;
        const MailStatus reply = session && session->InStep()
                                     ? ReadStatus(*session, status, pop3::ReplyDeadline())
                                     : MailStatus::kFailed;
        return ReadCapabilitiesReply(session, reply, status, !ahead->Empty()) &&
               HasCapability(*session, "PIPELINING");
    }
    return ReadCapabilities(session) && HasCapability(*session, "PIPELINING");
}

bool MailCapabilitiesBeforeLogin(MailSession session) {
    if (!session || !session->InStep() || session->LoggedIn()) return false;
    if (!session->Words().capaBeforeLogin.reply.empty())
        return pop3::StatusOf(session->Words().capaBeforeLogin.reply) == pop3::Status::kOk;
    return ReadCapabilities(session);
}

bool MailOffers(const MailSession& session, std::string_view tag) {
    return session && HasCapability(*session, tag);
}

std::optional<int> MailLoginDelay(MailSession session) {
    if (!session || !session->InStep()) return std::nullopt;
    if (session->Words().capaReply.empty() && !ReadCapabilities(session)) return std::nullopt;
    for (const std::string& capability : session->Words().capabilities) {
        std::string arguments;
        if (CapabilityTag(capability, &arguments) != "LOGIN-DELAY") continue;
        // "900", or before a login "900 USER" (the delay may differ by user).
        int seconds = 0;
        if (FirstNumber(arguments, seconds)) return seconds;
        return std::nullopt;
    }
    return std::nullopt;
}

HeaderPipeline::HeaderPipeline(MailSession session, std::vector<int> numbers)
    : session_(std::move(session)), numbers_(std::move(numbers)) {}

HeaderPipeline::~HeaderPipeline() {
    // Replies that nobody will read stand between us and the next reply.
    if (session_ && sent_ > taken_) session_->MarkOutOfStep(pop3::why::kStopped);
}

bool HeaderPipeline::IsNext(int number) const {
    return taken_ < numbers_.size() && numbers_[taken_] == number;
}

bool HeaderPipeline::SendAhead() {
    // The commands in flight stay within a few kilobytes, so the socket's
    // send buffer never fills and a send never waits on the server reading.
    // The window is refilled once half of it has been answered: one send
    // then carries many commands.
    if (sent_ > taken_ && inFlightBytes_ > kWindowBytes / 2) return true;
    std::string commands;
    std::size_t inFlight = inFlightBytes_;
    std::size_t next = sent_;
    while (next < numbers_.size()) {
        std::string command = "TOP " + std::to_string(numbers_[next]) + " 0\r\n";
        if (next > taken_ && inFlight + command.size() > kWindowBytes) break;
        inFlight += command.size();
        commandBytes_.push_back(command.size());
        commands += command;
        ++next;
    }
    if (commands.empty()) return true;
    // Not SendCommand: replies to the commands already in flight may be
    // waiting unread, as they should.
    pop3::Io io = session_->SendAll(commands, pop3::ReplyDeadline());
    if (io != pop3::Io::kOk) {
        session_->MarkOutOfStep(pop3::WhyOf(io));
        return false;
    }
    inFlightBytes_ = inFlight;
    sent_ = next;
    return true;
}

bool HeaderPipeline::Start() {
    if (!session_ || !session_->InStep()) return false;
    // Before the first command nothing may be waiting; later, the replies in
    // flight are the only bytes expected.
    if (sent_ == taken_ && session_->HasUnreadBytes()) {
        session_->MarkOutOfStep(pop3::why::kStray);
        return false;
    }
    return SendAhead();
}

int HeaderPipeline::Take(int number, MailHeader& header, std::size_t capacity) {
    header = MailHeader{};
    if (!IsNext(number) || !Start()) return kFailed;
    inFlightBytes_ -= commandBytes_[taken_];
    ++taken_;
    return ReadHeaderReply(session_, header, capacity, sent_ > taken_);
}

int MailDelete(MailSession session, int number) {
    if (number < 1 || !session || !session->InStep()) return kNotSent;
    std::string status;
    MailStatus reply = Command(session, "DELE " + std::to_string(number), status);
    if (reply != MailStatus::kOk) return ResultOf(reply);
    session->CountDeleteMarked();
    return 0;
}

int MailGetMessage(MailSession session, int number, std::uint64_t expectedBytes,
                   std::size_t keepBytes, std::string& message, bool& cut) {
    message.clear();
    cut = false;
    if (number < 1) return kNotSent;
    std::string status;
    MailStatus reply = Command(session, "RETR " + std::to_string(number), status);
    if (reply != MailStatus::kOk) return ResultOf(reply);
    // The reply's ceiling follows the size the listing showed, with the
    // batch's half again for room; the wire cap only bounds what is read.
    // An unknown size still gets a ceiling: 4 MiB at the slowest rate.
    const std::uint64_t expected = std::min<std::uint64_t>(expectedBytes, UINT64_MAX / 4);
    pop3::ReplyClock clock(expected > 0 ? expected + expected / 2 : std::uint64_t{4} << 20);
    const pop3::BodyLimits limits{keepBytes, kMaxHeaderLine, pop3::MessageWireCap(expected)};
    if (pop3::ReadMultiline(*session, message, limits, clock, &cut) != pop3::Io::kOk) {
        message.clear();
        return kFailed;
    }
    return 0;
}
