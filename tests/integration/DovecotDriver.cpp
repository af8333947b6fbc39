// Drives the program's own POP3 code against a real server (Dovecot, started
// by tests/e2e/dovecot.sh): the mail library's session calls and the
// workers' raw exchanges on the same socket, as connect, list, receive and
// delete use them.
//
//   dovecot_driver write MAILDIR
//       writes the fixture messages into MAILDIR/new
//   dovecot_driver run PORT USER PASSWORD MAILDIR WORKDIR [plain|tls|stls]
//       runs the checks; WORKDIR becomes the program folder (SAVE/ inside);
//       over SSL/TLS (PORT the server's TLS port) or STLS the same checks
//       hold, and the certificate's trust is checked on the real server
//       (the test's CA, which the driver trusts when MFD_TEST_CA names it)
//   dovecot_driver program PORT USER PASSWORD WORKDIR plain|tls|stls COUNT
//       the program's own connect and listing, then 受信→削除→切断 of
//       every row into WORKDIR/SAVE/
//
// Exit code 0 when every check held; each failed check is printed.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "platform/Text.h"
#include "platform/TlsChannel.h"
#include "pop3/MailLibrary.h"
#include "pop3/ProtocolLog.h"
#include "retrieval/BatchRun.h"
#include "session/ListingRun.h"
#include "session/ServerInfo.h"
#include "support/RowsView.h"
#include "workers/Workers.h"

namespace {

// The dates of the messages read in UTC, whatever the machine's zone.
void UseUtc() {
#ifdef _WIN32
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
}

int failures = 0;

// How every session of the run is opened.
MailSecurity security;

MailSession Open(int port) {
    MailOpenReport report;
    return MailOpen("127.0.0.1", port, security, report);
}

bool ParseMode(const std::string& text) {
    if (text == "plain")
        security.mode = MailSecurityMode::kNone;
    else if (text == "tls")
        security.mode = MailSecurityMode::kTls;
    else if (text == "stls")
        security.mode = MailSecurityMode::kStls;
    else
        return false;
    return true;
}

void Check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", platform::Cp932ToUtf8(what).c_str());
    }
}

void CheckEq(const std::string& got, const std::string& want, const std::string& what) {
    if (got != want) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n  got:  [%s]\n  want: [%s]\n",
                     platform::Cp932ToUtf8(what).c_str(), platform::Cp932ToUtf8(got).c_str(),
                     platform::Cp932ToUtf8(want).c_str());
    }
}

struct Fixture {
    std::string file;     // name in new/; Dovecot numbers new mail in name order
    std::string bytes;    // the message as stored, CR LF line ends
    std::string subject;  // decoded, CP932
    std::string name;     // the sender's decoded display name, CP932 (may be empty)
    std::string address;  // the sender's address
    std::string date;     // "yyyy/mm/dd hh:nn:ss" in UTC (the run sets TZ=UTC), or empty
    bool multipart;
};

