// Reading the replies of the mail library's commands (RFC 1939) without ever
// reading past the end of the reply: bytes are looked at with MSG_PEEK and
// only the bytes up to and including a line's LF are taken, so whoever reads
// the connection next finds the next reply intact.
//
// Everything the server sends is untrusted: a line longer than its limit, a
// peer that closes, or a reply that has not ended by its deadline ends the
// read with a status instead of growing a buffer or waiting for ever. Any
// status but kOk leaves the connection somewhere inside a reply: the caller
// marks it out of step.
//
// Any thread; the caller holds the connection's exchange for the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pop3/Connection.h"

namespace pop3 {

enum class ReadStatus {
    kOk,
    kTimeout,    // the reply had not ended by its deadline
    kClosed,     // the peer closed (or reset) before the line ended
    kTooLong,    // the line or the reply exceeded its limit
    kCancelled,  // the user asked to stop
};

// Why a read that ended with `status` left the connection out of step: a
// text of pop3::why; null for kOk.
const char* WhyOf(ReadStatus status);

// Reads one line ended by LF (a CR before it is dropped too) by `deadline`.
// `line` gets the text without the line end, at most `maxBytes` bytes.
ReadStatus ReadLine(Connection& connection, std::string& line, std::size_t maxBytes,
                    Deadline deadline);

// Reads the body of a multi-line reply up to and including its "." line,
// which is where ReplyEnd (pop3/ReplyEnd.h) finds it.
// Dot-stuffing is undone; each line is appended to `body` followed by CR
// LF, but only while `body` stays within `keepBytes`; the rest is read and
// dropped so that the socket still ends up at the reply boundary, up to
// `maxBytes` on the wire (kTooLong beyond). A single line over
// `maxLineBytes` ends the read with kTooLong. `clock` bounds the waits.
// `dropped` (when given) tells whether any line was dropped.
ReadStatus ReadMultiline(Connection& connection, std::string& body, std::size_t keepBytes,
                         std::size_t maxLineBytes, std::size_t maxBytes, ReplyClock& clock,
                         bool* dropped = nullptr);

// What a multi-line reply may hold, as ReadMultiline's arguments, and the
// size it is expected to have on the wire (for its ReplyClock).
struct BodyLimits {
    std::size_t keepBytes = 0;
    std::size_t maxLineBytes = 0;
    std::size_t maxBytes = 0;
    std::uint64_t expectedBytes = 0;
};

// The reply of a command whose "+OK" opens a multi-line body: its status
// line (as ReadLine, by `deadline`) and, when that is "+OK", the body (as
// ReadMultiline, its clock made once the status line is in). `hasBody` says
// whether the status line was "+OK", so that a body was read. A reply that
// is queued whole costs one look and one receive, where reading the status
// line and the body apart costs two of each.
ReadStatus ReadStatusAndBody(Connection& connection, std::string& status,
                             std::size_t maxStatusBytes, Deadline deadline,
                             const BodyLimits& limits, std::string& body, bool& hasBody);

}  // namespace pop3
