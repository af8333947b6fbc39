// The protocol log: what it records of a session, both from bytes fed to the
// recorder directly (any split) and from a real session through the
// connection's primitives against a scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Socket.h"
#include "pop3/MailLibrary.h"
#include "pop3/ProtocolLog.h"
#include "session/ListingRun.h"
#include "session/ServerInfo.h"
#include "support/ScriptedServer.h"

using pop3::LogEntry;
using pop3::ProtocolLog;
using pop3::ProtocolRecorder;
using testing_support::ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

// An entry as the tests compare it: direction, text and, for a body, counts.
std::string Shown(const LogEntry& entry) {
    // A body shows its first line plus its counts, with ", cut" when the reply ended before its
    // terminator; note text is converted from CP932 so that expectations can be written as UTF-8
    // literals.
    switch (entry.kind) {
        case LogEntry::Kind::kSent:
            return "C: " + entry.text;
        case LogEntry::Kind::kReceived:
            return "S: " + entry.text;
        case LogEntry::Kind::kBody:
            return "B: " + entry.text + " [" + std::to_string(entry.lines) + " lines, " +
                   std::to_string(entry.bytes) + " bytes" + (entry.unfinished ? ", cut" : "") + "]";
        case LogEntry::Kind::kNote:
            return "N: " + platform::Cp932ToUtf8(entry.text);
    }
    // Reached only for a kind value outside the four enumerators.
    return {};
}

std::vector<std::string> Transcript(const ProtocolLog& log) {
    std::vector<std::string> out;
    // Sequence numbers start at 1, so EntriesAfter(0) returns every entry still kept.
    for (const LogEntry& entry : log.EntriesAfter(0)) out.push_back(Shown(entry));
    return out;
}

// Feeds `bytes` to the recorder in pieces of `chunk` bytes (0: at once).
void Feed(ProtocolRecorder& recorder, bool sent, const std::string& bytes, std::size_t chunk) {
    // A chunk of 0 means the whole string in one piece; substr clamps the last piece, so 11 bytes
    // in pieces of 3 go as 3, 3, 3 and 2. Empty input feeds nothing.
    if (chunk == 0) chunk = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::string_view piece = std::string_view(bytes).substr(at, chunk);
        sent ? recorder.Sent(piece) : recorder.Received(piece);
    }
}

}  // namespace

// A login, a listing and a header, fed whole, byte by byte and in odd
// pieces: the transcript is the same, the password never in it, each body
// one entry.
TEST(ProtocolRecorder, TranscriptIsTheSameHoweverTheBytesAreSplit) {
    // Each pair is a direction, true for the client's side, and the bytes as they travel,
    // dot-stuffing included.
    const std::vector<std::pair<bool, std::string>> exchange = {
        {false, "+OK ready\r\n"},
        {true, "USER taro\r\n"},
        {false, "+OK\r\n"},
        {true, "PASS tanstaaf\r\n"},
        {false, "+OK logged in\r\n"},
        {true, "LIST\r\n"},
        {false, "+OK 2 messages\r\n1 120\r\n2 3400\r\n.\r\n"},
        {true, "TOP 2 0\r\n"},
        {false, "+OK\r\nFrom: a@example.test\r\n..dotted\r\n.x\r\n\r\n.\r\n"},
        {true, "LIST 1\r\n"},
        {false, "+OK 1 120\r\n"},
        {true, "QUIT\r\n"},
        {false, "+OK bye\r\n"},
    };
    const std::vector<std::string> expected = {
        "S: +OK ready",
        "C: USER taro",
        "S: +OK",
        "C: PASS ********",
        "S: +OK logged in",
        "C: LIST",
        "S: +OK 2 messages",
        "B: 1 120 [2 lines, 15 bytes]",
        "C: TOP 2 0",
        "S: +OK",
        // The dot-stuffed line and the line starting with "." are body lines.
        "B: From: a@example.test [4 lines, 38 bytes]",
        "C: LIST 1",
        "S: +OK 1 120",
        "C: QUIT",
        "S: +OK bye",
    };
    // Pieces of 1, 2, 3 and 7 bytes split CRLFs, command words and the terminating dot line at
    // different places; 0 feeds each message whole.
    for (std::size_t chunk : {0u, 1u, 2u, 3u, 7u}) {
        auto log = std::make_shared<ProtocolLog>();
        {
            // The recorder's scope ends before the transcript is read, so anything it records as
            // it goes away is included.
            ProtocolRecorder recorder(log);
            for (const auto& [sent, bytes] : exchange) Feed(recorder, sent, bytes, chunk);
        }
        EXPECT_EQ(Transcript(*log), expected) << "pieces of " << chunk;
        // The password appears in no entry's text, not only the PASS line.
        for (const LogEntry& entry : log->EntriesAfter(0))
            EXPECT_EQ(entry.text.find("tanstaaf"), std::string::npos);
    }
}