std::string LargeBody() {
    // About 1.5 MB over many reads, with lines that need dot-stuffing
    // scattered through it.
    std::string body;
    for (int i = 0; i < 24000; ++i) {
        if (i % 997 == 0) {
            body += ".\r\n..\r\n";
        }
        body +=
            "line " + std::to_string(i) + " of the large fixture: abcdefghijklmnopqrstuvwxyz\r\n";
    }
    return body;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> f;
    f.push_back({"1000000001.fixture1",
                 "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEIyVjtSGyhC?= <hanako@example.jp>\r\n"
                 "To: alice@example.jp\r\n"
                 "Subject: =?ISO-2022-JP?B?GyRCMnE1RDw8JE5NPUxzJEskRCQkJEYbKEI=?=\r\n"
                 "Date: Sat, 02 Jan 2016 12:34:56 +0900\r\n"
                 "Message-ID: <d1@example.jp>\r\n"
                 "MIME-Version: 1.0\r\n"
                 "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                 "Content-Transfer-Encoding: 7bit\r\n"
                 "\r\n"
                 "\x1b$B;03,$N2q5D<<$rM=Ls$7$^$7$?!#\x1b(B\r\n",
                 platform::Cp932("会議室の予約について"), platform::Cp932("山田 花子"),
                 "hanako@example.jp", "2016/01/02 03:34:56", false});
    f.push_back({"1000000002.fixture2",
                 "From: =?UTF-8?B?57WM55CG6YOo?= <keiri@example.com>\r\n"
                 "To: alice@example.jp\r\n"
                 "Subject: =?UTF-8?Q?=E8=AB=8B=E6=B1=82=E6=9B=B8=E3=81=AE=E9=80=81=E4=BB=98?=\r\n"
                 "Date: Mon, 29 Feb 2016 23:30:00 -0500\r\n"
                 "MIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed;\r\n boundary=\"fixture-2-boundary\"\r\n"
                 "\r\n"
                 "--fixture-2-boundary\r\n"
                 "Content-Type: text/plain; charset=UTF-8\r\n"
                 "\r\n"
                 ".leading dot\r\n"
                 "--fixture-2-boundary\r\n"
                 "Content-Type: application/octet-stream\r\n"
                 "Content-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
                 "\r\n"
                 "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\r\n"
                 "--fixture-2-boundary--\r\n",
                 platform::Cp932("請求書の送付"), platform::Cp932("経理部"), "keiri@example.com",
                 "2016/03/01 04:30:00", true});
    f.push_back({"1000000003.fixture3",
                 "From: =?Shift_JIS?B?k2OShiCMkpG+?= <kenta@example.jp>\r\n"
                 "To: alice@example.jp\r\n"
                 "Subject: =?Shift_JIS?B?j2+So5XxjZA=?=\r\n"
                 "MIME-Version: 1.0\r\n"
                 "Content-Type: text/plain; charset=Shift_JIS\r\n"
                 "Content-Transfer-Encoding: 8bit\r\n"
                 "\r\n"
                 "\x96{\x95\xb6\x82\xcc\x88\xea\x8ds\x96\xda\r\n"
                 ".\r\n"
                 "..\r\n"
                 ".x\r\n"
                 "\r\n",
                 platform::Cp932("出張報告"), platform::Cp932("田中 健太"), "kenta@example.jp", "",
                 false});
    f.push_back({"1000000004.fixture4",
                 "From: bulk@example.net\r\n"
                 "To: alice@example.jp\r\n"
                 "Subject: large\r\n"
                 "Date: Thu, 31 Dec 2099 23:59:59 +0000\r\n"
                 "\r\n" +
                     LargeBody(),
                 "large", "", "bulk@example.net", "2099/12/31 23:59:59", false});
    return f;
}

