// The workers' side of the reply reader (pop3/ReplyReader.h): the command
// line out of CommandBuffer, the status line into ReceiveBuffer, a listing
// body into a text, and the probe that asks a stalled server whether it is
// still there. The waits, stops, caps, the end of a reply and the
// out-of-step rule are the reader's; what is here turns its statuses into
// worker results (1, -4, -10).
//
// Whatever leaves our position in the stream in doubt marks the connection
// out of step (see pop3/Connection.h); a command is never sent on a
// connection out of step.
//
// Threads: only worker threads call these, and only while they hold the
// connection's WorkerLock(), which guards its shared buffers (the REQUIRES
// annotations below let clang check every caller). The text helpers
// (ReplaceAll, HasStatusReplyLine, AdjustLineBreaks) are pure and safe from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pop3/Connection.h"
#include "pop3/ReplyReader.h"
#include "workers/Workers.h"

// A status line is kept to this many bytes, and a receive of the probe
// asks for at most this many.
constexpr std::size_t kReceiveSize = 4096;

// A read's status as a worker result: kOk 1, kTimeout -4, else -10.
WorkerCode WorkerCodeOf(pop3::Io status);
// A read that failed, as a worker result; the connection marked out of
// step with the reason.
WorkerCode ReadFailed(pop3::Connection& session, pop3::Io status);

// Sends the line in CommandBuffer. 1 sent; -4 the socket was not writable
// in time; -10 the send failed, or the connection is out of step (then
// nothing is sent). A send that failed or timed out leaves it out of step.
WorkerCode SendCommand(pop3::Connection& session) REQUIRES(session.WorkerLock());

// Reads one status line by `deadline`, taking nothing after it. Stray text in
// front of the first "+OK" (or, when there is none, the first "-ERR") is
// dropped, and puts the connection out of step; NUL bytes are dropped; the
// line ends with the first LF after an indicator. On 1 ReceiveBuffer holds
// the line (at most 4096 bytes, NUL-terminated) in the server's letter case;
// the caller judges "+OK". -4 time-out; -10 the peer closed, the receive
// failed or more than 64 KiB came without a status line. Anything but 1
// leaves the connection out of step.
WorkerCode ReadStatusLine(pop3::Connection& session, pop3::Deadline deadline)
    REQUIRES(session.WorkerLock());

// Reads the rest of a multi-line reply after the status line that
// ReadStatusLine left in ReceiveBuffer, which must begin with "+OK" exactly
// (else -10). Appends the body to `out`: the bytes in front of the first end
// line (pop3/ReplyEnd.h: "\r\n.\r\n", or from LF-only servers "\n.\n"),
// so the last line has no line break; NUL bytes are left out. Bytes after
// the end line already waiting answer no command, and a mixed end line does
// not show where the server stopped: the connection is then out of step.
// The body may be `capacity` bytes and 64 KiB more on the wire; a larger
// one is a flood (-10). 1 done, in step only when the reply ended on its end
// line and nothing followed it (a peer that closes mid-body gives 1 with
// what arrived, out of step); -4 time-out; -10 receive error, flood or stop.
// `repliesFollow`: more replies were asked for behind this one (pipelined);
// what waits after its end line is theirs.
WorkerCode ReadListBody(pop3::Connection& session, std::string& out, std::size_t capacity,
                        bool repliesFollow = false) REQUIRES(session.WorkerLock());

// Sends "NOOP" and reads until a status reply line is seen. On true `text`
// holds what arrived in front of the reply's indicator (the tail of earlier
// data). False when the send failed (text unchanged) or no reply came in
// time or the peer closed (text empty).
bool ProbeWithNoop(pop3::Connection& session, std::string& text) REQUIRES(session.WorkerLock());

// Replaces every occurrence of `pattern` (exact bytes, never empty), scanning
// on after each replacement so a replacement is never scanned again.
void ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement);

// True when upper-cased text holds a whole status line: "+OK" or "-ERR" with
// an LF somewhere after it. Double-byte characters count whole: neither an
// indicator nor the LF is ever taken from inside one (the pair 0x82 "+" holds
// no indicator).
bool HasStatusReplyLine(std::string_view upper);

// After a receive of `count` bytes (1..4096) into `buffer` (at least
// count + 1 bytes): sets the byte after them to NUL and removes every NUL
// among them. Returns the length of the text left.
std::size_t DropNulBytes(char* buffer, std::size_t count);

// Every lone CR, lone LF and LF CR pair becomes CR LF; CR LF stays.
// Double-byte characters are copied whole.
std::string AdjustLineBreaks(std::string_view text);
