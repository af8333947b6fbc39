// The connect-and-list sequence against a scripted POP3 peer, without a
// window: a listing that meets a fault or a stop ends, and a session out of
// step is closed without QUIT.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "pop3/ProtocolLog.h"
#include "retrieval/BatchRun.h"
#include "session/ListingRun.h"
#include "support/Pop3Mailbox.h"
#include "support/RowsView.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"
#include "workers/Workers.h"

using testing_support::PumpFor;
using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using testing_support::TempProgramFolder;
using S = ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

class RecordingView : public ListingView {
  public:
    void ShowProgress(int number, int) override {
        if (onProgress) onProgress(number);
    }
    bool StopRequested() const override { return stop; }
    void TablesFetched(int count) override { tablesFor = count; }
    void AddRow(MessageRow row) override { rows.push_back(std::move(row)); }

    std::function<void(int)> onProgress;
    bool stop = false;
    int tablesFor = 0;
    std::vector<MessageRow> rows;
};

// Greeting, plain login, two messages, both tables. Every listing asks CAPA
// right after the greeting, before the login (RFC 2449 allows it): what the
// server offers to anyone goes into the server information and decides
// whether the login may go pipelined. This server does not know CAPA.
Steps LoginAndTables() {
    return {S::Send("+OK ready\r\n"),
            S::Expect("CAPA"),
            S::Send("-ERR not here\r\n"),
            S::Login("u", "p", "+OK 2 600\r\n"),
            S::Expect("LIST"),
            S::Send("+OK\r\n1 300\r\n2 300\r\n.\r\n"),
            S::Expect("UIDL"),
            S::Send("+OK\r\n1 id-one\r\n2 id-two\r\n.\r\n")};
}

// The capability list: with or without PIPELINING.
std::vector<ScriptedServer::Step> Capa(bool pipelining) {
    if (!pipelining) return {S::Expect("CAPA"), S::Send("-ERR not here\r\n")};
    return {S::Expect("CAPA"), S::Send("+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n")};
}

Steps Concat(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first `count` steps of the login and the tables.
Steps LoginUpTo(std::size_t count) {
    Steps steps = LoginAndTables();
    steps.resize(count);
    return steps;
}

Steps With(Steps steps, std::initializer_list<ScriptedServer::Step> more) {
    steps.insert(steps.end(), more);
    return steps;
}

// Plain login as "u" / "p" to the server.
ListingRequest RequestFor(const ScriptedServer& server) {
    ListingRequest request;
    request.account.host = "127.0.0.1";
    request.account.port = server.Port();
    request.account.user = "u";
    request.account.password = "p";
    return request;
}

const std::string kHeader = "+OK\r\nSubject: s\r\nFrom: a@example.jp\r\n\r\n.\r\n";

}  // namespace

TEST(ListingRun, EndsOnFaultsAndClosesWithoutQuitWhenOutOfStep) {
    ReplyTimeoutFor timeout(300ms);
    TempProgramFolder folder;
    struct Case {
        const char* name;
        Steps script;
        ListingEnd end;
        bool quit;      // whether QUIT was sent
        bool unsteady;  // the box says why the session became unreliable
        std::size_t rows;
    } cases[] = {
        {"healthy",
         With(Concat(LoginAndTables(), Capa(false)),
              {S::Expect("TOP 1 0"), S::Send(kHeader), S::Expect("TOP 2 0"), S::Send(kHeader)}),
         ListingEnd::kListed, false, false, 2},
        {"a header that stops arriving",
         With(Concat(LoginAndTables(), Capa(false)),
              {S::Expect("TOP 1 0"), S::Send("+OK\r\nSubject: s\r\n"), S::Stall()}),
         ListingEnd::kHeaderFailed, false, true, 0},
        {"a header answered -ERR: in step, QUIT",
         With(Concat(LoginAndTables(), Capa(false)),
              {S::Expect("TOP 1 0"), S::Send("-ERR gone\r\n"), S::Expect("QUIT"),
               S::Send("+OK\r\n")}),
         ListingEnd::kHeaderFailed, true, false, 0},
        {"a size list that floods past its cap",
         With(LoginUpTo(5), {S::Send("+OK\r\n" + std::string(2 * 256 + 70000, '9'))}),
         ListingEnd::kSizeFailed, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        RecordingView view;
        MailSession session;
        const ListingResult result = RunListing(RequestFor(server), session, view);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(view.rows.size(), c.rows);
        if (c.end == ListingEnd::kListed) {
            ASSERT_TRUE(session);
            MailClose(session);
        } else {
            EXPECT_FALSE(session);
        }
        ASSERT_TRUE(server.WaitForSessionEnd());
        const std::vector<std::string> lines = server.Received();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"),
                  c.quit || c.end == ListingEnd::kListed ? 1 : 0);
        EXPECT_TRUE(server.Failures().empty());
        const std::string text = platform::Cp932ToUtf8(ListingFailureText(result));
        EXPECT_EQ(text.find("QUIT を送らずに切断しました") != std::string::npos, c.unsteady)
            << text;
    }
}