std::string DotStuffed(const std::string& message) {
    std::string out;
    bool lineStart = true;
    for (char c : message) {
        if (lineStart && c == '.') {
            out += '.';
        }
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::vector<std::string> Lines(const std::string& body) {
    std::vector<std::string> nonEmpty;
    for (auto& l : platform::SplitLines(body)) {
        if (!l.empty()) nonEmpty.push_back(l);
    }
    return nonEmpty;
}

int CountMaildirFiles(const std::string& maildir) {
    int count = 0;
    for (const char* sub : {"/new", "/cur"}) {
        DIR* d = opendir((maildir + sub).c_str());
        if (d == nullptr) continue;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') ++count;
        }
        closedir(d);
    }
    return count;
}

int Write(const std::string& maildir) {
    for (const auto& f : Fixtures()) {
        if (!platform::WriteFileBytes(maildir + "/new/" + f.file, f.bytes)) {
            std::fprintf(stderr, "cannot write %s/new/%s\n", maildir.c_str(), f.file.c_str());
            return 1;
        }
    }
    return 0;
}

// The certificate on the real server: verified through the test's CA by
// name and by address, then, with that CA no longer trusted, refused until
// pinned, and refused again under another pin.
void CheckTrust(int port) {
    auto open = [&](const std::string& host, const std::string& pin, MailOpenReport& report) {
        MailSession s = MailOpen(host, port, {security.mode, pin}, report);
        if (s) MailClose(s);
        return s != nullptr;
    };
    MailOpenReport report;
    for (const char* host : {"localhost", "127.0.0.1"}) {
        Check(open(host, "", report) && report.tls.verified,
              std::string("verified through the test CA as ") + host);
        Check(report.tls.version == "TLSv1.2" || report.tls.version == "TLSv1.3",
              "TLS 1.2 or later: " + report.tls.version);
    }
    const std::string fingerprint = report.tls.certificate.sha256;
    platform::SetExtraTrustFileForTesting("");
    Check(!open("localhost", "", report) && report.failure == OpenFailure::kCertificateUntrusted &&
              report.tls.certificate.sha256 == fingerprint,
          "without the CA the certificate is refused, and shown");
    Check(open("localhost", fingerprint, report), "pinned, the same certificate connects");
    std::string other = fingerprint;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    Check(!open("localhost", other, report) && report.failure == OpenFailure::kCertificateChanged,
          "under another pin it is refused");
}

int Program(int port, const std::string& user, const std::string& password,
            const std::string& workdir, int count) {
    UseUtc();
    platform::SetProgramFolderForTesting(workdir + "/");
    for (const char* folder : {"/TEMP", "/SAVE", "/HOST"})
        platform::CreateDirectory(workdir + folder);
    platform::SetReplyTimeout(std::chrono::seconds(20));
    ListingRequest request;
    request.account.host = "127.0.0.1";
    request.account.port = port;
    request.account.user = user;
    request.account.password = password;
    request.account.apop = 1;
    request.security = security;
    testing_support::RowsView view;
    MailSession session;
    const ListingResult listed = RunListing(request, session, view);
    Check(listed.end == ListingEnd::kListed,
          "the listing ends listed: " + ListingFailureText(listed));
    CheckEq(std::to_string(view.rows.size()), std::to_string(count), "one row per message");
    // What Dovecot offers before the login, STLS included (it speaks TLS
    // here); in the clear, the listing warns of it.
    if (security.mode == MailSecurityMode::kNone) {
        bool stls = false;
        for (const std::string& line : listed.facts.capabilitiesBeforeLogin)
            stls = stls || CapabilityTag(line) == "STLS";
        Check(stls, "Dovecot's CAPA before the login offers STLS");
        Check(listed.stlsOfferedInClear, "the clear connection warns that STLS was offered");
        const std::string info = platform::Cp932ToUtf8(ServerInfoText(listed.facts, {}, "", true));
        const std::size_t from = info.find("CAPA (ログイン前) ： +OK");
        const std::string before = from == std::string::npos
                                       ? std::string()
                                       : info.substr(from, info.find("STAT ：") - from);
        Check(before.find("\n    STLS ： ") != std::string::npos,
              "the server information lists STLS as offered before the login");
        std::printf("%s", info.c_str());
    }
    // Over STLS, the answer in the clear is shown as such, with STLS in it,
    // and the answers inside TLS do not call STLS missing.
    if (security.mode == MailSecurityMode::kStls) {
        const std::string info = platform::Cp932ToUtf8(ServerInfoText(listed.facts, {}, "", true));
        const std::size_t clear = info.find("CAPA (STLS の前、暗号化なし) ： +OK");
        const std::size_t inside = info.find("CAPA (ログイン前) ： +OK");
        Check(clear != std::string::npos && inside != std::string::npos && clear < inside,
              "the server information shows CAPA in the clear before CAPA inside TLS");
        if (clear != std::string::npos && inside != std::string::npos && clear < inside) {
            Check(info.substr(clear, inside - clear).find("\n    STLS ： ") != std::string::npos,
                  "the clear CAPA lists STLS as offered");
            const std::size_t missing = info.find("提供していないもの", inside);
            Check(missing == std::string::npos ||
                      info.substr(missing, info.find('\n', missing) - missing).find("STLS") ==
                          std::string::npos,
                  "inside TLS, STLS is not called missing");
        }
        std::printf("%s", info.c_str());
    }
    if (session) {
        Check(security.mode == MailSecurityMode::kNone || !session->TlsSummary().empty(),
              "the session tells its TLS facts");
        const retrieval::BatchMode mode =
            retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)"));
        const retrieval::BatchFolders folders{TempFilePath(), workdir + "/SAVE/", ""};
        const retrieval::BatchReport report =
            retrieval::RunBatch(mode, count, session, view, folders);
        CheckEq(std::to_string(report.received), std::to_string(count), "every message received");
        CheckEq(std::to_string(report.deleted), std::to_string(count), "every message deleted");
        Check(!report.AnyFailure(),
              "the batch reports no failure: " + retrieval::ReportText(mode, report));
    }
    std::printf("%s\n", failures == 0 ? "all checks passed" : "checks failed");
    return failures == 0 ? 0 : 1;
}

