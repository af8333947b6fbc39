// The batch command against a scripted POP3 peer, without a window: under
// every fault in the table, no DELE reaches the server for a message whose
// whole text is not in SAVE/, and nothing (QUIT least of all) follows a
// moment when the session was out of step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "pop3/ReplyEnd.h"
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
    std::shared_ptr<void> keep;  // whatever a case needs alive for the batch
};

class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(folder_.Path() + "/SAVE");
        folders_ = {TempFilePath(), folder_.Path() + "/SAVE/", ""};
    }
    void TearDown() override {
        platform::ClearWriteFailureForTesting();
        platform::ClearMoveFailuresForTesting();
    }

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
        // A file removed while the kernel still holds it open goes under a
        // hidden name on a FUSE volume until the file system lets it go.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (true) {
            std::vector<std::string> names;
            bool hidden = false;
            for (const auto& e : std::filesystem::directory_iterator(folder_.Path() + "/SAVE")) {
                names.push_back(e.path().filename().string());
                hidden = hidden || names.back().rfind(".fuse_hidden", 0) == 0;
            }
            std::sort(names.begin(), names.end());
            if (!hidden || std::chrono::steady_clock::now() > deadline) return names;
            std::this_thread::sleep_for(10ms);
        }
    }

    // The message `script` serves for "RETR number": what follows the
    // status line, up to and including the reply's end line.
    static std::string Served(const Steps& script, int number) {
        std::string sent;
        bool inReply = false;
        for (const ScriptedServer::Step& step : script) {
            if (step.kind == ScriptedServer::Step::kExpect)
                inReply = step.bytes == "RETR " + std::to_string(number);
            else if (inReply && step.kind == ScriptedServer::Step::kSend)
                sent += step.bytes;
        }
        const std::string_view reply = std::string_view(sent).substr(sent.find('\n') + 1);
        pop3::ReplyEnd end;
        return std::string(reply.substr(0, end.Feed(reply)));
    }

    void ClearSaved() const {
        for (const auto& e : std::filesystem::directory_iterator(folder_.Path() + "/SAVE"))
            std::filesystem::remove(e.path());
    }

    // Every DELE the batch sent came after that message's RETR, and SAVE/
    // holds the message byte for byte as `script` served it.
    void ExpectDeletedOnlyWhatIsSaved(const Steps& script,
                                      const std::vector<std::string>& lines) const {
        std::vector<std::string> saved;
        for (const std::string& name : Saved()) {
            std::string bytes;
            if (platform::ReadFileBytes(folders_.save + name, bytes)) saved.push_back(bytes);
        }
        for (auto line = lines.begin(); line != lines.end(); ++line) {
            if (line->rfind("DELE ", 0) != 0) continue;
            const int number = std::stoi(line->substr(5));
            EXPECT_NE(std::find(lines.begin(), line, "RETR " + std::to_string(number)), line)
                << *line << " before its RETR";
            EXPECT_NE(std::find(saved.begin(), saved.end(), Served(script, number)), saved.end())
                << *line << " of a message not saved whole";
        }
    }

    ReplyTimeoutFor timeout_{300ms};
    TempProgramFolder folder_;
    retrieval::BatchFolders folders_;
};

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
        ClearSaved();
        ScriptedServer server(c.script);
        ClientConnection client(server);
        MailSession session = client.Socket();
        FakeView view(2);
        const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
        std::vector<std::string> lines = server.Received();
        // A session left out of step by a stalled reply may be probed with a
        // NOOP, which commits nothing. Whether the server reads it depends
        // on whether it is still reading when the client hangs up.
        const std::vector<std::string> all = lines;
        if (c.outOfStep && !lines.empty() && lines.back() == "NOOP" && c.lines.back() != "NOOP")
            lines.pop_back();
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
        ExpectDeletedOnlyWhatIsSaved(c.script, all);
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
    EXPECT_EQ(report.saveFaults.at(platform::FileFault::kNoSpace), 2);
    EXPECT_EQ(report.received, 0);
    EXPECT_TRUE(Saved().empty());
    EXPECT_FALSE(platform::FileExists(folders_.temp));
    EXPECT_TRUE(view.rows[0].checked && view.rows[1].checked);
    const std::string text = platform::Cp932ToUtf8(retrieval::ReportText(
        retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)")), report));
    EXPECT_NE(text.find("理由 ： 保存先のディスクの空きが足りません。 (2 件)"), std::string::npos)
        << text;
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
    // Its name, like its save name, says it is not the whole message.
    ASSERT_TRUE(platform::ReadFileBytes(folders_.emergency + "20160102123456partial.eml", copy));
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

// Each step of the store (no-replace rename, link, exclusive copy) may be
// missing from the file system or fail: the message is then either in SAVE/
// byte for byte beside the untouched earlier file and deleted, or not in
// SAVE/ at all, left on the server, with the system's reason in the summary.
// No case leaves a part of it under a plain name, or the temp file.
TEST_F(BatchRun, EveryStepOfTheStoreEndsWithTheMessageWholeOrNotThereAndSaysWhy) {
    using platform::MoveStep;
    struct Injection {
        MoveStep step;
        int error;
    };
    const Injection noRename{MoveStep::kRename, EINVAL};
    const Injection noLink{MoveStep::kLink, EPERM};
    struct Case {
        const char* name;
        std::vector<Injection> inject;
        const char* reason;  // empty: saved and deleted
    } cases[] = {
        {"no-replace rename", {}, ""},
        {"no such rename: link", {noRename}, ""},
        {"no hard links either: copy", {noRename, noLink}, ""},
        {"across file systems: copy", {{MoveStep::kRename, EXDEV}}, ""},
        {"linked, the temp name not removable", {noRename, {MoveStep::kRemoveSource, EIO}}, ""},
        {"copied, the temp name not removable",
         {noRename, noLink, {MoveStep::kRemoveSource, EIO}},
         ""},
        {"rename on a read-only volume",
         {{MoveStep::kRename, EROFS}},
         "保存先が読み取り専用です。"},
        {"link without permission",
         {noRename, {MoveStep::kLink, EACCES}},
         "保存先に書き込む権限がありません。"},
        {"exclusive create with no room",
         {noRename, noLink, {MoveStep::kCreate, ENOSPC}},
         "保存先のディスクの空きが足りません。"},
        {"copy runs out of room half-way",
         {noRename, noLink, {MoveStep::kCopy, ENOSPC}},
         "保存先のディスクの空きが足りません。"},
        {"the volume goes away before the copy is flushed",
         {noRename, noLink, {MoveStep::kFlush, ENOTCONN}},
         "保存先のフォルダーまたはドライブが見つかりません"},
        {"the name is taken at the last moment",
         {noRename, noLink, {MoveStep::kCreate, EEXIST}},
         "保存するファイル名がすでに使われています。"},
    };
    const retrieval::BatchMode mode =
        retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folders_.save);
        std::filesystem::create_directory(folders_.save);
        ASSERT_TRUE(platform::WriteFileBytes(folders_.save + "160102123456", "earlier"));
        const bool saves = *c.reason == '\0';
        ScriptedServer server(
            saves ? Join({Retr(1, Body(1)), Dele(1), QuitAfterDeletes()})
                  : Join({Retr(1, Body(1)), {S::Expect("QUIT"), S::Send("+OK\r\n")}}));
        ClientConnection client(server);
        MailSession session = client.Socket();
        FakeView view(1);
        for (const Injection& i : c.inject) platform::FailMoveStepForTesting(i.step, i.error);
        const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
        platform::ClearMoveFailuresForTesting();

        std::string earlier;
        ASSERT_TRUE(platform::ReadFileBytes(folders_.save + "160102123456", earlier));
        EXPECT_EQ(earlier, "earlier");
        const std::string text = platform::Cp932ToUtf8(retrieval::ReportText(mode, report));
        if (saves) {
            EXPECT_EQ(Saved(), (std::vector<std::string>{"160102123456", "160102123456.000"}));
            std::string bytes;
            ASSERT_TRUE(platform::ReadFileBytes(folders_.save + "160102123456.000", bytes));
            EXPECT_EQ(bytes, Body(1));
            EXPECT_EQ(report.deleted, 1);
            EXPECT_FALSE(report.AnyFailure()) << text;
            continue;
        }
        EXPECT_EQ(Saved(), std::vector<std::string>{"160102123456"});
        EXPECT_EQ(server.Received(), (std::vector<std::string>{"RETR 1", "QUIT"}));
        EXPECT_EQ(report.saveFailed, 1);
        EXPECT_TRUE(view.rows[0].checked);
        EXPECT_NE(text.find("SAVE フォルダーに保存できませんでした ： 1 件\n　理由 ： " +
                            std::string(c.reason)),
                  std::string::npos)
            << text;
    }
}

