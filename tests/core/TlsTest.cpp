// POP3 over TLS and STLS against scripted servers: the certificate cases
// (verified, self-signed, pinned, changed, expired, wrong name), STLS that
// is not offered or refused, TLS records that carry no reply, replies cut
// into tiny records, and stalls, all with the exact commands the client
// sent.
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "platform/TlsChannel.h"
#include "pop3/MailLibrary.h"
#include "pop3/ProtocolLog.h"
#include "session/ListingRun.h"
#include "session/ServerInfo.h"
#include "support/ScriptedServer.h"
#include "support/TlsTestServer.h"
#include "support/WorkerTestSupport.h"
#include "workers/Workers.h"

using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using testing_support::TempProgramFolder;
using testing_support::TestCertificate;
using testing_support::TestCertificates;
using testing_support::TlsRelay;
using S = ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

// Every script opens with this greeting. Its bracketed part is the sort of timestamp a POP3 server
// offers for APOP, yet the certificate test still expects the client to send USER and PASS.
const char kGreeting[] = "+OK ready <1896.697170952@dbc.mtview.ca.us>\r\n";

// The private CA is trusted for the whole test binary's TLS sessions here.
class Tls : public ::testing::Test {
  protected:
    // Every fixture test trusts the private CA through this seam. TearDown passes an empty path,
    // so the tests that run outside the fixture, and any later binary-wide TLS use, no longer
    // trust it.
    void SetUp() override { platform::SetExtraTrustFileForTesting(TestCertificates::Get().caFile); }
    void TearDown() override { platform::SetExtraTrustFileForTesting(""); }
    // It lives for each fixture test as a member. The stall test makes a shorter one of 800 ms in
    // its own body, and its time bounds are measured against that.
    ReplyTimeoutFor timeout_{3000ms};
};

// rfind(prefix, 0) == 0 is a starts-with test. A match on USER, PASS or APOP anywhere in what the
// server received means a credential left the client, which the failure tests must rule out.
bool SentAnyLogin(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("USER", 0) == 0 || line.rfind("PASS", 0) == 0 ||
               line.rfind("APOP", 0) == 0;
    });
}

// "+OK 1 10" is the STAT answer that follows the login. In the certificate test MailLogin returns
// 1 from it, and the server receives exactly USER, PASS, STAT, QUIT.
Steps LoginScript() {
    return {S::Send(kGreeting), S::Login("alice", "pw", "+OK 1 10\r\n"), S::Expect("QUIT"),
            S::Send("+OK bye\r\n")};
}

// duration_cast truncates, so 799.9 ms counts as 799 ms. That errs toward passing the upper bounds
// it is compared with.
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

}  // namespace