TEST(ListingRun, StopWhileAHeaderIsAwaitedEndsAtOnceWithoutQuit) {
    ReplyTimeoutFor timeout(5s);  // the stop, not a time-out, ends the wait
    TempProgramFolder folder;
    ScriptedServer server(
        With(Concat(LoginAndTables(), Capa(false)), {S::Expect("TOP 1 0"), S::Stall()}));
    RecordingView view;
    MailSession session;
    MailSession* live = &session;
    PumpFor pump([&] {
        if (*live && server.Received().size() == 8) (*live)->RequestStop();
    });
    const ListingResult result = RunListing(RequestFor(server), session, view);
    EXPECT_EQ(result.end, ListingEnd::kStopped);
    EXPECT_TRUE(ListingFailureText(result).empty());  // a stop has no box
    EXPECT_FALSE(session);
    ASSERT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"CAPA", "USER u", "PASS p", "STAT",
                                                           "LIST", "UIDL", "CAPA", "TOP 1 0"}));
}

// The headers go ahead as soon as the plan is made: a stop asked for
// before the first of their replies is read leaves them all unread, and the
// session is closed without QUIT.
TEST(ListingRun, StopBeforeTheFirstPipelinedHeaderClosesWithoutQuit) {
    ReplyTimeoutFor timeout(3s);
    TempProgramFolder folder;
    ScriptedServer server(
        Concat(Concat(LoginAndTables(), Capa(true)),
               {S::Expect("TOP 1 0"), S::Expect("TOP 2 0"), S::Send(kHeader + kHeader)}));
    RecordingView view;
    view.onProgress = [&](int) { view.stop = true; };
    MailSession session;
    const ListingResult result = RunListing(RequestFor(server), session, view);
    EXPECT_EQ(result.end, ListingEnd::kStopped);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_FALSE(session);
    ASSERT_TRUE(server.WaitForSessionEnd());
    const std::vector<std::string> lines = server.Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TOP 2 0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 0);
}

// Four messages, of which the log knows none: their headers are asked for
// ahead of the replies when the server offers PIPELINING.
TEST(ListingRun, PipelinedHeadersGiveTheSameCommandsAndRows) {
    ReplyTimeoutFor timeout(3s);
    TempProgramFolder folder;
    auto script = [](bool pipelining, std::vector<ScriptedServer::Step> tops) {
        Steps steps = {S::Send("+OK ready\r\n"),
                       S::Expect("CAPA"),
                       S::Send("-ERR not here\r\n"),
                       S::Login("u", "p", "+OK 4 1200\r\n"),
                       S::Expect("LIST"),
                       S::Send("+OK\r\n1 300\r\n2 300\r\n3 300\r\n4 300\r\n.\r\n"),
                       S::Expect("UIDL"),
                       S::Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n")};
        return Concat(Concat(Concat(steps, Capa(pipelining)), tops),
                      {S::Expect("QUIT"), S::Send("+OK\r\n")});
    };
    auto header = [](int n) {
        return S::Send("+OK\r\nSubject: s" + std::to_string(n) + "\r\nFrom: a" + std::to_string(n) +
                       "@example.jp\r\n\r\n.\r\n");
    };
    // The server reads all four commands before it answers the first: only
    // a client that sends ahead gets past the Hold.
    Steps sequentialTops, pipelinedTops;
    for (int n = 1; n <= 4; ++n) {
        sequentialTops.push_back(S::Expect("TOP " + std::to_string(n) + " 0"));
        sequentialTops.push_back(header(n));
    }
    for (int n = 1; n <= 4; ++n)
        pipelinedTops.push_back(S::Expect("TOP " + std::to_string(n) + " 0"));
    for (int n = 1; n <= 4; ++n) pipelinedTops.push_back(header(n));

    std::vector<std::vector<MessageRow>> rows;
    std::vector<std::vector<std::string>> lines;
    for (bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelined" : "sequential");
        ScriptedServer server(script(pipelining, pipelining ? pipelinedTops : sequentialTops));
        RecordingView view;
        MailSession session;
        const ListingResult result = RunListing(RequestFor(server), session, view);
        ASSERT_EQ(result.end, ListingEnd::kListed);
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->InStep());
        MailClose(session);
        ASSERT_TRUE(server.WaitForSessionEnd());
        EXPECT_TRUE(server.Failures().empty());
        rows.push_back(view.rows);
        lines.push_back(server.Received());
    }
    EXPECT_EQ(lines[0], lines[1]);
    ASSERT_EQ(rows[0].size(), 4u);
    ASSERT_EQ(rows[1].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[0][i].caption, rows[1][i].caption);
        EXPECT_EQ(rows[0][i].sender, rows[1][i].sender);
        EXPECT_EQ(rows[0][i].subject, rows[1][i].subject);
        EXPECT_EQ(rows[0][i].size, rows[1][i].size);
    }
    EXPECT_EQ(rows[1][3].subject, "s4");
}

