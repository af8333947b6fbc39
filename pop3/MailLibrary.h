// The mail library: the POP3 session's opening, login, sizes, unique IDs,
// headers, deletion and closing, on a plain connected socket (RFC 1939).
//
// All calls come from the interface thread, never while a worker uses the
// session. After every call the session stands exactly at a reply boundary
// (nothing of a later reply has been read, because the workers read the
// connection's stream directly next), or it is out of step and every later
// call fails at once without sending anything. Every connect and read is
// bounded by platform::ReplyTimeout(); waits run the window's event pump.
// Texts are CP932. Server data is untrusted: every output is cut to its
// stated capacity.
//
// Each call takes the session by value and so holds it for as long as it
// runs: its waits run the event pump, and a handler run in there may let go
// of the window's own reference without freeing the connection underneath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/Connection.h"

// What a Mail… call that answers with an int came to. The calls keep their
// numbers (a count or 0 for success, -1 the session failed, -2 the server
// answered "-ERR", -3 nothing was sent); MailOutcomeOf is the one place
// they are read.
enum class MailStatus {
    kOk,
    kFailed,           // the session failed; it is out of step
    kRefusedByServer,  // "-ERR"; the session stays in step
    kNotSent,          // refused before anything was sent
};
struct MailOutcome {
    MailStatus status = MailStatus::kOk;
    // kRefusedByServer: the server's "-ERR" line; kFailed: why the session
    // fell out of step (CP932). Empty when nothing says more.
    std::string cause;
};
// `session` may be null.
MailOutcome MailOutcomeOf(int result, const pop3::Connection* session);
// Whether a Mail… call's int result is a success (a count, a size or 0).
bool MailSucceeded(int result);

// Connects to `host`:`port` and reads the greeting. Returns the session, or
// null when there is no connection (unresolvable name, refused, time-out, no
// "+OK" greeting).
MailSession MailOpen(const std::string& host, int port);

// Why MailOpen found no session.
enum class OpenFailure {
    kNone,
    kConnect,     // no connection: MailOpenReport::connect says why
    kNoGreeting,  // connected, but no "+OK" greeting came
    // Secured accounts only; nothing of the login was sent.
    kTlsFailed,             // the TLS handshake failed or timed out (detail says why)
    kStlsNotOffered,        // STLS asked for, but CAPA does not list it
    kStlsRefused,           // STLS answered "-ERR"
    kCertificateUntrusted,  // the certificate did not verify and no pin admits it
    kCertificateChanged,    // the certificate is not the one the account pinned
    kStopped,               // the user stopped it; whatever was made is closed
};
// MailOpen, telling why it failed.
MailSession MailOpen(const std::string& host, int port, OpenFailure& why);
// MailOpen, recording the session from its greeting on into `log` (none
// when null).
MailSession MailOpen(const std::string& host, int port, OpenFailure& why,
                     std::shared_ptr<pop3::ProtocolLog> log);

// How an account's connection is secured.
enum class MailSecurityMode {
    kNone,  // plain POP3
    kStls,  // STLS after the greeting (RFC 2595), on the plain port
    kTls,   // TLS from the first byte, on a port of its own (RFC 8314)
};
struct MailSecurity {
    MailSecurityMode mode = MailSecurityMode::kNone;
    // The SHA-256 fingerprint of a certificate the user trusted for the
    // account ("AB:CD:…", colons and case optional); empty for none. When
    // set, only that certificate is accepted, verified or not.
    std::string pin;
};

// What MailOpen with a security setting found besides the session.
struct MailOpenReport {
    OpenFailure failure = OpenFailure::kNone;
    // kConnect: why there was no connection.
    platform::ConnectFailure connect = platform::ConnectFailure::kNone;
    // kTlsFailed and the STLS failures: what went wrong, in words (CP932).
    std::string detail;
    // Whether the handshake finished; then `tls` describes it (for the
    // certificate failures, the certificate that was refused).
    bool tlsEstablished = false;
    platform::TlsFacts tls;
};