TEST_F(Tls, CertificateCasesConnectOnlyWhenVerifiedOrPinned) {
    const TestCertificates& certs = TestCertificates::Get();
    // A pin as a user might paste it: lower case, no colons.
    std::string loosePin = certs.selfSigned.sha256;
    std::erase(loosePin, ':');
    std::transform(loosePin.begin(), loosePin.end(), loosePin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // verifyCode is the handshake's own verdict, kept even when a pin accepts the certificate.
    // pinned is whether the session reports that the pin, not the CA, let it through.
    struct Case {
        const char* name;
        const TestCertificate* served;
        std::string host;
        std::string pin;
        OpenFailure failure;
        long verifyCode;
        bool pinned;
    };
    // A pin outranks CA verification. A different certificate under a pin fails with
    // kCertificateChanged even when it verifies (X509_V_OK, the renewed case). A matching pin
    // accepts a self-signed certificate whose verify code is still DEPTH_ZERO_SELF_SIGNED.
    const std::vector<Case> cases = {
        {"trusted CA, right name", &certs.trusted, "localhost", "", OpenFailure::kNone, X509_V_OK,
         false},
        {"trusted CA, right address", &certs.trusted, "127.0.0.1", "", OpenFailure::kNone,
         X509_V_OK, false},
        {"self-signed", &certs.selfSigned, "localhost", "", OpenFailure::kCertificateUntrusted,
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, false},
        {"self-signed, pinned", &certs.selfSigned, "localhost", loosePin, OpenFailure::kNone,
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, true},
        {"pinned, then another self-signed one", &certs.selfSigned, "localhost",
         certs.trusted.sha256, OpenFailure::kCertificateChanged,
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, false},
        {"pinned, then a verified but different one", &certs.renewed, "localhost",
         certs.trusted.sha256, OpenFailure::kCertificateChanged, X509_V_OK, false},
        {"expired", &certs.expired, "localhost", "", OpenFailure::kCertificateUntrusted,
         X509_V_ERR_CERT_HAS_EXPIRED, false},
        {"wrong name", &certs.wrongName, "localhost", "", OpenFailure::kCertificateUntrusted,
         X509_V_ERR_HOSTNAME_MISMATCH, false},
        {"wrong address", &certs.wrongName, "127.0.0.1", "", OpenFailure::kCertificateUntrusted,
         X509_V_ERR_IP_ADDRESS_MISMATCH, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(LoginScript());
        // The relay presents c.served to the client and passes plain POP3 on to the scripted
        // server. Each case gets a fresh server and relay, so Received() holds only that case's
        // commands.
        TlsRelay relay(*c.served, server.Port());
        MailOpenReport report;
        auto log = std::make_shared<pop3::ProtocolLog>();
        MailSession session =
            MailOpen(c.host, relay.Port(), {MailSecurityMode::kTls, c.pin}, report, log);
        EXPECT_EQ(report.failure, c.failure);
        // This holds in every case, refused ones included. The handshake completes and the
        // certificate is reported first, and only then is it judged.
        ASSERT_TRUE(report.tlsEstablished);
        EXPECT_EQ(report.tls.verifyCode, c.verifyCode);
        EXPECT_EQ(report.tls.certificate.sha256, c.served->sha256);
        EXPECT_NE(report.tls.certificate.subject.find("CN="), std::string::npos);
        EXPECT_FALSE(report.tls.certificate.notAfter.empty());
        if (c.failure == OpenFailure::kNone) {
            ASSERT_TRUE(session);
            EXPECT_EQ(session->CertificatePinned(), c.pinned);
            EXPECT_EQ(MailLogin(session, "alice", "pw", 0), 1);
            EXPECT_NE(session->TlsSummary().find("TLSv1."), std::string::npos);
            // The server information shows the TLS session and the
            // certificate it was made with.
            const std::string info = ServerInfoText(FactsOf(*session, "tls"), {}, "", true);
            EXPECT_NE(info.find("TLSv1."), std::string::npos);
            EXPECT_NE(info.find(c.served->sha256), std::string::npos);
            // So does the protocol log, before the first line of the server.
            std::string notes;
            // Only the notes logged before the first non-note entry are gathered, so the TLS
            // version and fingerprint must be noted before the server's first line.
            for (const pop3::LogEntry& entry : log->EntriesAfter(0)) {
                if (entry.kind != pop3::LogEntry::Kind::kNote) break;
                notes += entry.text + "\n";
            }
            EXPECT_NE(notes.find("TLSv1."), std::string::npos) << notes;
            EXPECT_NE(notes.find(c.served->sha256), std::string::npos) << notes;
            EXPECT_EQ(MailClose(session), CloseResult::kQuitAnswered);
            EXPECT_TRUE(server.WaitForSessionEnd());
            // STAT follows PASS inside MailLogin, and nothing else was sent between login and
            // QUIT.
            EXPECT_EQ(server.Received(),
                      (std::vector<std::string>{"USER alice", "PASS pw", "STAT", "QUIT"}));
        } else {
            EXPECT_FALSE(session);
            // This fails only when the verify code is an error and its text is empty. A pin
            // mismatch on a verified certificate (X509_V_OK) may leave the text empty.
            EXPECT_FALSE(report.tls.verifyText.empty() && c.verifyCode != X509_V_OK);
            // Refused before a single command: the server saw nothing at all.
            EXPECT_TRUE(server.Received().empty());
        }
        EXPECT_TRUE(server.Failures().empty());
    }
}

TEST_F(Tls, StlsThatIsNotOfferedOrRefusedSendsNoPassword) {
    struct Case {
        const char* name;
        Steps script;
        OpenFailure failure;
        std::vector<std::string> sent;
    };
    // An -ERR to CAPA counts as STLS not offered, like a CAPA list without STLS. In the last case,
    // plain bytes that arrive right after STLS's +OK must end the open as a TLS failure rather
    // than be read as a reply.
    const std::vector<Case> cases = {
        {"CAPA without STLS",
         {S::Send(kGreeting), S::Expect("CAPA"), S::Send("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n")},
         OpenFailure::kStlsNotOffered,
         {"CAPA"}},
        {"no CAPA at all",
         {S::Send(kGreeting), S::Expect("CAPA"), S::Send("-ERR unknown command\r\n")},
         OpenFailure::kStlsNotOffered,
         {"CAPA"}},
        {"STLS refused",
         {S::Send(kGreeting), S::Expect("CAPA"), S::Send("+OK\r\nSTLS\r\nUSER\r\n.\r\n"),
          S::Expect("STLS"), S::Send("-ERR not now\r\n")},
         OpenFailure::kStlsRefused,
         {"CAPA", "STLS"}},
        {"plain text injected after STLS's +OK",
         {S::Send(kGreeting), S::Expect("CAPA"), S::Send("+OK\r\nSTLS\r\n.\r\n"), S::Expect("STLS"),
          S::Send("+OK begin\r\n+OK injected\r\n")},
         OpenFailure::kTlsFailed,
         {"CAPA", "STLS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        MailOpenReport report;
        MailSession session =
            MailOpen("127.0.0.1", server.Port(), {MailSecurityMode::kStls, ""}, report);
        EXPECT_FALSE(session);
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_FALSE(report.tlsEstablished);
        // Waiting for the session to end first means Received() holds every command the client
        // sent before it gave up.
        EXPECT_TRUE(server.WaitForSessionEnd());
        EXPECT_EQ(server.Received(), c.sent);
        EXPECT_FALSE(SentAnyLogin(server.Received()));
    }
}

TEST_F(Tls, SessionTicketsAfterEveryReplyAreNotTakenForUnreadBytes) {
    // Each reply is followed by a record without application data; the check
    // before every command (and the proof before a QUIT that commits a
    // deletion) must not take it for a reply nobody asked for.
    ScriptedServer server(Steps{S::Send(kGreeting), S::Login("alice", "pw", "+OK 2 20\r\n"),
                                S::Expect("LIST 1"), S::Send("+OK 1 10\r\n"), S::Expect("LIST"),
                                S::Send("+OK\r\n1 10\r\n2 10\r\n.\r\n"), S::Expect("DELE 1"),
                                S::Send("+OK\r\n"), S::Expect("NOOP"), S::Send("+OK\r\n"),
                                S::Expect("QUIT"), S::Send("+OK bye\r\n")});
    // The third argument asks the relay to send the records without application data after each
    // reply. Under TLSv1.3, checked just below, session tickets come after the handshake, as such
    // records.
    TlsRelay relay(TestCertificates::Get().trusted, server.Port(), true);
    MailOpenReport report;
    MailSession session = MailOpen("localhost", relay.Port(), {MailSecurityMode::kTls, ""}, report);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->TlsSession()->version, "TLSv1.3");
    EXPECT_EQ(MailLogin(session, "alice", "pw", 0), 2);
    EXPECT_EQ(MailGetSize(session, 1), 10);
    std::string sizes;
    // The sizes come back joined by CRLF, with no line end after the last and without the reply's
    // +OK and terminating dot.
    EXPECT_EQ(RunSizeList(session, sizes, 512), kWorkerOk);
    EXPECT_EQ(sizes, "1 10\r\n2 10");
    // Deletion reports success with 0, unlike the counts returned by MailLogin and MailGetSize.
    EXPECT_EQ(MailDelete(session, 1), 0);
    // The session would fall out of step if a ticket record had been taken for an unasked reply.
    // WhyOutOfStep is CP932, hence the conversion for the failure message.
    EXPECT_TRUE(session->InStep()) << platform::Cp932ToUtf8(session->WhyOutOfStep());
    // The script expects NOOP before QUIT. It is the check that close makes before a QUIT that
    // commits the deletion, and it too must survive the trailing ticket.
    EXPECT_EQ(MailClose(session), CloseResult::kQuitAnswered);
    EXPECT_TRUE(server.WaitForSessionEnd());
    EXPECT_TRUE(server.Failures().empty());
}

TEST_F(Tls, MessageInTinyRecordsReachesTheTempFileWhole) {
    TempProgramFolder folder;
    std::string message = "Subject: split\r\n\r\n";
    for (int i = 0; i < 200; ++i) message += "..line " + std::to_string(i) + "\r\n";
    const std::string reply = "+OK\r\n" + message + ".\r\n";
    // The reply is cut into pieces of 7 bytes, so lines, the CRLF pairs and the final ".\r\n"
    // straddle records.
    ScriptedServer server(Steps{S::Send(kGreeting), S::Expect("RETR 1"), S::SendSplit(reply, 7),
                                S::Expect("QUIT"), S::Send("+OK\r\n")});
    TlsRelay relay(TestCertificates::Get().trusted, server.Port());
    MailOpenReport report;
    MailSession session = MailOpen("localhost", relay.Port(), {MailSecurityMode::kTls, ""}, report);
    ASSERT_TRUE(session);
    std::vector<char> buffer(64 * 1024);
    FetchOutcome outcome;
    EXPECT_GE(RunFetch(session, 1, buffer.data(), buffer.size(), 1, &outcome), kWorkerOk);
    EXPECT_TRUE(outcome.whole);
    std::string file;
    ASSERT_TRUE(platform::ReadFileBytes(TempFilePath(), file));
    // The file keeps the bytes after "+OK\r\n" as sent, including the doubled leading dots of
    // "..line" and the terminating ".\r\n".
    EXPECT_EQ(file, message + ".\r\n");
    EXPECT_EQ(MailClose(session), CloseResult::kQuitAnswered);
}

TEST_F(Tls, StalledServerTimesOutWithinTheReplyTimeout) {
    TempProgramFolder folder;
    // The bounds below allow four times this timeout, 3200 ms, and are far below the fixture's
    // 3000 ms timeout times four.
    ReplyTimeoutFor shortTimeout(800ms);
    // Inside TLS: the server stops in the middle of a message.
    {
        ScriptedServer server(Steps{S::Send(kGreeting), S::Expect("RETR 1"),
                                    S::Send("+OK\r\nSubject: x\r\n\r\nhalf"), S::Stall()});
        TlsRelay relay(TestCertificates::Get().trusted, server.Port());
        MailOpenReport report;
        MailSession session =
            MailOpen("localhost", relay.Port(), {MailSecurityMode::kTls, ""}, report);
        ASSERT_TRUE(session);
        std::vector<char> buffer(64 * 1024);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunFetch(session, 1, buffer.data(), buffer.size(), 1), kWorkerTimedOut);
        EXPECT_LT(Since(start), 800ms * 4);
        // A fetch that timed out leaves the session out of step, so close gives up on QUIT.
        EXPECT_FALSE(session->InStep());
        EXPECT_EQ(MailClose(session), CloseResult::kClosedWithoutQuit);
    }
    // Before TLS: a server that never answers the handshake, on a port of
    // its own and after STLS.
    for (MailSecurityMode mode : {MailSecurityMode::kTls, MailSecurityMode::kStls}) {
        // With kTls the server stalls at once, so the client's handshake gets no answer. With
        // kStls it stalls after granting STLS, so the handshake that follows hangs instead.
        ScriptedServer server(mode == MailSecurityMode::kTls
                                  ? Steps{S::Stall()}
                                  : Steps{S::Send(kGreeting), S::Expect("CAPA"),
                                          S::Send("+OK\r\nSTLS\r\n.\r\n"), S::Expect("STLS"),
                                          S::Send("+OK\r\n"), S::Stall()});
        MailOpenReport report;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(MailOpen("127.0.0.1", server.Port(), {mode, ""}, report));
        EXPECT_LT(Since(start), 800ms * 4);
        EXPECT_EQ(report.failure, OpenFailure::kTlsFailed);
        // The detail is CP932, so the expected words are converted before the search.
        EXPECT_NE(report.detail.find(platform::Cp932("時間内")), std::string::npos);
        // A stalled server does not end its session by itself. Stopping it makes Received() final.
        server.Stop();
        EXPECT_FALSE(SentAnyLogin(server.Received()));
    }
}

// OpenSSL's reasons as its versions word them, each told in plain Japanese
// first and given whole after it.
TEST(TlsFailureExplained, OpenSslReasonsComeInPlainJapaneseBeforeOpenSslsText) {
    struct Case {
        const char* openssl;
        const char* says;  // UTF-8; empty: no sentence of ours
    } cases[] = {
        {"error:0A00010B:SSL routines::wrong version number", "TLS ではないようです"},
        {"error:1408F10B:SSL routines:ssl3_get_record:wrong version number",
         "TLS ではないようです"},
        {"error:0A0000C6:SSL routines::packet length too long", "TLS ではないようです"},
        {"error:0A00009C:SSL routines::http request", "POP3 ではないようです"},
        {"error:0A00042E:SSL routines::tlsv1 alert protocol version", "TLS 1.2 以上"},
        {"error:0A000102:SSL routines::unsupported protocol", "TLS 1.2 以上"},
        {"error:0A000086:SSL routines::certificate verify failed", "証明書を確認できません"},
        {"error:0A000410:SSL routines::sslv3 alert handshake failure", "暗号化の開始を断りました"},
        {"error:0A000126:SSL routines::unexpected eof while reading", "接続を切りました"},
        {"error:0A000458:SSL routines::tlsv1 unrecognized name", "サーバー名を確かめて"},
        {"error:0A00018A:SSL routines::dh key too small", "鍵が短すぎる"},
        {"Connection reset by peer", "リセットしました"},
        {"error:0A000438:SSL routines::tlsv1 alert internal error", "内部で TLS のエラー"},
        {"error:0A0000FF:SSL routines::something new", ""},
    };
    for (const Case& c : cases) {
        // The result is CP932. It is converted to UTF-8 so that the UTF-8 expectations above can
        // be searched in it.
        const std::string text = platform::Cp932ToUtf8(platform::TlsFailureExplained(c.openssl));
        const std::string tail = std::string("(") + c.openssl + ")";
        ASSERT_GE(text.size(), tail.size()) << c.openssl;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.openssl;
        const std::string ours = text.substr(0, text.size() - tail.size());
        // For a reason with no sentence of its own, the text is only the parenthesised OpenSSL
        // text. "something new" gives "(error:0A0000FF:SSL routines::something new)".
        if (*c.says == '\0') {
            EXPECT_EQ(ours, "") << c.openssl;
        } else {
            EXPECT_NE(ours.find(c.says), std::string::npos) << c.openssl << ": " << text;
            // OpenSSL's "error:" text may appear only in the parenthesised tail, never in our
            // sentence.
            EXPECT_EQ(ours.find("error:"), std::string::npos) << text;  // ours comes first
        }
    }
    // Empty input gives empty output, not "()".
    EXPECT_EQ(platform::TlsFailureExplained(""), "");
}

// SSL/TLS set on a port that speaks plain POP3: the user reads what is
// wrong, and OpenSSL's words only after it.
TEST_F(Tls, APlainPortAskedForTlsIsToldInPlainJapanese) {
    // The client sends a TLS handshake to a server that answers with the plain greeting. OpenSSL
    // reads those bytes as a record header and reports a wrong version number.
    ScriptedServer server(Steps{S::Send(kGreeting), S::Stall()});
    MailOpenReport report;
    EXPECT_FALSE(MailOpen("127.0.0.1", server.Port(), {MailSecurityMode::kTls, ""}, report));
    EXPECT_EQ(report.failure, OpenFailure::kTlsFailed);
    const std::string detail = platform::Cp932ToUtf8(report.detail);
    const std::size_t ours = detail.find("このポートは TLS ではないようです");
    const std::size_t theirs = detail.find("wrong version number");
    EXPECT_NE(ours, std::string::npos) << detail;
    EXPECT_NE(theirs, std::string::npos) << detail;
    // Our explanation must come before OpenSSL's words in the detail.
    EXPECT_LT(ours, theirs) << detail;
    server.Stop();
    EXPECT_FALSE(SentAnyLogin(server.Received()));
}

TEST(TlsFingerprint, NormalisesCaseAndColonsAndRejectsOtherText) {
    // This is 32 colon-separated upper-case hex pairs, the SHA-256 form that certificates are
    // reported in.
    const std::string shown =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
        "67:89";
    std::string loose = shown;
    std::erase(loose, ':');
    std::transform(loose.begin(), loose.end(), loose.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(platform::NormalisedFingerprint(loose), shown);
    EXPECT_EQ(platform::NormalisedFingerprint(shown), shown);
    EXPECT_EQ(platform::NormalisedFingerprint(""), "");
    // Dropping the first pair leaves 31 pairs, which is rejected rather than padded.
    EXPECT_EQ(platform::NormalisedFingerprint(shown.substr(3)), "");
    // A non-hex pair makes the whole fingerprint empty.
    EXPECT_EQ(platform::NormalisedFingerprint("ZZ" + loose.substr(2)), "");
}

TEST(TlsFailureText, EverySecuredFailureSaysWhyAndThatNoPasswordWasSent) {
    const std::string oldPin = TestCertificates::Get().trusted.sha256;
    const std::string newPin = TestCertificates::Get().renewed.sha256;
    struct Case {
        OpenFailure failure;
        const char* says;  // UTF-8
    };
    const std::vector<Case> cases = {
        {OpenFailure::kTlsFailed, "TLS"},
        {OpenFailure::kStlsNotOffered, "STLS"},
        {OpenFailure::kStlsRefused, "拒否"},
        {OpenFailure::kCertificateUntrusted, "信頼できない"},
        {OpenFailure::kCertificateChanged, "登録"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        ListingResult result;
        result.end = ListingEnd::kConnectFailed;
        result.server = "mail.example.jp:995";
        result.openFailure = c.failure;
        result.secured.failure = c.failure;
        result.pin = oldPin;
        // Only the certificate failures come with an established TLS session and a certificate.
        // The other failures end before a certificate is seen.
        if (c.failure == OpenFailure::kCertificateUntrusted ||
            c.failure == OpenFailure::kCertificateChanged) {
            result.secured.tlsEstablished = true;
            result.secured.tls.certificate.sha256 = newPin;
            result.secured.tls.certificate.subject = "CN=mail.example.jp";
            result.secured.tls.verifyText = platform::Cp932("証明書の有効期限が切れています。");
        }
        const std::string text = ListingFailureText(result);
        EXPECT_EQ(text.rfind(platform::Cp932("接続に失敗しました。"), 0), 0u);
        EXPECT_NE(text.find(platform::Cp932("パスワードは送っていません")), std::string::npos);
        EXPECT_NE(text.find(platform::Cp932(c.says)), std::string::npos);
        EXPECT_NE(text.find("mail.example.jp:995"), std::string::npos);
        // The stored old pin is named only when the certificate changed. The new fingerprint
        // appears whenever TLS was established.
        const bool bothPins = text.find(oldPin) != std::string::npos;
        EXPECT_EQ(bothPins, c.failure == OpenFailure::kCertificateChanged);
        if (result.secured.tlsEstablished) {
            EXPECT_NE(text.find(newPin), std::string::npos);
        }
        // Why the certificate was refused, in the handshake's own words.
        const bool why = text.find(platform::Cp932("理由 ： 証明書の有効期限が切れています。")) !=
                         std::string::npos;
        // verifyText is also set for a changed certificate, yet the reason line and the subject
        // appear only for an untrusted one.
        EXPECT_EQ(why, c.failure == OpenFailure::kCertificateUntrusted);
        EXPECT_EQ(text.find("CN=mail.example.jp") != std::string::npos,
                  c.failure == OpenFailure::kCertificateUntrusted);
    }
}
