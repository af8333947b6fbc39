// The batch command against a scripted POP3 peer, without a window: under
// every fault in the table, no DELE reaches the server for a message whose
// whole text is not in SAVE/, and nothing (QUIT least of all) follows a
// moment when the session was out of step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "retrieval/BatchRun.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"
#include "workers/Workers.h"

using testing_support::ClientConnection;
using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using testing_support::TempProgramFolder;
using S = ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

const char kDate[] = "2016/01/02 12:34:56";

std::string Body(int number) {
    return "Subject: " + std::to_string(number) + "\r\n\r\nline\r\n..dotted\r\n.\r\n";
}

Steps Retr(int number, const std::string& body) {
    return {S::Expect("RETR " + std::to_string(number)), S::Send("+OK\r\n" + body)};
}
Steps Dele(int number) {
    return {S::Expect("DELE " + std::to_string(number)), S::Send("+OK marked\r\n")};
}
Steps QuitAfterDeletes() {
    return {S::Expect("NOOP"), S::Send("+OK\r\n"), S::Expect("QUIT"), S::Send("+OK bye\r\n")};
}
Steps Join(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The rows of a list, as the window would hold them.
class FakeView : public retrieval::BatchView {
  public:
    explicit FakeView(int count, const std::string& size = "1") {
        for (int i = 1; i <= count; ++i) {
            MessageRow row;
            row.caption = std::to_string(i);
            row.date = kDate;
            row.size = size;
            row.checked = true;
            rows.push_back(row);
        }
    }
    int RowCount() const override { return static_cast<int>(rows.size()); }
    MessageRow Row(int index) const override { return rows.at(static_cast<std::size_t>(index)); }
    void SetDate(int index, const std::string& date) override {
        rows.at(static_cast<std::size_t>(index)).date = date;
    }
    void SetChecked(int index, bool checked) override {
        rows.at(static_cast<std::size_t>(index)).checked = checked;
    }
    void ShowProgress(int, const std::string&) override {
        if (onProgress) onProgress();
    }
    bool UseTop() const override { return false; }
    bool EmergencyCopy() const override { return emergency; }
    bool StopRequested() const override { return stop; }

    std::vector<MessageRow> rows;
    std::function<void()> onProgress;
    bool stop = false;
    bool emergency = false;
};

class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(folder_.Path() + "/SAVE");
        folders_ = {TempFilePath(), folder_.Path() + "/SAVE/", ""};
    }
    void TearDown() override { platform::ClearWriteFailureForTesting(); }

    retrieval::BatchReport Run(const char* captionUtf8, ScriptedServer& server, FakeView& view,
                               MailSession& session) {
        const retrieval::BatchMode mode = retrieval::ModeFromCaption(platform::Cp932(captionUtf8));
        int total = 0;
        for (const MessageRow& row : view.rows) total += row.checked ? 1 : 0;
        retrieval::BatchReport report = retrieval::RunBatch(mode, total, session, view, folders_);
        server.Release();  // a server held back may go on now
        EXPECT_TRUE(session || server.WaitForSessionEnd());
        return report;
    }

    std::vector<std::string> Saved() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_.Path() + "/SAVE"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ReplyTimeoutFor timeout_{300ms};
    TempProgramFolder folder_;
    retrieval::BatchFolders folders_;
};

// Deletes only what was received whole, and only DELEs of such messages.
void ExpectNoUnsafeDelete(const std::vector<std::string>& lines,
                          const std::vector<int>& deletable) {
    for (const std::string& line : lines) {
        if (line.rfind("DELE ", 0) != 0) continue;
        const int number = std::stoi(line.substr(5));
        EXPECT_NE(std::find(deletable.begin(), deletable.end(), number), deletable.end()) << line;
    }
}

}  // namespace