// MailOpen for an account that may be secured. For kTls the handshake comes
// first and the greeting is read inside it; for kStls the greeting is read
// in the clear, then CAPA must list STLS, STLS must be answered "+OK", and
// the handshake follows. Either way the certificate is judged before the
// session is returned: verified and no pin set, or the pin's own. There is
// never a fall back to plain text: any failure closes the connection and
// returns null, before any login command was sent. kNone is MailOpen above.
// `log`, when given, records the session's POP3 lines (those inside TLS as
// they are before encryption). `stop`, when given, ends every wait of the
// opening (name lookup, connect, handshake, greeting) within a slice of its
// request, with kStopped; the session made carries it on.
MailSession MailOpen(const std::string& host, int port, const MailSecurity& security,
                     MailOpenReport& report, std::shared_ptr<pop3::ProtocolLog> log = nullptr,
                     std::shared_ptr<pop3::StopSignal> stop = nullptr);

// APOP (apop = 1, needs a timestamp in the greeting) or USER/PASS (apop = 0),
// then STAT. Returns the message count (0 = none), negative on failure.
int MailLogin(MailSession session, const std::string& user, const std::string& password, int apop);

// Ends the session. QUIT (which makes the server carry out the deletions of
// this session) is sent only to a session in step; when DELE commands were
// answered in it, the session first proves it is in step: no unread byte,
// and a NOOP answered by one "+OK" line. Otherwise the socket is closed
// without QUIT and the server deletes nothing. Always shuts the session.
enum class CloseResult {
    kQuitAnswered,       // QUIT answered "+OK": the deletions took effect
    kQuitUnanswered,     // QUIT sent, but not answered "+OK": they may not have
    kClosedWithoutQuit,  // out of step, or no session: nothing was committed
};
CloseResult MailClose(MailSession session);

// LIST n. Size in bytes; 0 or negative on failure.
int MailGetSize(MailSession session, int number);

// UIDL n. Negative on failure; else `uid` holds the ID (at most
// `capacity` - 1 bytes; an empty text counts as failure for the caller).
int MailGetUid(MailSession session, int number, std::string& uid, std::size_t capacity = 256);

struct MailHeader {
    std::string subject;  // decoded display text, CP932
    std::string date;     // "yyyy/mm/dd hh:nn:ss" local time, or empty
    std::string sender;   // "name <address>" or "address", CP932
    std::string raw;      // the raw header as received
};

// TOP n 0. Negative on failure; else `header` is filled, each text cut to
// `capacity` - 1 bytes.
int MailGetHeader(MailSession session, int number, MailHeader& header, std::size_t capacity);

// Replies to commands sent ahead in one write (RFC 2449 PIPELINING) and
// still to be read, in the order they were sent. Each command sent ahead is
// one whose "+OK" reply has lines (LIST, UIDL, OIDL, CAPA). Whoever reads
// the next reply says so with Taken(); destroying the object with replies
// unread leaves the session out of step, so it is closed without QUIT.
//
// Interface thread only, like the other calls; while replies are ahead only
// their own readers may use the session.
class RepliesAhead {
  public:
    explicit RepliesAhead(MailSession session);
    ~RepliesAhead();
    RepliesAhead(const RepliesAhead&) = delete;
    RepliesAhead& operator=(const RepliesAhead&) = delete;

    bool Empty() const { return commands_.empty(); }
    // Whether the next reply to read is that of `command` ("LIST", say).
    bool IsNext(std::string_view command) const;
    // The next reply was read by its own reader (a worker, say).
    void Taken();
    // Reads every reply still ahead and drops it. False when the session
    // failed on the way (it is then out of step).
    bool DropAll();

  private:
    friend int MailLoginAhead(MailSession, const std::string&, const std::string&, int,
                              const std::vector<std::string>&, RepliesAhead&);
    MailSession session_;
    std::deque<std::string> commands_;
};

// MailLogin for a server whose CAPA before the login offers PIPELINING:
// USER, PASS, STAT and the commands of `after` go in one write (behind APOP,
// only STAT; `after` follows once STAT is answered, so that a refused APOP
// leaves room for the plain login), and the replies of the login and STAT
// are read. Results as MailLogin's. On a count (0 or more) `ahead` holds
// `after`, whose replies come next. A refused login (or STAT) commits
// nothing: the commands behind it are answered "-ERR" (CAPA, which needs no
// login, with the capabilities), and those replies are read and dropped
// here, each by its own shape, so the session stays in step (unless the
// server closes it); lastReply is then the refusal. `ahead` must be of
// `session` and empty.
int MailLoginAhead(MailSession session, const std::string& user, const std::string& password,
                   int apop, const std::vector<std::string>& after, RepliesAhead& ahead);

