// The protocol log: what the program sent to the POP3 server and what came
// back, line by line, for an administrator looking into a failure.
//
// ProtocolLog is the record itself: a ring of the last entries (10,000 by
// default), each with its time, its direction and its text, numbered so
// that a reader can ask for what is new since it last looked.
// ProtocolRecorder turns one connection's bytes into entries: it is fed the
// bytes exactly as the connection's primitives sent and received them, cuts
// them into lines, and tells from the commands sent which reply lines are
// the body of a multi-line reply (RFC 1939 TOP, RETR, LIST and UIDL without
// argument, RFC 2449 CAPA; OIDL of the host product's local server), also
// when several commands went out ahead of their replies (RFC 2449
// PIPELINING): replies come back in the order of the commands. A body is
// recorded as one entry, its first line and how many lines and bytes it had.
// The argument of PASS and the digest of APOP never reach the log.
//
// Server text is untrusted: every entry's text is cut to kMaxTextBytes.
// Texts are bytes as on the wire (CP932 for the program's own notes).
//
// Threads: both classes may be used from any thread; each guards its state
// with its own lock. A recorder is fed by one exchange at a time (the
// connection's rule), the log by any number of recorders and readers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Mutex.h"
#include "pop3/ReplyEnd.h"

namespace pop3 {

struct LogEntry {
    enum class Kind : std::uint8_t {
        kSent,      // a command line as sent (masked)
        kReceived,  // a status line, or any line outside a body
        kBody,      // a multi-line reply's body: its first line and counts
        kNote,      // the program's own remark: connecting, a failure, closing
    };
    std::uint64_t sequence = 0;  // 1, 2, 3… over the log's life
    std::chrono::system_clock::time_point time;
    Kind kind = Kind::kNote;
    std::string text;         // without the line end
    std::uint64_t lines = 0;  // kBody: lines of the body, the "." line not counted
    std::uint64_t bytes = 0;  // kBody: bytes of those lines, line ends included
    bool unfinished = false;  // kBody: the body ended without its "." line
};

class ProtocolLog {
  public:
    static constexpr std::size_t kDefaultCapacity = 10000;
    // Longer texts are cut, with "…" (CP932) appended.
    static constexpr std::size_t kMaxTextBytes = 1000;

    explicit ProtocolLog(std::size_t capacity = kDefaultCapacity);
    ProtocolLog(const ProtocolLog&) = delete;
    ProtocolLog& operator=(const ProtocolLog&) = delete;

    // Appends an entry stamped now; the oldest one goes once the ring is full.
    void Add(LogEntry::Kind kind, std::string text, std::uint64_t lines = 0,
             std::uint64_t bytes = 0, bool unfinished = false) EXCLUDES(mutex_);
    // The entries still held whose sequence is above `sequence`, oldest first.
    std::vector<LogEntry> EntriesAfter(std::uint64_t sequence) const EXCLUDES(mutex_);
    // The sequence of the newest entry; 0 before the first.
    std::uint64_t LastSequence() const EXCLUDES(mutex_);
    std::size_t Capacity() const { return capacity_; }

    // One entry as a line of text (CP932, no line end):
    // "hh:nn:ss.zzz → USER name", "… ← +OK", "… ← Received: …  … 1,234 行, 56,789 バイト".
    static std::string FormatEntry(const LogEntry& entry);
    // "1,234,567".
    static std::string GroupedNumber(std::uint64_t value);

  private:
    const std::size_t capacity_;
    mutable platform::Mutex mutex_;
    std::deque<LogEntry> entries_ GUARDED_BY(mutex_);
    std::uint64_t last_ GUARDED_BY(mutex_) = 0;
};

class ProtocolRecorder {
  public:
    // Records into `log` (not null). The first reply expected is the
    // server's greeting.
    explicit ProtocolRecorder(std::shared_ptr<ProtocolLog> log);
    // A body still open is recorded as unfinished; a partial line as it is.
    ~ProtocolRecorder();
    ProtocolRecorder(const ProtocolRecorder&) = delete;
    ProtocolRecorder& operator=(const ProtocolRecorder&) = delete;

    // Bytes that went out / came in, in order, any split.
    void Sent(std::string_view bytes) EXCLUDES(mutex_);
    void Received(std::string_view bytes) EXCLUDES(mutex_);
    // The program's own remark (CP932).
    void Note(std::string text) EXCLUDES(mutex_);

    // "PASS ********", "APOP name ********"; other commands as they are.
    static std::string Masked(std::string_view command);
    // Whether the reply to `command` carries a body after "+OK".
    static bool HasBody(std::string_view command);

  private:
    void CommandLine(std::string_view line) REQUIRES(mutex_);
    void ReplyLine(std::string_view line) REQUIRES(mutex_);
    std::size_t BodyBytes(std::string_view bytes) REQUIRES(mutex_);
    void EndBody(bool unfinished) REQUIRES(mutex_);

    const std::shared_ptr<ProtocolLog> log_;
    platform::Mutex mutex_;
    // One flag per command awaiting its reply, oldest first: whether its
    // "+OK" opens a body.
    std::deque<bool> awaiting_ GUARDED_BY(mutex_);
    std::string sentLine_ GUARDED_BY(mutex_);   // a command line not yet ended
    std::string replyLine_ GUARDED_BY(mutex_);  // a reply line not yet ended (cut)
    std::size_t replyLineBytes_ GUARDED_BY(mutex_) = 0;
    bool inBody_ GUARDED_BY(mutex_) = false;
    ReplyEnd bodyEnd_ GUARDED_BY(mutex_);
    std::string bodyFirst_ GUARDED_BY(mutex_);  // the body's first line (cut)
    bool bodyFirstDone_ GUARDED_BY(mutex_) = false;
    std::uint64_t bodyLines_ GUARDED_BY(mutex_) = 0;
    std::uint64_t bodyBytes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace pop3