TEST(ProtocolRecorder, MasksThePasswordAndTheApopDigestButNothingElse) {
    // Masking goes by command word in any case: for PASS everything after the word is replaced,
    // blanks included and even when nothing follows; for APOP only the digest after the user name.
    // PASSWORD is another word and stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PASS tanstaaf", "PASS ********"},
        {"pass with blanks inside", "pass ********"},
        {"PASS", "PASS ********"},
        {"APOP mrose c4c9334bac560ecc979e58001b3e22fb", "APOP mrose ********"},
        {"apop mrose c4c9334bac560ecc979e58001b3e22fb", "apop mrose ********"},
        {"USER mrose", "USER mrose"},
        {"PASSWORD x", "PASSWORD x"},
        {"TOP 1 0", "TOP 1 0"},
    };
    for (const auto& [command, shown] : cases)
        EXPECT_EQ(ProtocolRecorder::Masked(command), shown) << command;
}

// Three TOP commands sent ahead of their replies; the second is refused.
// Each reply's lines go to the command they answer, in order, and an
// "-ERR" to a TOP opens no body.
TEST(ProtocolRecorder, PipelinedRepliesAreAttributedToTheirCommandsInOrder) {
    auto log = std::make_shared<ProtocolLog>();
    ProtocolRecorder recorder(log);
    recorder.Received("+OK hi\r\n");
    // All five commands leave in one piece; each becomes its own entry before any reply arrives.
    recorder.Sent("TOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nUIDL\r\nCAPA\r\n");
    // Fed 5 bytes at a time, the replies answer TOP 1, TOP 2, TOP 3, UIDL and CAPA in turn; only
    // the +OK replies open a body, and the last +OK arrives after every command has its answer.
    Feed(recorder, false,
         "+OK\r\nSubject: one\r\n.\r\n"
         "-ERR no such message\r\n"
         "+OK\r\nSubject: three\r\nFrom: c\r\n.\r\n"
         "-ERR not now\r\n"
         "+OK\r\nTOP\r\nPIPELINING\r\n.\r\n"
         "+OK stray\r\n",
         5);
    // Body sizes: "Subject: one\r\n" 14; "Subject: three\r\n" 16 + "From: c\r\n" 9 = 25; CAPA's
    // "TOP\r\n" 5 + "PIPELINING\r\n" 12 = 17.
    EXPECT_EQ(Transcript(*log), (std::vector<std::string>{
                                    "S: +OK hi",
                                    "C: TOP 1 0",
                                    "C: TOP 2 0",
                                    "C: TOP 3 0",
                                    "C: UIDL",
                                    "C: CAPA",
                                    "S: +OK",
                                    "B: Subject: one [1 lines, 14 bytes]",
                                    "S: -ERR no such message",
                                    "S: +OK",
                                    "B: Subject: three [2 lines, 25 bytes]",
                                    "S: -ERR not now",
                                    "S: +OK",
                                    "B: TOP [2 lines, 17 bytes]",
                                    // Nothing asked for it: a line of its own.
                                    "S: +OK stray",
                                }));
}

TEST(ProtocolRecorder, AnEmptyBodyAndABodyCutShortAreRecordedAsSuch) {
    auto log = std::make_shared<ProtocolLog>();
    {
        ProtocolRecorder recorder(log);
        recorder.Received("+OK\r\n");
        recorder.Sent("LIST\r\n");
        // A multi-line reply with nothing before its terminator gives a body entry with empty text
        // and zero counts.
        recorder.Received("+OK 0 messages\r\n.\r\n");
        recorder.Sent("RETR 1\r\n");
        // The reply stops inside a line: only the complete "Received: x\r\n" (13 bytes) is
        // counted, the partial "Subj" is not, and the body is recorded as cut.
        recorder.Received("+OK\r\nReceived: x\r\nSubj");
        // The connection goes away in the middle of the body.
    }
    EXPECT_EQ(Transcript(*log), (std::vector<std::string>{
                                    "S: +OK",
                                    "C: LIST",
                                    "S: +OK 0 messages",
                                    "B:  [0 lines, 0 bytes]",
                                    "C: RETR 1",
                                    "S: +OK",
                                    "B: Received: x [1 lines, 13 bytes, cut]",
                                }));
}