// A TOP answered "-ERR" in the middle of a pipeline: replies to the
// commands sent after it are still on their way, so the session is closed
// without QUIT, whether the next reply has arrived already or not yet.
TEST(ListingRun, PipelinedHeaderRefusedClosesWithoutQuit) {
    ReplyTimeoutFor timeout(3s);
    TempProgramFolder folder;
    for (const std::string& after : {kHeader, std::string()}) {
        SCOPED_TRACE(after.empty() ? "next reply not yet sent" : "next reply already there");
        ScriptedServer server(
            Concat(Concat(LoginAndTables(), Capa(true)),
                   {S::Expect("TOP 1 0"), S::Expect("TOP 2 0"), S::Send("-ERR gone\r\n" + after)}));
        RecordingView view;
        MailSession session;
        const ListingResult result = RunListing(RequestFor(server), session, view);
        EXPECT_EQ(result.end, ListingEnd::kHeaderFailed);
        EXPECT_FALSE(session);
        ASSERT_TRUE(server.WaitForSessionEnd());
        const std::vector<std::string> lines = server.Received();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 0);
    }
}

// Each failure of the login says, below the fixed first line, what
// happened and what the server replied.
TEST(ListingRun, FailedLoginsAreExplainedWithTheServersReply) {
    ReplyTimeoutFor timeout(300ms);
    TempProgramFolder folder;
    const std::string greeting = "+OK ready <1.2@host>\r\n";
    struct Case {
        const char* name;
        bool apop;
        Steps script;
        std::vector<std::string> shown;          // UTF-8 pieces of the box text, in order
        const char* absent = nullptr;            // a piece the box must not hold
        std::string capa = "-ERR not here\r\n";  // CAPA's reply before the login
    } cases[] = {
        {"wrong password",
         false,
         {S::Expect("USER u"), S::Send("+OK\r\n"), S::Expect("PASS p"),
          S::Send("-ERR invalid password\r\n")},
         {"メール数の確認に失敗しました。\n", "ログインが拒否されました",
          "サーバーの応答 ： -ERR invalid password"}},
        {"APOP refused, then plain refused",
         true,
         {S::ReadLine(), S::Send("-ERR no\r\n"), S::Expect("USER u"), S::Send("+OK\r\n"),
          S::Expect("PASS p"), S::Send("-ERR no either\r\n")},
         {"APOP でも通常のログインでも拒否されました", "-ERR no either"}},
        {"[IN-USE]",
         false,
         {S::Expect("USER u"), S::Send("+OK\r\n"), S::Expect("PASS p"),
          S::Send("-ERR [IN-USE] mailbox locked\r\n")},
         {"ほかのプログラムがこのメールボックスを使用中です", "-ERR [IN-USE] mailbox locked"}},
        // The delay comes from the CAPA asked before the login; it is not
        // asked again.
        {"[LOGIN-DELAY], CAPA names the delay",
         false,
         {S::Expect("USER u"), S::Send("+OK\r\n"), S::Expect("PASS p"),
          S::Send("-ERR [LOGIN-DELAY] wait\r\n"), S::Expect("QUIT"), S::Send("+OK\r\n")},
         {"ログインの間隔を制限しています", "15 分に 1 回",
          "サーバーの応答 ： -ERR [LOGIN-DELAY] wait"},
         nullptr,
         "+OK\r\nTOP\r\nLOGIN-DELAY 900 USER\r\n.\r\n"},
        {"[LOGIN-DELAY], CAPA refused",
         false,
         {S::Expect("USER u"), S::Send("+OK\r\n"), S::Expect("PASS p"),
          S::Send("-ERR [LOGIN-DELAY] wait\r\n"), S::Expect("QUIT"), S::Send("+OK\r\n")},
         {"ログインの間隔を制限しています", "サーバーの応答 ： -ERR [LOGIN-DELAY] wait"},
         "CAPA の"},
        {"[SYS/TEMP]",
         false,
         {S::Expect("USER u"), S::Send("-ERR [SYS/TEMP] try later\r\n")},
         {"一時的な障害です"}},
        {"[SYS/PERM]",
         false,
         {S::Expect("USER u"), S::Send("-ERR [SYS/PERM] broken\r\n")},
         {"サーバー側の障害です"}},
        {"[AUTH]",
         false,
         {S::Expect("USER u"), S::Send("+OK\r\n"), S::Expect("PASS p"),
          S::Send("-ERR [AUTH] bad credentials\r\n")},
         {"認証に失敗しました"}},
        {"no answer in time",
         false,
         {S::Expect("USER u"), S::Stall()},
         {"QUIT を送らずに切断しました", "理由 ： サーバーの応答が時間内に終わりませんでした。"}},
        {"the server closes",
         false,
         {S::Expect("USER u"), S::Close()},
         {"理由 ： サーバーが応答の途中で接続を閉じました。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(
            Concat({S::Send(greeting), S::Expect("CAPA"), S::Send(c.capa)}, c.script));
        RecordingView view;
        ListingRequest request = RequestFor(server);
        request.account.apop = c.apop;
        MailSession session;
        const ListingResult result = RunListing(request, session, view);
        EXPECT_EQ(result.end, ListingEnd::kLoginFailed);
        const std::string text = platform::Cp932ToUtf8(ListingFailureText(result));
        std::size_t at = 0;
        for (const std::string& piece : c.shown) {
            std::size_t found = text.find(piece, at);
            EXPECT_NE(found, std::string::npos) << piece << "\n" << text;
            if (found != std::string::npos) at = found + piece.size();
        }
        EXPECT_EQ(text.rfind("メール数の確認に失敗しました。", 0), 0u) << text;
        if (c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    }
    // Nothing listens: the first line, then why.
    ListingRequest nowhere;
    nowhere.account.host = "127.0.0.1";
    nowhere.account.port = 1;
    MailSession session;
    RecordingView view;
    const std::string text =
        platform::Cp932ToUtf8(ListingFailureText(RunListing(nowhere, session, view)));
    EXPECT_EQ(text.rfind("接続に失敗しました。\n", 0), 0u) << text;
    EXPECT_NE(text.find("接続を拒否されました"), std::string::npos) << text;
    EXPECT_NE(text.find("127.0.0.1:1"), std::string::npos) << text;
    // A name that no lookup finds, and no name at all.
    for (const auto& [host, expected] :
         {std::pair<std::string, std::string>{"no-such-host.invalid", "サーバー名が見つかりません"},
          {"", "サーバー名かポート番号が設定されていません"}}) {
        ListingRequest request = nowhere;
        request.account.host = host;
        request.account.port = 110;
        const std::string shown =
            platform::Cp932ToUtf8(ListingFailureText(RunListing(request, session, view)));
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    }
}

// After a listing the server and the host product's log are compared: the
// log knows message 1; its second entry names a message no longer there.
TEST(ListingRun, ComparesTheServerWithTheHostLog) {
    ReplyTimeoutFor timeout(3s);
    TempProgramFolder folder;
    ASSERT_TRUE(platform::CreateDirectory(folder.Path() + "/HOST"));
    // The host product's summary: the date at 12, sender and subject from 33.
    const std::string summary =
        "*" + std::string(11, ' ') + "2016/01/02 12:34:56" + "  " + "a@example.jp, known subject";
    ASSERT_TRUE(platform::SaveLines(folder.Path() + "/HOST/HOST01.LOG",
                                    {summary, "id-one", summary, "id-gone"}));
    ScriptedServer server(Concat(LoginAndTables(), {S::Expect("TOP 2 0"), S::Send(kHeader),
                                                    S::Expect("QUIT"), S::Send("+OK\r\n")}));
    RecordingView view;
    MailSession session;
    const ListingResult result = RunListing(RequestFor(server), session, view);
    ASSERT_EQ(result.end, ListingEnd::kListed);
    MailClose(session);
    EXPECT_EQ(result.knownRows, 1);
    EXPECT_EQ(result.unknownRows, 1);
    EXPECT_EQ(result.logEntriesGone, std::optional<int>(1));
    EXPECT_EQ(platform::Cp932ToUtf8(ComparisonText(result)),
              "サーバー 2 件 / ログで既知 1 件 / 未知 1 件 / サーバーにないログ 1 件");
}

// A server whose CAPA before the login offers PIPELINING gets the login,
// STAT, LIST, UIDL and CAPA in one write: the server below reads all six
// lines before it answers the first, which only a client that sends ahead
// gets past. The commands and their order are those of a sequential
// listing.
TEST(ListingRun, PipelinedLoginSendsTheSameCommandsInOneGroup) {
    ReplyTimeoutFor timeout(3s);
    TempProgramFolder folder;
    const std::string capa = "+OK\r\nTOP\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n";
    Steps grouped = {S::Send("+OK ready\r\n"), S::Expect("CAPA"), S::Send(capa)};
    for (const char* line : {"USER u", "PASS p", "STAT", "LIST", "UIDL", "CAPA"})
        grouped.push_back(S::Expect(line));
    grouped.push_back(
        S::Send("+OK\r\n+OK\r\n+OK 2 600\r\n+OK\r\n1 300\r\n2 300\r\n.\r\n"
                "+OK\r\n1 id-one\r\n2 id-two\r\n.\r\n" +
                capa));
    grouped = Concat(grouped, {S::Expect("TOP 1 0"), S::Expect("TOP 2 0"),
                               S::Send(kHeader + kHeader), S::Expect("QUIT"), S::Send("+OK\r\n")});
    ScriptedServer server(grouped);
    RecordingView view;
    MailSession session;
    const ListingResult result = RunListing(RequestFor(server), session, view);
    ASSERT_EQ(result.end, ListingEnd::kListed) << ListingFailureText(result);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->InStep());
    EXPECT_EQ(result.facts.capabilitiesBeforeLogin.size(), 4u);
    EXPECT_EQ(result.facts.capaReply, "+OK");  // the one sent with the login
    MailClose(session);
    ASSERT_TRUE(server.WaitForSessionEnd());
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[1].subject, "s");
    EXPECT_EQ(server.Received(),
              (std::vector<std::string>{"CAPA", "USER u", "PASS p", "STAT", "LIST", "UIDL", "CAPA",
                                        "TOP 1 0", "TOP 2 0", "QUIT"}));
}

