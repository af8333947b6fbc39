// The mail library: the POP3 session's opening, login, sizes, unique IDs,
// headers, deletion and closing, on a plain connected socket (RFC 1939).
//
// All calls come from the interface thread, never while a worker uses the
// socket. After every call the socket stands exactly at a reply boundary:
// nothing of a later reply has been read, because the workers read the
// socket directly next. Every connect and read is bounded by
// platform::ReplyTimeout(). Texts are CP932. Server data is untrusted: every
// output is cut to its stated capacity.
#pragma once

#include <cstddef>
#include <string>

// Once at start-up / at close. Results are ignored by the callers.
int MailStartup();
int MailCleanup();

// Connects to `host`:`port` and reads the greeting. Returns the session
// socket, or -1 when there is no connection (unresolvable name, refused,
// time-out, no "+OK" greeting).
int MailOpen(const std::string& host, int port);

// APOP (apop = 1, needs a timestamp in the greeting) or USER/PASS (apop = 0),
// then STAT. Returns the message count (0 = none), negative on failure.
int MailLogin(int session, const std::string& user, const std::string& password, int apop);

// Sends QUIT (deletions take effect), reads its reply and closes the socket.
void MailClose(int session);

// LIST n. Size in bytes; 0 or negative on failure.
int MailGetSize(int session, int number);

// UIDL n. Negative on failure; else `uid` holds the ID (at most
// `capacity` - 1 bytes; an empty text counts as failure for the caller).
int MailGetUid(int session, int number, std::string& uid, std::size_t capacity = 256);

struct MailHeader {
    std::string subject;  // decoded display text, CP932
    std::string date;     // "yyyy/mm/dd hh:nn:ss" local time, or empty
    std::string sender;   // "name <address>" or "address", CP932
    std::string raw;      // the raw header as received
};

// TOP n 0. Negative on failure; else `header` is filled, each text cut to
// `capacity` - 1 bytes. `zero` is always 0.
int MailGetHeader(int session, int number, MailHeader& header, std::size_t capacity, int zero = 0);

// DELE n. Result ignored by the callers.
int MailDelete(int session, int number);