// What came of a message cut off in transit is kept only under a name that
// says so, and the summary names that file.
TEST_F(BatchRun, MessageCutOffIsKeptOnlyUnderAPartialNameThatTheSummaryNames) {
    const std::string part = "Subject: 1\r\n\r\nfirst half\r\n";
    ScriptedServer server(Steps{S::Expect("RETR 1"), S::Send("+OK\r\n" + part), S::Close()});
    ClientConnection client(server);
    MailSession session = client.Socket();
    FakeView view(1);
    const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
    EXPECT_EQ(server.Received(), std::vector<std::string>{"RETR 1"});
    EXPECT_EQ(Saved(), std::vector<std::string>{"160102123456.partial"});
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(folders_.save + "160102123456.partial", bytes));
    EXPECT_EQ(bytes, part);
    EXPECT_EQ(report.received, 0);
    EXPECT_TRUE(view.rows[0].checked);
    const std::string text = platform::Cp932ToUtf8(retrieval::ReportText(
        retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)")), report));
    EXPECT_NE(
        text.find("完全には受信できなかったメール ： 1 件 (保存しましたが、サーバーに残しました)\n"
                  "　途中までの内容 ： SAVE/160102123456.partial"),
        std::string::npos)
        << text;
}

#ifdef _WIN32
TEST_F(BatchRun, SaveFolderOnAnotherVolumeSavesWholeOrSaysWhyAndDeletesNothing) {
    GTEST_SKIP() << "the volumes are mounted with Linux's tools; under Wine every test's SAVE/ "
                    "lies on another drive (tools/windows/test.sh)";
}
#else
namespace {

bool OnItsOwnDevice(const std::string& point) {
    struct stat here {};
    struct stat above {};
    return ::stat(point.c_str(), &here) == 0 && ::stat((point + "/..").c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

// A file system mounted by the test (as root) and unmounted again whatever
// happens. `command` mounts it at `point`.
class TestMount {
  public:
    TestMount(std::string point, const std::string& command) : point_(std::move(point)) {
        std::filesystem::create_directories(point_);
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return;
        // A FUSE file system may come up a moment after its program returns.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!OnItsOwnDevice(point_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        mounted_ = OnItsOwnDevice(point_);
    }
    ~TestMount() {
        if (!mounted_) return;
        // A mount still busy is detached now and goes when it is let go.
        if (std::system(("umount " + point_ + " >/dev/null 2>&1").c_str()) != 0)
            std::system(("umount -l " + point_ + " >/dev/null 2>&1").c_str());
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool Mounted() const { return mounted_; }
    bool Remount(const std::string& options) {
        return std::system(
                   ("mount -o remount," + options + " " + point_ + " >/dev/null 2>&1").c_str()) ==
               0;
    }

  private:
    std::string point_;
    bool mounted_ = false;
};

}  // namespace

// SAVE/ as a link to another volume, as administrators keep received mail:
// a tmpfs, a FAT image through FUSE (no no-replace rename, no hard links),
// a read-only mount and a full one. Where the volume takes the messages they
// are there byte for byte, an earlier file untouched, and deleted; where it
// cannot, the summary says why and nothing is deleted.
TEST_F(BatchRun, SaveFolderOnAnotherVolumeSavesWholeOrSaysWhyAndDeletesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    const std::string big = "Subject: big\r\n\r\n" + std::string(100000, 'x') + "\r\n.\r\n";
    struct Case {
        const char* name;
        std::string mount;    // %s: the mount point
        const char* remount;  // options to remount with after the earlier file is written
        std::string body;
        const char* reason;  // empty: saved and deleted
    } cases[] = {
        {"tmpfs", "mount -t tmpfs -o size=4m tmpfs %s", "", Body(1), ""},
        {"read-only", "mount -t tmpfs -o size=4m tmpfs %s", "ro", Body(1),
         "保存先が読み取り専用です。"},
        {"full", "mount -t tmpfs -o size=64k tmpfs %s", "", big,
         "保存先のディスクの空きが足りません。"},
        // Last: without its tools the test ends here.
        {"FAT image through FUSE", "fusefat -o rw+ %i %s", "", Body(1), ""},
    };
    const retrieval::BatchMode mode =
        retrieval::ModeFromCaption(platform::Cp932("受信→削除→切断(&A)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string point = folder_.Path() + "/volume";
        const std::string image = folder_.Path() + "/fat.img";
        std::string command = c.mount;
        command.replace(command.find("%s"), 2, point);
        if (command.find("%i") != std::string::npos) {
            if (std::system(
                    ("truncate -s 8M " + image + " && mkfs.fat " + image + " >/dev/null 2>&1")
                        .c_str()) != 0)
                GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
            command.replace(command.find("%i"), 2, image);
        }
        TestMount volume(point, command);
        if (!volume.Mounted()) GTEST_SKIP() << "this machine cannot mount: " << command;
        std::filesystem::remove_all(folders_.save);
        std::filesystem::create_directory_symlink(point, folder_.Path() + "/SAVE");
        ASSERT_TRUE(platform::WriteFileBytes(folders_.save + "160102123456", "earlier"));
        if (*c.remount) {
            ASSERT_TRUE(volume.Remount(c.remount));
        }

        const bool saves = *c.reason == '\0';
        Steps script;
        for (int i = 1; i <= 3; ++i) {
            for (const auto& step : Retr(i, c.body)) script.push_back(step);
            if (saves)
                for (const auto& step : Dele(i)) script.push_back(step);
        }
        for (const auto& step :
             saves ? QuitAfterDeletes() : Steps{S::Expect("QUIT"), S::Send("+OK\r\n")})
            script.push_back(step);
        ScriptedServer server(script);
        ClientConnection client(server);
        MailSession session = client.Socket();
        FakeView view(3, "100");
        const retrieval::BatchReport report = Run("受信→削除→切断(&A)", server, view, session);
        const std::string text = platform::Cp932ToUtf8(retrieval::ReportText(mode, report));

        std::string earlier;
        ASSERT_TRUE(platform::ReadFileBytes(folders_.save + "160102123456", earlier));
        EXPECT_EQ(earlier, "earlier");
        if (saves) {
            EXPECT_EQ(Saved(), (std::vector<std::string>{"160102123456", "160102123456.000",
                                                         "160102123456.001", "160102123456.002"}));
            for (const char* name : {"160102123456.000", "160102123456.001", "160102123456.002"}) {
                std::string bytes;
                ASSERT_TRUE(platform::ReadFileBytes(folders_.save + name, bytes));
                EXPECT_TRUE(bytes == c.body) << name;
            }
            EXPECT_EQ(report.received, 3);
            EXPECT_EQ(report.deleted, 3);
            EXPECT_FALSE(report.AnyFailure()) << text;
        } else {
            EXPECT_EQ(Saved(), std::vector<std::string>{"160102123456"});
            EXPECT_EQ(server.Received(),
                      (std::vector<std::string>{"RETR 1", "RETR 2", "RETR 3", "QUIT"}));
            EXPECT_EQ(report.received, 0);
            EXPECT_NE(text.find("SAVE フォルダーに保存できませんでした ： 3 件\n　理由 ： " +
                                std::string(c.reason) + " (3 件)"),
                      std::string::npos)
                << text;
        }
        std::filesystem::remove(folder_.Path() + "/SAVE");
        std::filesystem::create_directory(folders_.save);
    }
}
#endif

// One rule for every way a batch ends: its first line says how (completed,
// stopped by the user, ended by a failure), and the counts say only what is
// known. Each case's text is given up to its counts and the lines that
// follow, exactly.
TEST_F(BatchRun, SummarySaysHowTheBatchEndedAndCountsOnlyWhatIsKnown) {
    struct Case {
        const char* name;
        const char* caption;
        int rows;
        Steps script;
        // Before the batch: the view and the session as the case wants them.
        std::function<void(FakeView&, MailSession&, ScriptedServer&)> prepare;
        const char* head;                 // the text's start, up to the counts
        std::vector<const char*> lines;   // lines that must follow
        std::vector<const char*> absent;  // text that must not appear
    };
    const char* const kCompleted = "を完了しました";
    const std::vector<Case> cases = {
        {"completed",
         "受信→削除→切断(&A)",
         2,
         Join({Retr(1, Body(1)), Dele(1), Retr(2, Body(2)), Dele(2), QuitAfterDeletes()}),
         nullptr,
         "\"受信→削除→切断\" を完了しました。\n\n受信 ： 2/2 件\n削除 ： 2/2 件",
         {},
         {}},
        {"stopped between messages",
         "受信(&G)",
         3,
         Retr(1, Body(1)),
         [](FakeView& view, MailSession&, ScriptedServer&) {
             auto shown = std::make_shared<int>(0);
             view.onProgress = [&view, shown] { view.stop = ++*shown == 2; };
         },
         "\"受信\" を中止しました。\n\n受信 ： 1/3 件",
         {"途中で中止しました。残りのメールはチェックを付けたままです。"},
         {kCompleted}},
        {"stopped in the middle of a message",
         "受信(&G)",
         2,
         Steps{S::Expect("RETR 1"), S::Send("+OK\r\nSubject: 1\r\n\r\nhalf"), S::Stall()},
         [](FakeView& view, MailSession& session, ScriptedServer& server) {
             MailSession live = session;
             auto pump = std::make_shared<testing_support::PumpFor>([&view, live, &server] {
                 if (server.Received().empty()) return;
                 view.stop = true;  // the window's stop, asked for by Esc
                 live->RequestStop();
             });
             view.keep = pump;
         },
         "\"受信\" を中止しました。\n\n受信 ： 0/2 件",
         {"途中で中止しました。"},
         {kCompleted, "保存したメール"}},
        {"a stall in a message",
         "受信(&G)",
         1,
         Steps{S::Expect("RETR 1"), S::Send("+OK\r\nSubject: 1\r\n\r\nhalf"), S::Stall()},
         nullptr,
         "\"受信\" はエラーのため途中で終わりました。\n\n受信 ： 0/1 件",
         {"理由 ： サーバーの応答が時間内に終わりませんでした。"},
         {kCompleted, "保存したメール"}},
        {"a keep-alive that failed before it",
         "受信→削除→切断(&A)",
         2,
         Steps{S::Expect("NOOP"), S::Stall()},
         [](FakeView&, MailSession& session, ScriptedServer&) {
             EXPECT_EQ(RunKeepAlive(session), kWorkerTimedOut);
         },
         "\"受信→削除→切断\" はエラーのため途中で終わりました。\n\n受信 ： 0/2 件\n削除 ： 0/2 件",
         {"QUIT を送らずに切断したので、サーバー上のメールは削除されていません。"},
         {kCompleted}},
        {"QUIT unanswered after deletes",
         "削除→切断(&D)",
         2,
         Join({Dele(1),
               Dele(2),
               {S::Expect("NOOP"), S::Send("+OK\r\n"), S::Expect("QUIT"), S::Stall()}}),
         nullptr,
         "\"削除→切断\" はエラーのため途中で終わりました。\n\n削除 ： 不明 (2 "
         "件の削除を指示しました"
         "が、QUIT に \"+OK\" の応答がありませんでした)",
         {"QUIT に \"+OK\" の応答がなかったため、サーバーで削除が実行されたかは分かりません。"},
         {kCompleted, "0/2"}},
        {"QUIT stopped by the user after deletes",
         "削除→切断(&D)",
         1,
         Join({Dele(1), {S::Expect("NOOP"), S::Send("+OK\r\n"), S::Expect("QUIT"), S::Stall()}}),
         [](FakeView& view, MailSession& session, ScriptedServer& server) {
             MailSession live = session;
             auto pump = std::make_shared<testing_support::PumpFor>([&view, live, &server] {
                 const std::vector<std::string> lines = server.Received();
                 if (lines.empty() || lines.back() != "QUIT") return;
                 view.stop = true;
                 live->RequestStop();
             });
             view.keep = pump;
         },
         "\"削除→切断\" を中止しました。\n\n削除 ： 不明 (1 件の削除を指示しましたが、QUIT に "
         "\"+OK\" の応答がありませんでした)",
         {"QUIT に \"+OK\" の応答がなかったため、サーバーで削除が実行されたかは分かりません。"},
         {kCompleted, "0/1"}},
        {"every row received already",
         "受信(&G)",
         2,
         Steps{},
         [](FakeView& view, MailSession&, ScriptedServer&) {
             for (MessageRow& row : view.rows) row.date = retrieval::WithReceiveMark(row.date);
         },
         "\"受信\" を完了しました。\n\n受信 ： 0/2 件\n受信済みのため、受信しなかったメール ： 2 "
         "件",
         {},
         {"失敗"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSaved();
        ScriptedServer server(c.script);
        ClientConnection client(server);
        MailSession session = client.Socket();
        FakeView view(c.rows);
        if (c.prepare) c.prepare(view, session, server);
        const retrieval::BatchReport report = Run(c.caption, server, view, session);
        view.keep.reset();
        const std::string text = platform::Cp932ToUtf8(
            retrieval::ReportText(retrieval::ModeFromCaption(platform::Cp932(c.caption)), report));
        EXPECT_EQ(text.substr(0, std::string(c.head).size()), c.head) << text;
        // The counts end the head: what follows starts a line of its own.
        const std::string rest = text.substr(std::min(text.size(), std::string(c.head).size()));
        EXPECT_TRUE(rest.empty() || rest[0] == '\n') << text;
        for (const char* line : c.lines)
            EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line << "\n"
                                                                              << text;
        for (const char* word : c.absent)
            EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
    }
}