TEST(ProtocolRecorder, AnOverlongLineIsCutAndTheNextLineIsIntact) {
    auto log = std::make_shared<ProtocolLog>();
    ProtocolRecorder recorder(log);
    // A 5004-byte status line and then a normal one, in a single piece.
    recorder.Received("+OK " + std::string(5000, 'x') + "\r\n-ERR next\r\n");
    const std::vector<LogEntry> entries = log->EntriesAfter(0);
    ASSERT_EQ(entries.size(), 2u);
    // The text keeps its first kMaxTextBytes bytes, "+OK " and kMaxTextBytes - 4 x's, with a CP932
    // ellipsis after them; the rest of the long line is dropped and the next line starts clean.
    EXPECT_EQ(entries[0].text,
              "+OK " + std::string(ProtocolLog::kMaxTextBytes - 4, 'x') + platform::Cp932("…"));
    EXPECT_EQ(entries[1].text, "-ERR next");
}

TEST(ProtocolLog, KeepsOnlyTheLastEntriesAndHandsOutWhatIsNew) {
    // A ring of 5: after 12 entries only sequences 8 to 12 remain, while LastSequence still counts
    // all 12.
    ProtocolLog log(5);
    for (int i = 1; i <= 12; ++i) log.Add(LogEntry::Kind::kNote, std::to_string(i));
    EXPECT_EQ(log.LastSequence(), 12u);
    std::vector<std::string> texts;
    for (const LogEntry& entry : log.EntriesAfter(0)) texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"8", "9", "10", "11", "12"}));
    texts.clear();
    // Only entries whose sequence is above 10.
    for (const LogEntry& entry : log.EntriesAfter(10)) texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"11", "12"}));
    EXPECT_TRUE(log.EntriesAfter(12).empty());
    EXPECT_EQ(ProtocolLog().Capacity(), 10000u);

    // The default ring under a long session: bounded.
    ProtocolLog big;
    // 25000 entries in a ring of 10000 keep sequences 25000 - 10000 + 1 = 15001 through 25000.
    for (int i = 0; i < 25000; ++i) big.Add(LogEntry::Kind::kSent, "NOOP");
    const std::vector<LogEntry> kept = big.EntriesAfter(0);
    ASSERT_EQ(kept.size(), 10000u);
    EXPECT_EQ(kept.front().sequence, 15001u);
    EXPECT_EQ(kept.back().sequence, 25000u);
}

TEST(ProtocolLog, FormatsABodyAsItsFirstLineAndItsCounts) {
    LogEntry body;
    body.kind = LogEntry::Kind::kBody;
    body.text = "1 120";
    body.lines = 1234;
    body.bytes = 56789;
    // Converted from CP932 so that the arrow, the ellipsis and the Japanese unit words compare as
    // UTF-8.
    const std::string line = platform::Cp932ToUtf8(ProtocolLog::FormatEntry(body));
    // "yyyy/mm/dd hh:nn:ss.zzz" first: the date too, since a saved log is
    // read on another day.
    ASSERT_GE(line.size(), 23u);
    // Bytes 0 to 18 hold the date and time to the second, byte 19 the dot and 20 to 22 the
    // milliseconds; the entry's text starts at 23.
    std::time_t when = 0;
    EXPECT_TRUE(platform::ParseLocalDateTimeText(line.substr(0, 19), when)) << line;
    EXPECT_EQ(line[19], '.');
    // A received body: the arrow, its first line, then its line and byte counts grouped in
    // thousands.
    EXPECT_EQ(line.substr(23), " ← 1 120  … 1,234 行, 56,789 バイト");
    // The time of the entry, not of the formatting.
    body.time = std::chrono::system_clock::from_time_t(when) + std::chrono::milliseconds(7);
    const std::string again = platform::Cp932ToUtf8(ProtocolLog::FormatEntry(body));
    // The milliseconds are zero-padded to three digits, so 7 ms after the parsed second gives
    // ".007".
    EXPECT_EQ(again.substr(0, 23), line.substr(0, 19) + ".007");
    LogEntry sent;
    sent.kind = LogEntry::Kind::kSent;
    sent.text = "STAT";
    // A sent entry takes the other arrow.
    EXPECT_EQ(platform::Cp932ToUtf8(ProtocolLog::FormatEntry(sent)).substr(23), " → STAT");
    EXPECT_EQ(ProtocolLog::GroupedNumber(0), "0");
    EXPECT_EQ(ProtocolLog::GroupedNumber(999), "999");
    EXPECT_EQ(ProtocolLog::GroupedNumber(1000), "1,000");
    // Commas every three digits from the right; numbers under 1000 get none.
    EXPECT_EQ(ProtocolLog::GroupedNumber(1234567), "1,234,567");
}