// CAPA (RFC 2449): whether the server offers PIPELINING. The reply is kept
// in the session (capaReply, capabilities, and capaAfterLogin once logged
// in). When CAPA is the next reply of `ahead`, that reply is read instead of
// asking again. False when it does not, answers "-ERR" (the session stays
// in step) or fails (it is then out of step).
bool MailCanPipeline(MailSession session, RepliesAhead* ahead = nullptr);

// CAPA before the login (RFC 2449 allows it in the AUTHORIZATION state),
// kept in the session as capaBeforeLogin; asked only once per session (an
// STLS session forgets what it was told in the clear, so it is asked again
// inside TLS). True when answered "+OK"; false when answered "-ERR" (the
// session stays in step), after the login, or on a failure (out of step).
bool MailCapabilitiesBeforeLogin(MailSession session);

// Whether the session's latest CAPA answer lists `tag` (upper case).
bool MailOffers(const MailSession& session, std::string_view tag);

// One CAPA line (RFC 2449: a tag, then its parameters after a space): the
// tag in upper case; `arguments`, when given, gets the parameters, trimmed.
std::string CapabilityTag(std::string_view line, std::string* arguments = nullptr);

// The greeting's APOP timestamp, its first "<...>" (blanks inside make it
// none); empty when it has none.
std::string GreetingTimestamp(const std::string& greeting);

// The least time between two logins that the server's CAPA names
// (LOGIN-DELAY, RFC 2449), in seconds; none when it names none or cannot be
// asked. CAPA is asked only when the session has no reply to it yet, which
// the AUTHORIZATION state allows: after a login refused with [LOGIN-DELAY],
// the user learns how long to wait.
std::optional<int> MailLoginDelay(MailSession session);

// The headers of several messages with TOP n 0 commands sent ahead of their
// replies (RFC 2449 PIPELINING), read back in order. The replies and their
// results are those of MailGetHeader, one by one.
//
// Interface thread only, like the other calls; while a pipeline has
// commands in flight no other call may use the session. Destroying it with
// replies still unread leaves the session out of step, so it is closed
// without QUIT.
class HeaderPipeline {
  public:
    // `numbers`: the messages whose headers will be taken, in that order.
    HeaderPipeline(MailSession session, std::vector<int> numbers);
    ~HeaderPipeline();
    HeaderPipeline(const HeaderPipeline&) = delete;
    HeaderPipeline& operator=(const HeaderPipeline&) = delete;

    // Sends the first commands now, so that their replies are on the way
    // while the caller draws or plans. Take does it otherwise. False when
    // the session is, or fell, out of step.
    bool Start();
    // Whether `number` is the next planned message.
    bool IsNext(int number) const;
    // The header of `number`, which must be IsNext. Results as
    // MailGetHeader's.
    int Take(int number, MailHeader& header, std::size_t capacity);

    // The most command bytes sent ahead and not yet answered: well within
    // any server's receive buffer and our own send buffer, so that a send
    // never waits on the server reading, and, refilled at half, still 4 KiB
    // of commands in flight at all times: about 340 headers a round trip
    // over a slow link.
    static constexpr std::size_t kWindowBytes = 8192;

  private:
    bool SendAhead();

    MailSession session_;
    std::vector<int> numbers_;
    std::vector<std::size_t> commandBytes_;  // of each command sent
    std::size_t sent_ = 0;                   // commands sent
    std::size_t taken_ = 0;                  // replies read (or being read)
    std::size_t inFlightBytes_ = 0;
};

// DELE n. 0 when the server answered "+OK" (the message is marked; it goes
// at an answered QUIT); -2 for "-ERR"; -1 the session failed (it is then out
// of step); -3 nothing sent (out of step already, or no session).
int MailDelete(MailSession session, int number);

// RETR n: the whole message into `message` (dot-stuffing undone, lines ended
// by CR LF), written nowhere else and deleted nowhere. At most `keepBytes`
// are kept; the rest is read to the reply's end and dropped, and `cut` says
// so. `expectedBytes` (the size the listing showed) lets the reply's
// ceiling grow with it, and caps it on the wire at 2 × expected + 64 MiB.
// Results as MailGetHeader's; a failure in the middle leaves the session
// out of step.
int MailGetMessage(MailSession session, int number, std::uint64_t expectedBytes,
                   std::size_t keepBytes, std::string& message, bool& cut);
