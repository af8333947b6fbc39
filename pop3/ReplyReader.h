// The one reader of POP3 replies (RFC 1939, section 3): a status line, and
// the body of a multi-line reply up to and including its end line, which
// ReplyEnd (pop3/ReplyEnd.h) finds. Every caller (the library's CAPA, TOP
// and RETR, the listing workers, the fetch) reads through it; what differs
// is only where the body goes, a BodySink: lines into a table, bytes into a
// file or a buffer.
//
// The reader owns everything the callers would otherwise each get wrong:
// - the wait: every wait ends at its deadline (a ReplyClock for a body), and
//   a reply already queued costs no wait;
// - the stop: a stop asked for (Connection::RequestStop) ends the read;
// - the limit: a line or a body over its cap ends the read;
// - the end: bytes are looked at first and only those of the reply are
//   taken, so the next reply stays intact in the connection's stream;
// - the out-of-step rule: whatever leaves our place in the stream in doubt
//   marks the connection out of step (pop3/Connection.h) with its reason: a
//   read that did not end with kOk; bytes already waiting after the end
//   line when no other reply was asked for; and an end line whose line
//   breaks were mixed (a line ended by LF alone, then "." CR LF), since the
//   server's line breaks then do not show where it meant to stop.
//
// NUL bytes are no text of a reply: they are left out before the end is
// looked for, and the sink never sees them.
//
// Everything the server sends is untrusted: nothing is taken as a length or
// a terminator without a check, and no buffer grows past its cap.
//
// Any thread; the caller holds the connection's exchange for the read (a
// worker its WorkerLock(); the interface thread by the Mail… contract).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pop3/Connection.h"
#include "pop3/ReplyEnd.h"

namespace pop3 {

// Every read below ends with a pop3::Io (pop3/Connection.h): kOk, or why it
// did not end where it should, kTooLong included.

// How much a whole message may bring on the wire before it counts as a
// flood: twice `expectedBytes` (room for a size the listing understated,
// and for dot-stuffing) and 64 MiB more.
std::uint64_t MessageWireCap(std::uint64_t expectedBytes);

// Reads one line by `deadline`, taking nothing after its LF. `line` gets
// the line as sent, its LF included, at most `maxBytes` + 2 bytes (kTooLong
// beyond). Does not judge the line nor mark the connection: the status-line
// readers above it do.
Io ReadRawLine(Connection& connection, std::string& line, std::size_t maxBytes, Deadline deadline);

// ReadRawLine without the line end: `line` gets the text without its LF and
// a CR in front of it, at most `maxBytes` bytes.
Io ReadLine(Connection& connection, std::string& line, std::size_t maxBytes, Deadline deadline);

// Where the body of a reply goes.
class BodySink {
  public:
    // The next bytes of the reply, in order, NUL bytes left out. The last
    // call (`ended`) brings the bytes up to and including the end line's
    // last byte. Anything but kOk ends the read with that status.
    virtual Io Take(std::string_view bytes, bool ended) = 0;

  protected:
    ~BodySink() = default;
};

// The body's bytes appended to a text as they came, the end line included.
class TextSink final : public BodySink {
  public:
    explicit TextSink(std::string& text) : text_(text) {}
    Io Take(std::string_view bytes, bool) override {
        text_.append(bytes);
        return Io::kOk;
    }

  private:
    std::string& text_;
};

struct BodyRules {
    // More than this on the wire (NUL bytes counted) ends the read with
    // kTooLong.
    std::uint64_t maxWireBytes = 0;
    // Replies to commands sent ahead follow this one: bytes waiting after
    // its end are theirs, not stray.
    bool repliesFollow = false;
};

struct BodyResult {
    Io status = Io::kOk;
    bool nulDropped = false;      // NUL bytes were left out of the text
    std::uint64_t wireBytes = 0;  // bytes taken from the socket for the body
    ReplyEnd end;                 // where the reply ended (end.Ended())
};

// Room for one look at what is queued. Only the bytes a look returned are
// ever read, so it is not cleared first.
class PeekRoom {
  public:
    char* data() { return bytes_.get(); }
    static constexpr std::size_t size() { return 16384; }

  private:
    std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(size());
};

// Peeks at what is queued into `room`, and waits by `deadline` only when
// nothing is. `peeked` is 0 when the peer closed.
Io PeekQueued(Connection& connection, PeekRoom& room, Deadline deadline, std::size_t& peeked);

// Reads the body of a multi-line reply whose status line has been taken,
// up to and including its end line, handing it to `sink`. `clock` bounds
// the waits. Any status but kOk, and the doubts named above, leave the
// connection out of step; a body that ended in step is whole.
BodyResult ReadBody(Connection& connection, ReplyClock& clock, const BodyRules& rules,
                    BodySink& sink);

// ReadBody when a look has already put `peeked` bytes into `room`, of
// which the first `statusBytes` are the status line (still queued): they
// are taken with the first bytes of the body, in one receive.
BodyResult ReadBodyAfterLook(Connection& connection, ReplyClock& clock, const BodyRules& rules,
                             BodySink& sink, PeekRoom& room, std::size_t peeked,
                             std::size_t statusBytes);

}  // namespace pop3