namespace {

class ProtocolLogSession : public ::testing::Test {
  protected:
    // A 3-second reply timeout makes a stalled script fail quickly; TearDown sets 60 seconds for
    // the tests that follow.
    void SetUp() override { platform::SetReplyTimeout(3000ms); }
    void TearDown() override { platform::SetReplyTimeout(60000ms); }
};

}  // namespace

// Through the connection's primitives: the login with APOP, then with the
// plain password, a pipelined header listing and the close.
TEST_F(ProtocolLogSession, RecordsTheRealSessionFromTheGreetingWithSecretsMasked) {
    // The greeting carries a <...> timestamp and the client answers it with APOP. SendSplit
    // delivers the STAT reply one byte at a time and the two TOP replies in 3-byte pieces, so
    // lines have to be rebuilt across reads.
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n"),
        ScriptedServer::Expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb"),
        ScriptedServer::Send("+OK maildrop has 2 messages\r\n"),
        ScriptedServer::Expect("STAT"),
        ScriptedServer::SendSplit("+OK 2 320\r\n", 1),
        ScriptedServer::Expect("CAPA"),
        ScriptedServer::Send("+OK\r\nTOP\r\nPIPELINING\r\n.\r\n"),
        ScriptedServer::Expect("TOP 1 0"),
        ScriptedServer::Expect("TOP 2 0"),
        ScriptedServer::SendSplit("+OK\r\nSubject: one\r\n\r\n.\r\n+OK\r\nSubject: two\r\n.\r\n",
                                  3),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK bye\r\n"),
    });
    auto log = std::make_shared<ProtocolLog>();
    OpenFailure why = OpenFailure::kNone;
    MailSession session = MailOpen("127.0.0.1", server.Port(), why, log);
    ASSERT_TRUE(session);
    // The 2 matches the message count in the scripted STAT reply.
    EXPECT_EQ(MailLogin(session, "mrose", "tanstaaf", 1), 2);
    EXPECT_TRUE(MailCanPipeline(session));
    {
        // Both TOP commands reach the server before any reply, as the script expects; the
        // pipeline's scope ends before the close.
        HeaderPipeline pipeline(session, {1, 2});
        MailHeader header;
        EXPECT_EQ(pipeline.Take(1, header, 4096), 0);
        EXPECT_EQ(pipeline.Take(2, header, 4096), 0);
    }
    EXPECT_EQ(MailClose(session), CloseResult::kQuitAnswered);
    EXPECT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});
    EXPECT_EQ(Transcript(*log), (std::vector<std::string>{
                                    "S: +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
                                    "C: APOP mrose ********",
                                    "S: +OK maildrop has 2 messages",
                                    "C: STAT",
                                    "S: +OK 2 320",
                                    "C: CAPA",
                                    "S: +OK",
                                    "B: TOP [2 lines, 17 bytes]",
                                    "C: TOP 1 0",
                                    "C: TOP 2 0",
                                    "S: +OK",
                                    "B: Subject: one [2 lines, 16 bytes]",
                                    "S: +OK",
                                    "B: Subject: two [1 lines, 14 bytes]",
                                    "C: QUIT",
                                    "S: +OK bye",
                                    "N: 接続を閉じました。",
                                }));
    // The APOP digest is masked in every entry, not only the APOP line.
    for (const LogEntry& entry : log->EntriesAfter(0))
        EXPECT_EQ(entry.text.find("c4c9334bac560ecc979e58001b3e22fb"), std::string::npos);
    // What the server said of itself stays with the session.
    EXPECT_EQ(session->Words().greeting, "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(session->Words().statReply, "+OK 2 320");
    EXPECT_EQ(session->Words().capaReply, "+OK");
    EXPECT_EQ(session->Words().capabilities, (std::vector<std::string>{"TOP", "PIPELINING"}));
}

