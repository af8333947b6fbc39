// The server information: what a POP3 server said of itself in a session
// (the greeting, RFC 2449 CAPA, STAT), how long the session's stages took,
// and the server compared with the host product's log, as one text for the
// administrator.
//
// Pure; any thread. Server text is untrusted and shown as it came.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/TlsChannel.h"

namespace pop3 {
class Connection;
}

struct ServerFacts {
    std::string server;     // "host:port"
    std::string greeting;   // the greeting line; empty: none came
    std::string statReply;  // the STAT reply of the login; empty: none
    // CAPA after the login: its status line (empty: not asked then) and its
    // lines after "+OK".
    std::string capaReply;
    std::vector<std::string> capabilities;
    // CAPA before the login, what the server offers to anyone; the same
    // way.
    std::string capaReplyBeforeLogin;
    std::vector<std::string> capabilitiesBeforeLogin;
    // CAPA in the clear before STLS (empty: no STLS); the answers above
    // were then given inside TLS, where STLS is no longer offered.
    std::string capaReplyBeforeTls;
    std::vector<std::string> capabilitiesBeforeTls;
    std::string tls;  // a summary of the session's TLS; empty: plain POP3
};

// The facts a session holds (interface thread, like the session's members).
ServerFacts FactsOf(const pop3::Connection& session, const std::string& server);

// Milliseconds of each stage; none where the stage did not finish.
struct SessionTimings {
    std::optional<long long> connectMs;  // the connect and the greeting
    std::optional<long long> loginMs;    // the login and STAT
    std::optional<long long> listingMs;  // the tables and the rows
};

// Why a certificate was not trusted and what it is, a line each (CP932, no
// line end after the last): the reason, subject, issuer, validity and
// SHA-256 fingerprint. For the refused connect's box and the trust question.
std::string CertificateRefusalText(const platform::TlsFacts& tls);

// One CAPA line with what it means: "TOP ： ヘッダーだけを…" (CP932).
std::string CapabilityText(const std::string& line);

// The whole text (CP932, lines ended by "\n"). `comparison` is
// ComparisonText of the listing, empty when there was none; `connected`
// whether the session is still open.
std::string ServerInfoText(const ServerFacts& facts, const SessionTimings& timings,
                           const std::string& comparison, bool connected);