int Run(int port, const std::string& user, const std::string& password, const std::string& maildir,
        const std::string& workdir) {
    UseUtc();
    platform::SetProgramFolderForTesting(workdir + "/");
    platform::CreateDirectory(workdir + "/TEMP");
    platform::CreateDirectory(workdir + "/SAVE");  // the fetch's temp file lives there
    platform::SetReplyTimeout(std::chrono::seconds(20));
    const auto fixtures = Fixtures();
    const int n = static_cast<int>(fixtures.size());

    // USER/PASS alone, as the connect falls back to when APOP is refused.
    {
        MailSession s = Open(port);
        Check(s != nullptr, "MailOpen connects");
        if (s) {
            Check(MailLogin(s, user, password, 0) == n, "USER/PASS login reports the count");
            MailClose(s);
        }
    }

    MailSession s = Open(port);
    Check(s != nullptr, "MailOpen connects for the listing");
    if (!s) return 1;
    CheckEq(std::to_string(MailLogin(s, user, password, 1)), std::to_string(n),
            "APOP login reports the message count");

    // The size table through the worker, then the library's own LIST n.
    std::string sizes;
    Check(RunSizeList(s, sizes, n * 256) > 0, "RunSizeList succeeds");
    auto sizeLines = Lines(sizes);
    CheckEq(std::to_string(sizeLines.size()), std::to_string(n), "one size line per message");
    for (int i = 1; i <= n && i <= static_cast<int>(sizeLines.size()); ++i) {
        const std::string want =
            std::to_string(i) + " " + std::to_string(fixtures[i - 1].bytes.size());
        CheckEq(sizeLines[i - 1], want, "size line " + std::to_string(i));
        CheckEq(std::to_string(MailGetSize(s, i)), std::to_string(fixtures[i - 1].bytes.size()),
                "MailGetSize " + std::to_string(i));
    }

    // The unique-ID table, the same IDs message by message, all distinct.
    std::string ids;
    Check(RunIdList(s, ids, n * 256, "UIDL") > 0, "RunIdList UIDL succeeds");
    auto idLines = Lines(ids);
    CheckEq(std::to_string(idLines.size()), std::to_string(n), "one UIDL line per message");
    std::vector<std::string> uids;
    for (int i = 1; i <= static_cast<int>(idLines.size()); ++i) {
        const std::string& line = idLines[i - 1];
        const auto blank = line.find(' ');
        Check(blank != std::string::npos && line.substr(0, blank) == std::to_string(i),
              "UIDL line " + std::to_string(i) + " starts with its number: " + line);
        uids.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
        std::string uid;
        Check(MailGetUid(s, i, uid, 256) >= 0, "MailGetUid " + std::to_string(i));
        CheckEq(uid, uids.back(), "MailGetUid matches the table for " + std::to_string(i));
    }
    Check(std::set<std::string>(uids.begin(), uids.end()).size() == uids.size(),
          "unique IDs are distinct");

    // Headers, decoded from ISO-2022-JP, UTF-8 (Q) and Shift_JIS.
    for (int i = 1; i <= n; ++i) {
        const Fixture& f = fixtures[i - 1];
        MailHeader h;
        const std::size_t capacity = std::max<std::size_t>(2 * f.bytes.size() + 4100, 65536);
        Check(MailGetHeader(s, i, h, capacity) >= 0, "MailGetHeader " + std::to_string(i));
        const std::string tag = " of message " + std::to_string(i);
        CheckEq(h.subject, f.subject, "subject" + tag);
        Check(h.sender.find(f.address) != std::string::npos, "sender has the address" + tag);
        Check(h.sender.find(f.name) != std::string::npos, "sender has the decoded name" + tag);
        CheckEq(h.date, f.date, "date" + tag);
        const bool boundary = platform::AnsiPos("BOUNDARY=", platform::AnsiUpperCase(h.raw)) > 0;
        Check(boundary == f.multipart, "raw header names a boundary exactly when multipart" + tag);
    }

    // Whole messages, byte for byte: the temp file holds the reply after its
    // status line, still dot-stuffed, ending with the terminator line; RETR
    // and TOP n 999999999 give the same.
    for (int i = 1; i <= n; ++i) {
        for (unsigned char useRetr : {1, 0}) {
            const std::string tag =
                std::string(useRetr ? " (RETR " : " (TOP ") + std::to_string(i) + ")";
            const std::string want = DotStuffed(fixtures[i - 1].bytes) + ".\r\n";
            platform::DeleteFile(TempFilePath());
            std::vector<char> buffer(std::max<std::size_t>(want.size() * 3 / 2, 51200));
            FetchOutcome outcome;
            const int r = RunFetch(s, i, buffer.data(), buffer.size(), useRetr, &outcome);
            Check(r >= 0, "RunFetch succeeds" + tag);
            Check(outcome.whole, "the message arrived whole" + tag);
            Check(s->InStep(), "the session stays in step" + tag);
            std::string got;
            Check(platform::ReadFileBytes(TempFilePath(), got), "temp file written" + tag);
            Check(got == want, "temp file is the message byte for byte" + tag + ": " +
                                   std::to_string(got.size()) + " bytes, want " +
                                   std::to_string(want.size()));
        }
    }
    Check(RunKeepAlive(s) > 0, "NOOP between exchanges");

    // A delete takes effect only when the session ends: another session sees
    // every message until then, and the stored file disappears at the close.
    const int before = CountMaildirFiles(maildir);
    CheckEq(std::to_string(before), std::to_string(n), "maildir holds every message");
    Check(MailDelete(s, 2) == 0, "DELE answered +OK");
    {
        MailSession other = Open(port);
        Check(other && MailLogin(other, user, password, 0) == n,
              "before the close another session still sees every message");
        if (other) MailClose(other);
    }
    CheckEq(std::to_string(CountMaildirFiles(maildir)), std::to_string(n),
            "nothing removed before the close");
    Check(MailClose(s) == CloseResult::kQuitAnswered, "QUIT answered after the in-step NOOP");
    CheckEq(std::to_string(CountMaildirFiles(maildir)), std::to_string(n - 1),
            "the deleted message's file is gone after the close");
    s = Open(port);
    if (s) {
        CheckEq(std::to_string(MailLogin(s, user, password, 1)), std::to_string(n - 1),
                "one message fewer after the close");
        std::string after;
        Check(RunIdList(s, after, n * 256, "UIDL") > 0, "UIDL after the delete");
        Check(after.find(uids.size() > 1 ? uids[1] : "?") == std::string::npos,
              "the deleted message's ID is gone");
        Check(uids.size() < 3 || after.find(uids[2]) != std::string::npos,
              "the others keep their IDs");
        MailClose(s);
    }
    // The diagnostics over the real server: the protocol log from the
    // greeting on with the APOP digest masked, the server information with
    // Dovecot's own CAPA, and the header viewer's and the whole message's
    // commands giving the stored bytes exactly.
    {
        auto log = std::make_shared<pop3::ProtocolLog>();
        MailOpenReport report;
        MailSession d = MailOpen("127.0.0.1", port, security, report, log);
        Check(d != nullptr, "MailOpen with a protocol log connects");
        if (d) {
            Check(MailLogin(d, user, password, 1) == n - 1, "APOP login with the log");
            Check(MailCanPipeline(d), "Dovecot offers PIPELINING");
            CheckEq(d->Words().capaReply.substr(0, 3), "+OK", "CAPA answered");
            const std::string info = ServerInfoText(FactsOf(*d, "dovecot"), {}, "", true);
            for (const char* tag : {"TOP", "UIDL", "PIPELINING", "RESP-CODES"}) {
                bool offered = false;
                for (const std::string& line : d->Words().capabilities)
                    offered = offered || line == tag;
                Check(offered, std::string("Dovecot's CAPA lists ") + tag);
            }
            for (const std::string& line : d->Words().capabilities)
                Check(info.find("\n    " + line) != std::string::npos,
                      "the server information lists " + line);
            Check(info.find(platform::Cp932("APOP ： 使えます")) != std::string::npos,
                  "the server information sees APOP in the greeting");
            std::printf("%s", platform::Cp932ToUtf8(info).c_str());

            const Fixture& first = fixtures[0];
            MailHeader header;
            Check(MailGetHeader(d, 1, header, 256 * 1024 + 1) == 0, "TOP 1 0 for the viewer");
            CheckEq(header.raw, first.bytes.substr(0, first.bytes.find("\r\n\r\n") + 4),
                    "the viewer's raw header is the stored header byte for byte");
            std::string message;
            bool cut = true;
            Check(MailGetMessage(d, 1, first.bytes.size(), 16 * 1024 * 1024, message, cut) == 0,
                  "RETR 1 for the viewer");
            Check(message == first.bytes && !cut, "the viewer's message is the stored one");
            Check(d->InStep(), "the session stays in step after the viewer's commands");
            MailClose(d);
        }
        std::vector<std::string> texts;
        for (const pop3::LogEntry& entry : log->EntriesAfter(0)) {
            // Notes (the TLS session begun, say) are the program's, not the
            // server's lines.
            if (entry.kind != pop3::LogEntry::Kind::kNote) texts.push_back(entry.text);
            Check(entry.text.find(password) == std::string::npos, "no password in the log");
        }
        Check(!texts.empty() && texts[0].rfind("+OK", 0) == 0, "the log starts at the greeting");
        Check(std::find(texts.begin(), texts.end(), "APOP " + user + " ********") != texts.end(),
              "the log shows the APOP line with its digest masked");
        Check(std::find(texts.begin(), texts.end(), "TOP 1 0") != texts.end() &&
                  std::find(texts.begin(), texts.end(), "RETR 1") != texts.end(),
              "the log shows the viewer's commands");
    }

    // After the others: it takes the test's CA away.
    if (security.mode != MailSecurityMode::kNone) CheckTrust(port);
    // Last, because Dovecot answers a failed login only after a delay, and
    // slows down later logins from the same address (so only the plain run,
    // which comes last, tries it): a wrong password ends the listing at the
    // login, explained, with Dovecot's own reply and no password shown.
    if (security.mode == MailSecurityMode::kNone) {
        ListingRequest request;
        request.account.host = "127.0.0.1";
        request.account.port = port;
        request.account.user = user;
        request.account.password = password + "x";
        testing_support::RowsView view;
        MailSession none;
        const ListingResult refused = RunListing(request, none, view);
        const std::string box = ListingFailureText(refused);
        const std::string text = platform::Cp932ToUtf8(box);
        Check(refused.end == ListingEnd::kLoginFailed && !none,
              "a wrong password ends the listing at the login");
        std::printf("%s\n", text.c_str());
        Check(text.rfind("メール数の確認に失敗しました。\n", 0) == 0 &&
                  (text.find("認証に失敗しました") != std::string::npos ||
                   text.find("ログインが拒否されました") != std::string::npos) &&
                  text.find("サーバーの応答 ： -ERR") != std::string::npos &&
                  text.find(request.account.password) == std::string::npos,
              "the refused login is explained with Dovecot's reply: " + box);
    }
    std::printf("%s\n", failures == 0 ? "all checks passed" : "checks failed");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The test's own CA, trusted through the test seam.
    if (const char* ca = std::getenv("MFD_TEST_CA")) platform::SetExtraTrustFileForTesting(ca);
    if (args.size() == 2 && args[0] == "write") return Write(args[1]);
    if ((args.size() == 6 || args.size() == 7) && args[0] == "run" &&
        (args.size() == 6 || ParseMode(args[6]))) {
        return Run(std::atoi(args[1].c_str()), args[2], args[3], args[4], args[5]);
    }
    if (args.size() == 7 && args[0] == "program" && ParseMode(args[5]))
        return Program(std::atoi(args[1].c_str()), args[2], args[3], args[4],
                       std::atoi(args[6].c_str()));
    std::fprintf(stderr,
                 "usage: dovecot_driver write MAILDIR\n"
                 "       dovecot_driver run PORT USER PASSWORD MAILDIR WORKDIR [plain|tls|stls]\n"
                 "       dovecot_driver program PORT USER PASSWORD WORKDIR plain|tls|stls COUNT\n");
    return 2;
}