TEST_F(BatchRun, FaultsNeverDeleteWhatWasNotSavedWholeNorQuitOutOfStep) {
    const std::string body2 = Body(2);
    struct Case {
        const char* name;
        Steps script;                    // what the server does for rows 1 and 2 (size "1" each)
        std::vector<std::string> lines;  // every command the batch sent
        bool outOfStep;
        int received;
        int deleted;
        bool row1Ticked;
        bool row2Ticked;
    } cases[] = {
        {"healthy: both received and deleted, one NOOP before QUIT",
         Join({Retr(1, Body(1)), Dele(1), Retr(2, body2), Dele(2), QuitAfterDeletes()}),
         {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "NOOP", "QUIT"},
         false,
         2,
         2,
         false,
         false},
        // The server falls silent inside message 1, then goes on with text
        // that holds "-ERR" and "+OK" the probe takes for its reply.
        {"stall, then the rest with -ERR and +OK text in it",
         Join({{S::Expect("RETR 1"), S::Send("+OK\r\nSubject: 1\r\n\r\nfirst half\r\n"),
                S::Expect("NOOP"),
                S::Send("X-Error: -ERR quota\r\n[MFD-Error-Report] +ok\r\nrest\r\n.\r\n+OK\r\n")}}),
         {"RETR 1", "NOOP"},
         true,
         0,
         0,
         true,
         true},
        // The rest of the message is still on its way when the bare line
        // breaks, normalised, look like a terminator.
        {"bare LF before a full-stop line at the end of a receive",
         Join({{S::Expect("RETR 1"), S::Send("+OK\r\nSubject: 1\r\n\r\nfoo\n.\n"), S::Hold(),
                S::Send("more\r\n.\r\n")}}),
         {"RETR 1", "NOOP"},
         true,
         0,
         0,
         true,
         true},
        // Bare CRs are text: the fetch waits for the end, and the probe
        // finds the server silent.
        {"bare CR before a full-stop line at the end of a receive",
         Join({{S::Expect("RETR 1"), S::Send("+OK\r\nSubject: 1\r\n\r\nfoo\r.\r"), S::Hold(),
                S::Send("more\r\n.\r\n")}}),
         {"RETR 1", "NOOP"},
         true,
         0,
         0,
         true,
         true},
        // Inside a message that the server ended itself they are only text.
        {"bare LF full-stop line inside a message that arrived whole",
         Join({{S::Expect("RETR 1"), S::Send("+OK\r\nSubject: 1\r\n\r\nfoo\n.\nmore\r\n.\r\n")},
               Dele(1),
               Retr(2, body2),
               Dele(2),
               QuitAfterDeletes()}),
         {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "NOOP", "QUIT"},
         false,
         2,
         2,
         false,
         false},
        // The copy after the end line answers no command: read as the reply
        // to DELE and QUIT it would have the message deleted.
        {"RETR answered twice in one send",
         Join({{S::Expect("RETR 1"), S::Send("+OK\r\n" + Body(1) + "+OK\r\n" + Body(1))}}),
         {"RETR 1"},
         true,
         0,
         0,
         true,
         true},
        {"peer closes in the last bytes of a message larger than listed",
         Join({{S::Expect("RETR 1"), S::Send("+OK\r\n" + std::string(3000, 'x') + "\r\n"),
                S::Close()}}),
         {"RETR 1"},
         true,
         0,
         0,
         true,
         true},
        {"NUL bytes removed on the way: saved, not deleted, the batch goes on",
         Join({{S::Expect("RETR 1"), S::Send(std::string("+OK\r\na\0b\r\n.\r\n", 13))},
               Retr(2, body2),
               Dele(2),
               QuitAfterDeletes()}),
         {"RETR 1", "RETR 2", "DELE 2", "NOOP", "QUIT"},
         false,
         1,
         1,
         true,
         false},
        {"-ERR to DELE: that row stays ticked",
         Join({Retr(1, Body(1)),
               {S::Expect("DELE 1"), S::Send("-ERR locked\r\n")},
               Retr(2, body2),
               Dele(2),
               QuitAfterDeletes()}),
         {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "NOOP", "QUIT"},
         false,
         2,
         1,
         true,
         false},
        // Read as the next status line, it would make the real one the
        // first line of message 2, "whole", and deleted.
        {"a late extra line after a DELE reply: nothing more is sent",
         Join({Retr(1, Body(1)), {S::Expect("DELE 1"), S::Send("+OK marked\r\n+OK stray\r\n")}}),
         {"RETR 1", "DELE 1"},
         true,
         1,
         0,
         true,
         true},
        {"QUIT not answered",
         Join({Retr(1, Body(1)),
               Dele(1),
               Retr(2, body2),
               Dele(2),
               {S::Expect("NOOP"), S::Send("+OK\r\n"), S::Expect("QUIT"), S::Close()}}),
         {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "NOOP", "QUIT"},
         false,
         2,
         0,
         false,
         false},
        {"the connection dies before message 2",
         Join({Retr(1, Body(1)), Dele(1), {S::Expect("RETR 2"), S::Close()}}),
         {"RETR 1", "DELE 1", "RETR 2"},
         true,
         1,
         0,
         true,
         true},
        {"the NOOP before QUIT goes unanswered",
         Join(
             {Retr(1, Body(1)), Dele(1), Retr(2, body2), Dele(2), {S::Expect("NOOP"), S::Stall()}}),
         {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "NOOP"},
         true,
         2,
         0,
         true,
         true},
        {"a server that trickles a byte at a time never ends a line",
         Join({{S::Expect("RETR 1"), S::Send("+OK\r\nSubject: 1\r\n"),
                S::SendPaced(std::string(20, 'x'), 1, 50)}}),
         {"RETR 1"},
         true,
         0,
         0,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        ClientConnection client(server);
        MailSession session = client.Socket();
        FakeView view(2);
        const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
        const std::vector<std::string> lines = server.Received();
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(server.Failures().empty());
        EXPECT_EQ(report.outOfStep, c.outOfStep);
        EXPECT_EQ(report.received, c.received);
        EXPECT_EQ(report.deleted, c.deleted);
        EXPECT_EQ(view.rows[0].checked, c.row1Ticked);
        EXPECT_EQ(view.rows[1].checked, c.row2Ticked);
        EXPECT_FALSE(session);  // every deleting command ends the session
        // Out of step at any moment: no QUIT, and no mark of a delete left.
        if (c.outOfStep) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 0);
            for (const MessageRow& row : view.rows) EXPECT_NE(row.date.rfind("**", 0), 0u);
        }
        ExpectNoUnsafeDelete(lines, {1, 2});
        EXPECT_EQ(report.AnyFailure(), c.received != 2 || c.deleted != 2);
    }
}