// A failed connect, and a login refused in the middle of the listing's
// sequence: the log says what was tried and why it ended.
TEST_F(ProtocolLogSession, RecordsAFailedConnectAndARefusedLogin) {
    // A view that draws nothing and never asks to stop, so RunListing runs to its own end.
    class NoView : public ListingView {
      public:
        void ShowProgress(int, int) override {}
        bool StopRequested() const override { return false; }
        void TablesFetched(int) override {}
        void AddRow(MessageRow) override {}
    } view;
    auto log = std::make_shared<ProtocolLog>();
    ListingRequest request;
    request.protocolLog = log;
    request.account.host = "";
    request.account.port = 110;
    MailSession session;
    // With an empty host the listing ends at the connect, and the log holds just two notes: the
    // attempt, with nothing before ":110", and the reason.
    EXPECT_EQ(RunListing(request, session, view).end, ListingEnd::kConnectFailed);
    ASSERT_EQ(Transcript(*log).size(), 2u);
    EXPECT_EQ(Transcript(*log)[0], "N: 接続 ： :110");
    EXPECT_EQ(Transcript(*log)[1],
              "N: 接続に失敗しました ： サーバー名かポート番号が設定されていません。");

    // No timestamp in the greeting and CAPA refused, so the login goes by USER and PASS; after the
    // refused PASS the client still sends QUIT.
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("CAPA"),
        ScriptedServer::Send("-ERR unknown\r\n"),
        ScriptedServer::Expect("USER taro"),
        ScriptedServer::Send("+OK\r\n"),
        ScriptedServer::Expect("PASS wrong-one"),
        ScriptedServer::Send("-ERR [AUTH] invalid login\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    // A fresh log, so this transcript holds only the second attempt.
    auto second = std::make_shared<ProtocolLog>();
    request.protocolLog = second;
    request.account.host = "127.0.0.1";
    request.account.port = server.Port();
    request.account.user = "taro";
    request.account.password = "wrong-one";
    const ListingResult result = RunListing(request, session, view);
    EXPECT_EQ(result.end, ListingEnd::kLoginFailed);
    EXPECT_TRUE(server.WaitForSessionEnd());
    const std::string port = std::to_string(server.Port());
    EXPECT_EQ(Transcript(*second), (std::vector<std::string>{
                                       "N: 接続 ： 127.0.0.1:" + port,
                                       "S: +OK ready",
                                       "C: CAPA",
                                       "S: -ERR unknown",
                                       "C: USER taro",
                                       "S: +OK",
                                       "C: PASS ********",
                                       "S: -ERR [AUTH] invalid login",
                                       "C: QUIT",
                                       "S: +OK",
                                       "N: 接続を閉じました。",
                                   }));
    EXPECT_EQ(result.facts.greeting, "+OK ready");
    // value_or(-1) turns a missing timing into a failed check; connect and login were timed, while
    // the listing never started and has no time.
    EXPECT_GE(result.timings.connectMs.value_or(-1), 0);
    EXPECT_GE(result.timings.loginMs.value_or(-1), 0);
    EXPECT_FALSE(result.timings.listingMs);
}

TEST(ServerInfo, ListsWhatCapaOffersAndWhatItLacks) {
    ServerFacts facts;
    facts.server = "127.0.0.1:110";
    facts.greeting = "+OK ready <1.2@host>";
    facts.statReply = "+OK 1234 5678901";
    facts.capaReply = "+OK Capability list follows";
    facts.capabilities = {"TOP",
                          "UIDL",
                          "SASL PLAIN LOGIN",
                          "PIPELINING",
                          "LOGIN-DELAY 900",
                          "EXPIRE NEVER",
                          "IMPLEMENTATION Test-Server 1.0",
                          "X-ODD"};
    SessionTimings timings;
    timings.connectMs = 12;
    timings.loginMs = 3456;
    // The fourth argument true shows the server as connected.
    const std::string text = platform::Cp932ToUtf8(ServerInfoText(facts, timings, "", true));
    // Each fragment appears somewhere: the greeting's <...> makes APOP usable, USER and STLS are
    // reported as not offered because CAPA lacked them, STAT's counts and the timings are grouped
    // in thousands, and the missing listing time shows as a dash.
    for (const char* line : {
             "サーバー ： 127.0.0.1:110 (接続中)\n",
             "挨拶 ： +OK ready <1.2@host>\n",
             "APOP ： 使えます",
             "CAPA (ログイン後) ： +OK Capability list follows\n",
             "    TOP ： ヘッダーだけを取得できます",
             "    UIDL ： メールごとの固有 ID",
             "    SASL PLAIN LOGIN ： SASL による認証ができます。方式 ： PLAIN LOGIN\n",
             "    PIPELINING ： 応答を待たずに",
             "    LOGIN-DELAY 900 ： ログインの間隔は 900 秒以上",
             "    EXPIRE NEVER ： サーバーはメールを自動では削除しません。\n",
             "    IMPLEMENTATION Test-Server 1.0 ： サーバーの実装 ： Test-Server 1.0\n",
             "    X-ODD\n",
             "    提供していないもの ： USER, STLS\n",
             "STAT ： +OK 1234 5678901 (1,234 通, 5,678,901 バイト)\n",
             "所要時間 ： 接続 12 ms / ログイン 3,456 ms / 一覧 ―\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;

    ServerFacts plain;
    plain.server = "h:1";
    plain.greeting = "+OK no stamp";
    plain.capaReply = "-ERR unknown command";
    // Disconnected, no stamp in the greeting and CAPA refused: the text says each of these, and
    // the third argument appears on a line of its own.
    const std::string refused =
        platform::Cp932ToUtf8(ServerInfoText(plain, SessionTimings{}, "x", false));
    EXPECT_NE(refused.find("(切断済み"), std::string::npos) << refused;
    EXPECT_NE(refused.find("APOP ： 使えません"), std::string::npos) << refused;
    EXPECT_NE(refused.find("CAPA ： -ERR unknown command (CAPA に対応していません)"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("サーバーとログ ： x\n"), std::string::npos) << refused;
}

// The viewer's whole message: kept up to its cap, the rest read to the
// reply's end, so that the session stays in step for the next command.
TEST_F(ProtocolLogSession, AWholeMessageOverTheCapIsCutAndTheSessionStaysInStep) {
    std::string body;
    // 200 numbered lines take the message far past the 200-byte cap used below.
    for (int i = 0; i < 200; ++i) body += "line " + std::to_string(i) + "\r\n";
    // The RETR 3 reply comes in 97-byte pieces and the script then expects RETR 4, NOOP and QUIT
    // in order, so the big reply has to be read to its end before the next exchange lines up.
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("RETR 3"),
        ScriptedServer::SendSplit("+OK\r\nSubject: big\r\n\r\n..dotted\r\n" + body + ".\r\n", 97),
        ScriptedServer::Expect("RETR 4"),
        ScriptedServer::Send("-ERR no such message\r\n"),
        ScriptedServer::Expect("NOOP"),
        ScriptedServer::Send("+OK\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    OpenFailure why = OpenFailure::kNone;
    // No protocol log for this session.
    MailSession session = MailOpen("127.0.0.1", server.Port(), why, nullptr);
    ASSERT_TRUE(session);
    std::string message;
    bool cut = false;
    EXPECT_EQ(MailGetMessage(session, 3, 4000, 200, message, cut), 0);
    EXPECT_TRUE(cut);
    // The kept text starts after the status line, and the stuffed "..dotted" comes out as
    // ".dotted".
    EXPECT_EQ(message.rfind("Subject: big\r\n\r\n.dotted\r\nline 0\r\n", 0), 0u) << message;
    EXPECT_LE(message.size(), 200u);
    EXPECT_TRUE(session->InStep());
    // A refused RETR returns -2 and leaves the message empty.
    EXPECT_EQ(MailGetMessage(session, 4, 0, 200, message, cut), -2);
    EXPECT_TRUE(message.empty());
    // Message number 0 returns -3; the script has no step for it and the failures list stays
    // empty, so nothing reached the server.
    EXPECT_EQ(MailGetMessage(session, 0, 0, 200, message, cut), -3);
    // Still in step: the close proves it with the NOOP a deletion would need.
    session->CountDeleteMarked();
    EXPECT_EQ(MailClose(session), CloseResult::kQuitAnswered);
    EXPECT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});
}
