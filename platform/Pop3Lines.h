// Reading POP3 replies (RFC 1939) from a connected socket without ever
// reading past the end of the reply: bytes are looked at with MSG_PEEK and
// only the bytes up to and including a line's LF are taken. Whoever reads
// the socket next finds the next reply intact.
//
// Everything the server sends is untrusted: a line longer than its limit, a
// peer that closes, or a reply that has not ended by the deadline ends the
// read with a status instead of growing a buffer or waiting for ever.
//
// Any thread; one reader per socket at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

using Deadline = std::chrono::steady_clock::time_point;

// The deadline of a reply that starts now: now + ReplyTimeout().
Deadline ReplyDeadline();

enum class ReadStatus {
    kOk,
    kTimeout,  // nothing more arrived before the deadline
    kClosed,   // the peer closed (or reset) before the line ended
    kTooLong,  // the line exceeded its limit; the rest of it stays unread
};

// Reads one line ended by LF (a CR before it is dropped too). `line` gets
// the text without the line end, at most `maxBytes` bytes.
ReadStatus ReadLine(int socket, std::string& line, std::size_t maxBytes, Deadline deadline);

// Reads the body of a multi-line reply up to and including its "." line.
// Dot-stuffing is undone; each line is appended to `body` followed by CR
// LF, but only while `body` stays within `keepBytes`; the rest is read and
// dropped so that the socket still ends up at the reply boundary. A single
// line over `maxLineBytes` ends the read with kTooLong.
ReadStatus ReadMultiline(int socket, std::string& body, std::size_t keepBytes,
                         std::size_t maxLineBytes, Deadline deadline);

}  // namespace platform
