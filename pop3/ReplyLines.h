// The mail library's multi-line replies as lines (CAPA, TOP, RETR): the
// reply reader (pop3/ReplyReader.h) with a sink that undoes the
// dot-stuffing and keeps the lines in a text. The reader's rules hold: any
// status but kOk has left the connection out of step.
//
// Any thread; the caller holds the connection's exchange for the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pop3/Connection.h"
#include "pop3/ReplyReader.h"

namespace pop3 {

// What a multi-line reply may hold, and the size it is expected to have on
// the wire (for its ReplyClock).
struct BodyLimits {
    // Lines are kept while the text stays within this; later ones are read
    // and dropped, so that the socket still ends up at the reply boundary.
    std::size_t keepBytes = 0;
    // A single line over this ends the read with kTooLong.
    std::size_t maxLineBytes = 0;
    // More than this on the wire ends the read with kTooLong.
    std::uint64_t maxBytes = 0;
    std::uint64_t expectedBytes = 0;
    // Replies to commands sent ahead come after this one.
    bool repliesFollow = false;
};

// Reads the body of a multi-line reply up to and including its "." line.
// Dot-stuffing is undone; each line is appended to `body` followed by CR
// LF, while `body` stays within `limits.keepBytes`. `clock` bounds the
// waits. `dropped` (when given) tells whether any line was dropped.
Io ReadMultiline(Connection& connection, std::string& body, const BodyLimits& limits,
                 ReplyClock& clock, bool* dropped = nullptr);

// The reply of a command whose "+OK" opens a multi-line body: its status
// line (as ReadLine, by `deadline`) and, when that is "+OK", the body (as
// ReadMultiline, its clock made once the status line is in). `hasBody` says
// whether the status line was "+OK", so that a body was read. A reply that
// is queued whole costs one look and one receive, where reading the status
// line and the body apart costs two of each.
Io ReadStatusAndBody(Connection& connection, std::string& status, std::size_t maxStatusBytes,
                     Deadline deadline, const BodyLimits& limits, std::string& body, bool& hasBody);

}  // namespace pop3