// A refused login in a group: the commands behind it were answered "-ERR"
// (CAPA, which needs no login, with its lines) and committed nothing. Each
// reply is read as its own command's: none is taken for another, so the
// session stays in step, the APOP account's plain login can follow, and a
// line of the dropped CAPA reply that looks like a STAT reply is not taken
// for one.
TEST(ListingRun, RefusedPipelinedLoginReadsEveryReplyAsItsOwn) {
    ReplyTimeoutFor timeout(3s);
    TempProgramFolder folder;
    const std::string capa = "+OK\r\nUSER\r\n+OK 9 900\r\nPIPELINING\r\n.\r\n";
    const std::string refusedRest = "-ERR no\r\n-ERR no\r\n-ERR no\r\n" + capa;
    auto group = [](std::vector<std::string> lines) {
        Steps steps;
        for (const std::string& line : lines) steps.push_back(S::Expect(line));
        return steps;
    };
    const Steps greeting = {S::Send("+OK ready <1.2@host>\r\n"), S::Expect("CAPA"), S::Send(capa)};
    struct Case {
        const char* name;
        bool apop;
        Steps script;
        ListingEnd end;
        std::vector<std::string> received;
    } cases[] = {
        {"wrong password",
         false,
         Concat(Concat(greeting, group({"USER u", "PASS p", "STAT", "LIST", "UIDL", "CAPA"})),
                {S::Send("+OK\r\n-ERR invalid password\r\n" + refusedRest), S::Expect("QUIT"),
                 S::Send("+OK\r\n")}),
         ListingEnd::kLoginFailed,
         {"CAPA", "USER u", "PASS p", "STAT", "LIST", "UIDL", "CAPA", "QUIT"}},
        // Behind APOP only STAT goes ahead: a server that drops a client
        // after a few refused commands still takes the plain login.
        {"APOP refused, then plain",
         true,
         Concat(Concat(Concat(greeting, {S::ReadLine(), S::Expect("STAT")}),
                       {S::Send("-ERR no apop\r\n-ERR no\r\n")}),
                Concat(group({"USER u", "PASS p", "STAT", "LIST", "UIDL", "CAPA"}),
                       {S::Send("+OK\r\n+OK\r\n+OK 1 300\r\n+OK\r\n1 300\r\n.\r\n"
                                "+OK\r\n1 id-one\r\n.\r\n" +
                                capa),
                        S::Expect("TOP 1 0"), S::Send(kHeader), S::Expect("QUIT"),
                        S::Send("+OK\r\n")})),
         ListingEnd::kListed,
         {}},
        // APOP accepted: the tables and CAPA go ahead once STAT is answered.
        {"APOP accepted",
         true,
         Concat(
             Concat(greeting, {S::ReadLine(), S::Expect("STAT"), S::Send("+OK\r\n+OK 1 300\r\n")}),
             Concat(
                 group({"LIST", "UIDL", "CAPA"}),
                 {S::Send("+OK\r\n1 300\r\n.\r\n+OK\r\n1 id-one\r\n.\r\n" + capa),
                  S::Expect("TOP 1 0"), S::Send(kHeader), S::Expect("QUIT"), S::Send("+OK\r\n")})),
         ListingEnd::kListed,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        RecordingView view;
        ListingRequest request = RequestFor(server);
        request.account.apop = c.apop;
        MailSession session;
        const ListingResult result = RunListing(request, session, view);
        EXPECT_EQ(result.end, c.end);
        if (session) {
            EXPECT_TRUE(session->InStep());
            EXPECT_EQ(result.count, 1);  // not the 9 of the dropped CAPA's line
            ASSERT_EQ(view.rows.size(), 1u);
            MailClose(session);
        } else {
            const std::string text = platform::Cp932ToUtf8(ListingFailureText(result));
            EXPECT_NE(text.find("サーバーの応答 ： -ERR invalid password"), std::string::npos)
                << text;
            EXPECT_EQ(text.find("QUIT を送らずに"), std::string::npos) << text;
        }
        ASSERT_TRUE(server.WaitForSessionEnd());
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        if (!c.received.empty()) {
            EXPECT_EQ(server.Received(), c.received);
        }
    }
}

// Connected in the clear to a server that offers STLS before the login:
// one warning, in the status bar's place and in the protocol log; the
// listing goes on. Over a server that does not offer it, none.
TEST(ListingRun, ClearConnectionToAnStlsServerWarnsOnce) {
    ReplyTimeoutFor timeout(3s);
    TempProgramFolder folder;
    for (bool stls : {true, false}) {
        SCOPED_TRACE(stls ? "STLS offered" : "STLS not offered");
        Steps script = LoginAndTables();
        script[2] = S::Send(stls ? "+OK\r\nSTLS\r\nUSER\r\n.\r\n" : "+OK\r\nUSER\r\n.\r\n");
        script = Concat(Concat(script, Capa(false)), {S::Expect("TOP 1 0"), S::Send(kHeader),
                                                      S::Expect("TOP 2 0"), S::Send(kHeader)});
        ScriptedServer server(script);
        class WarnedView : public RecordingView {
          public:
            void Warn(const std::string& text) override { warnings.push_back(text); }
            std::vector<std::string> warnings;
        } view;
        ListingRequest request = RequestFor(server);
        request.protocolLog = std::make_shared<pop3::ProtocolLog>();
        MailSession session;
        const ListingResult result = RunListing(request, session, view);
        ASSERT_EQ(result.end, ListingEnd::kListed);
        MailClose(session);
        EXPECT_EQ(result.stlsOfferedInClear, stls);
        ASSERT_EQ(view.warnings.size(), stls ? 1u : 0u);
        int logged = 0;
        for (const pop3::LogEntry& entry : request.protocolLog->EntriesAfter(0))
            if (entry.kind == pop3::LogEntry::Kind::kNote && entry.text == StlsOfferedWarning())
                ++logged;
        EXPECT_EQ(logged, stls ? 1 : 0);
        if (stls) {
            EXPECT_NE(platform::Cp932ToUtf8(view.warnings[0]).find("STLS"), std::string::npos);
        }
        // The server information shows what was offered before the login.
        const std::string info = platform::Cp932ToUtf8(ServerInfoText(result.facts, {}, "", false));
        EXPECT_NE(info.find("CAPA (ログイン前) ： +OK"), std::string::npos) << info;
        EXPECT_EQ(info.find("    STLS ： ") != std::string::npos, stls) << info;
    }
}

// 待ち時間を省く leaves out the pauses and nothing else: a healthy listing
// and a 受信→削除→切断 of every row, pipelined login included, send the same
// commands in the same order with the option on and off, and give the same
// rows and the same saved bytes.
TEST(ListingRun, NoPausesChangesNoCommandOfAListingAndBatch) {
    ReplyTimeoutFor timeout(5s);
    using testing_support::Pop3Mailbox;
    std::vector<testing_support::MailboxMessage> messages;
    for (int i = 1; i <= 3; ++i)
        messages.push_back(Pop3Mailbox::Message("id-" + std::to_string(i), "a@example.jp",
                                                "s" + std::to_string(i),
                                                "Mon, 1 Jan 2024 00:00:00 +0000",
                                                i == 2 ? 20000 : 3));  // one past the tiers

    std::vector<std::vector<std::string>> commands;
    std::vector<std::vector<std::string>> subjects;
    std::vector<std::vector<std::string>> saved;
    for (const bool noPauses : {false, true}) {
        SCOPED_TRACE(noPauses ? "pauses left out" : "pauses");
        TempProgramFolder folder;
        platform::CreateDirectory(folder.Path() + "/SAVE");  // where the fetch writes
        Pop3Mailbox::Options options;
        options.capabilities = {"TOP", "UIDL", "USER", "PIPELINING"};
        Pop3Mailbox mailbox(messages, options);
        ListingRequest request;
        request.account.host = "127.0.0.1";
        request.account.port = mailbox.Port();
        request.account.user = options.user;
        request.account.password = options.password;
        request.noPauses = noPauses;
        testing_support::RowsView view;
        view.noPauses = noPauses;
        MailSession session;
        const ListingResult listed = RunListing(request, session, view);
        ASSERT_EQ(listed.end, ListingEnd::kListed) << ListingFailureText(listed);
        const retrieval::BatchMode mode =
            retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)"));
        const retrieval::BatchReport report = retrieval::RunBatch(
            mode, 3, session, view, {TempFilePath(), folder.Path() + "/SAVE/", ""});
        EXPECT_EQ(report.received, 3);
        EXPECT_EQ(report.deleted, 3);
        // The mailbox carries out the deletions once the session has ended,
        // which may be just after its "+OK" to QUIT reached us.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!mailbox.RemainingUids().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(mailbox.RemainingUids().empty());
        commands.push_back(mailbox.Received());
        std::vector<std::string> shown;
        for (const MessageRow& row : view.rows) shown.push_back(row.subject);
        subjects.push_back(shown);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path() + "/SAVE")) {
            std::string bytes;
            ASSERT_TRUE(platform::ReadFileBytes(entry.path().string(), bytes));
            files.push_back(bytes);
        }
        std::sort(files.begin(), files.end());
        saved.push_back(files);
    }
    EXPECT_EQ(commands[0], commands[1]);
    EXPECT_EQ(subjects[0], subjects[1]);
    EXPECT_EQ(saved[0], saved[1]);
    ASSERT_EQ(saved[0].size(), 3u);
    EXPECT_EQ(std::count(commands[0].begin(), commands[0].end(), "QUIT"), 1);
}