TEST_F(BatchRun, SavedFilesOfAHealthyBatchAreTheServersBytes) {
    ScriptedServer server(Join({Retr(1, Body(1)), Retr(2, Body(2))}));
    ClientConnection client(server);
    MailSession session = client.Socket();
    FakeView view(2);
    const retrieval::BatchReport report = Run("受信(&G)", server, view, session);
    EXPECT_EQ(report.received, 2);
    ASSERT_TRUE(session);  // 受信 alone keeps the session
    EXPECT_TRUE(session->InStep());
    EXPECT_EQ(Saved(), (std::vector<std::string>{"160102123456", "160102123456.000"}));
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(folders_.save + "160102123456", bytes));
    EXPECT_EQ(bytes, Body(1));
    EXPECT_EQ(view.rows[0].date, "*016/01/02 12:34:56");
}

// A keep-alive whose NOOP is answered after its time-out leaves its "+OK"
// on the socket, where the next RETR would take it for its own status line.
TEST_F(BatchRun, KeepAliveAnsweredLateSendsNothingMore) {
    ScriptedServer server(Steps{S::Expect("NOOP"), S::Hold(), S::Send("+OK\r\n")});
    ClientConnection client(server);
    MailSession session = client.Socket();
    EXPECT_EQ(RunKeepAlive(session), -4);
    server.Release();
    FakeView view(2);
    const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
    EXPECT_EQ(server.Received(), std::vector<std::string>{"NOOP"});
    EXPECT_TRUE(report.outOfStep);
    EXPECT_EQ(report.received, 0);
    EXPECT_TRUE(view.rows[0].checked && view.rows[1].checked);
    const std::string text = platform::Cp932ToUtf8(retrieval::ReportText(
        retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)")), report));
    EXPECT_NE(text.find("理由 ： サーバーの応答が時間内に終わりませんでした。"), std::string::npos)
        << text;
    EXPECT_NE(text.find("サーバー上のメールは削除されていません"), std::string::npos) << text;
}

TEST_F(BatchRun, FullDiskSavesNothingDeletesNothingAndSaysWhy) {
    ScriptedServer server(
        Join({Retr(1, Body(1)), Retr(2, Body(2)), {S::Expect("QUIT"), S::Send("+OK\r\n")}}));
    ClientConnection client(server);
    MailSession session = client.Socket();
    FakeView view(2);
    platform::FailWritesAfterForTesting(10, platform::WriteError::kDiskFull);
    const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
    // The replies were read to their end: the session stayed in step and
    // ended with QUIT, having deleted nothing.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"RETR 1", "RETR 2", "QUIT"}));
    EXPECT_FALSE(report.outOfStep);
    EXPECT_EQ(report.diskFull, 2);
    EXPECT_EQ(report.received, 0);
    EXPECT_TRUE(Saved().empty());
    EXPECT_FALSE(platform::FileExists(folders_.temp));
    EXPECT_TRUE(view.rows[0].checked && view.rows[1].checked);
    const std::string text = platform::Cp932ToUtf8(retrieval::ReportText(
        retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)")), report));
    EXPECT_NE(text.find("ディスクの空きが足りず"), std::string::npos) << text;
}

TEST_F(BatchRun, StopBetweenMessagesEndsLikeABatchAndStopMidReplyClosesWithoutQuit) {
    {
        ScriptedServer server(Join({Retr(1, Body(1)), Dele(1), QuitAfterDeletes()}));
        ClientConnection client(server);
        MailSession session = client.Socket();
        FakeView view(3);
        int shown = 0;
        view.onProgress = [&] { view.stop = ++shown == 2; };
        const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
        EXPECT_EQ(server.Received(),
                  (std::vector<std::string>{"RETR 1", "DELE 1", "NOOP", "QUIT"}));
        EXPECT_TRUE(report.stopped);
        EXPECT_FALSE(report.outOfStep);
        EXPECT_EQ(report.deleted, 1);
        EXPECT_TRUE(view.rows[1].checked && view.rows[2].checked);
    }
    {
        // The server holds message 1 back; the user stops while it waits.
        ScriptedServer server(Steps{S::Expect("RETR 1"), S::Send("+OK\r\npart"), S::Stall()});
        ClientConnection client(server);
        MailSession session = client.Socket();
        FakeView view(2);
        testing_support::PumpFor pump([&] {
            if (!server.Received().empty()) session->RequestStop();
        });
        ReplyTimeoutFor longer(5s);
        const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
        EXPECT_EQ(server.Received(), std::vector<std::string>{"RETR 1"});
        EXPECT_TRUE(report.outOfStep);
        EXPECT_TRUE(view.rows[0].checked && view.rows[1].checked);
    }
}

TEST_F(BatchRun, HealthyThousandMessagesSendTodaysCommandsPlusOneNoop) {
    Steps script;
    std::vector<std::string> expected;
    for (int i = 1; i <= 1000; ++i) {
        for (const Steps& part : {Retr(i, Body(i)), Dele(i)})
            script.insert(script.end(), part.begin(), part.end());
        expected.push_back("RETR " + std::to_string(i));
        expected.push_back("DELE " + std::to_string(i));
    }
    for (const auto& step : QuitAfterDeletes()) script.push_back(step);
    expected.push_back("NOOP");
    expected.push_back("QUIT");
    ScriptedServer server(script);
    ClientConnection client(server);
    MailSession session = client.Socket();
    FakeView view(1000);
    // Dates of their own, so that each save name is free at the first try.
    for (int i = 0; i < 1000; ++i)
        view.rows[static_cast<std::size_t>(i)].date =
            "2016/01/02 12:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 60);
    const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
    EXPECT_EQ(server.Received(), expected);
    EXPECT_EQ(report.received, 1000);
    EXPECT_EQ(report.deleted, 1000);
    EXPECT_FALSE(report.AnyFailure());
}

// A message that did not arrive whole has no terminator line to drop: its
// emergency copy keeps every line that came.
TEST_F(BatchRun, MessageSavedShortKeepsEveryLineInItsEmergencyCopy) {
    ScriptedServer server(Steps{S::Expect("RETR 1"),
                                S::Send("+OK\r\nSubject: 1\r\n\r\nfirst\r\nlast line\r\n"),
                                S::Close()});
    ClientConnection client(server);
    MailSession session = client.Socket();
    std::filesystem::create_directories(folder_.Path() + "/LOG/999999");
    folders_.emergency = folder_.Path() + "/LOG/999999/";
    FakeView view(1);
    view.emergency = true;
    const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
    EXPECT_EQ(report.savedShort, 1);
    EXPECT_EQ(server.Received(), std::vector<std::string>{"RETR 1"});
    std::string copy;
    ASSERT_TRUE(platform::ReadFileBytes(folders_.emergency + "20160102123456TXT.eml", copy));
    EXPECT_EQ(copy, "Subject: 1\r\n\r\nfirst\r\nlast line\r\n");
}

// A receive mark proves nothing by itself (a date text can come from the
// host product's log); a mark this session wrote does.
TEST_F(BatchRun, ReceiveMarkNotWrittenByThisSessionNeverLetsAMessageBeDeleted) {
    ScriptedServer server(Join({Retr(1, Body(1)), Dele(1), QuitAfterDeletes()}));
    ClientConnection client(server);
    MailSession session = client.Socket();
    FakeView view(2);
    view.rows[1].date = "*016/01/02 12:34:56";  // marked, never received here
    {
        FakeView first(1);  // 受信 of message 1 in this session
        EXPECT_EQ(Run("受信(&G)", server, first, session).received, 1);
        view.rows[0] = first.rows[0];
        view.rows[0].checked = true;
    }
    const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
    // Message 1 was saved by this session: deleted. Message 2: left alone.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"RETR 1", "DELE 1", "NOOP", "QUIT"}));
    EXPECT_EQ(report.unproven, 1);
    EXPECT_TRUE(view.rows[1].checked);
    EXPECT_FALSE(view.rows[0].checked);
}
