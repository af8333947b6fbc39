// The batch command in the real window (offscreen) against a scripted POP3
// peer: what reaches the server, what lands in SAVE/ and LOG/999999/, what
// the rows and the summary show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDeadlineTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "support/ProgramFolderFixture.h"
#include "support/Screenshot.h"
#include "support/ScriptedServer.h"
#include "support/TestRows.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

namespace {

using platform::Cp932;
using platform::Cp932ToUtf8;
using testing_support::ScriptedServer;
using Step = ScriptedServer::Step;

// The date column of the rows. Save names come from it: this date gives "160102123456" in SAVE and
// "20160102123456TXT.eml" in LOG/999999. A second message with the same date gives ".000" and
// "000.eml" instead.
const char kDate[] = "2016/01/02 12:34:56";

// Message bodies as a server sends them after the status line, through the
// terminator line.
const std::string kBody1 = "Subject: one\r\n\r\n..dot line\r\n...\r\nend\r\n.\r\n";
const std::string kBody2 = "Subject: two\r\n\r\nsecond\r\n.\r\n";
const std::string kBody3 = "Subject: three\r\n\r\nthird\r\n.\r\n";

// A greeting, then a login answered "+OK <count> 900". MailLogin returns that count in Connect.
std::vector<Step> Login(int count) {
    return {ScriptedServer::Send("+OK ready\r\n"),
            ScriptedServer::Login("+OK " + std::to_string(count) + " 900\r\n")};
}

void Add(std::vector<Step>& script, std::initializer_list<Step> steps) {
    script.insert(script.end(), steps);
}

// The body passed in already ends with the terminator line.
std::vector<Step> Retr(int number, const std::string& body) {
    return {ScriptedServer::Expect("RETR " + std::to_string(number)),
            ScriptedServer::Send("+OK message follows\r\n" + body)};
}

std::vector<Step> Dele(int number) {
    return {ScriptedServer::Expect("DELE " + std::to_string(number)),
            ScriptedServer::Send("+OK marked\r\n")};
}

std::vector<Step> Quit() {
    return {ScriptedServer::Expect("QUIT"), ScriptedServer::Send("+OK bye\r\n")};
}

// The end of a session with deletions pending: a NOOP shows it in step,
// then QUIT.
std::vector<Step> QuitAfterDeletes() {
    return {ScriptedServer::Expect("NOOP"), ScriptedServer::Send("+OK\r\n"),
            ScriptedServer::Expect("QUIT"), ScriptedServer::Send("+OK bye\r\n")};
}

// Every row gets the same sender and subject; only the number, date, size and tick vary.
MessageRow Row(int number, const std::string& date, const std::string& size, bool checked) {
    return testing_support::TestRow(std::to_string(number), date, size, "a@example.com", "s", "no",
                                    checked);
}

class BatchTest : public testing_support::ProgramFolderFixture {
  protected:
    // Uses a 2 s reply time-out. Message boxes are recorded in boxes_ and answered with answer_,
    // which the tests set before a confirmation.
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        // Skips the window if the program folder could not be set up.
        if (HasFatalFailure()) return;
        platform::SetReplyTimeout(std::chrono::milliseconds(2000));
        RecordBoxes();
        window_ = std::make_unique<Tmfdkestra>();
    }

    void TearDown() override {
        // Closes a session left open by the test before the window goes away. It then restores the
        // 60 s time-out that other tests expect.
        if (window_->SessionSocket) MailClose(window_->SessionSocket);
        window_.reset();
        ProgramFolderFixture::TearDown();
        platform::SetReplyTimeout(std::chrono::milliseconds(60000));
    }

    // Opens a session on `server` as the connect command leaves it, and puts
    // the rows in the list.
    void Connect(ScriptedServer& server, int count, const std::vector<MessageRow>& rows) {
        // Logs in directly, without the connect command, and then sets the window state the
        // connect command would leave.
        MailSession socket = MailOpen("127.0.0.1", server.Port());
        ASSERT_TRUE(socket);
        ASSERT_EQ(MailLogin(socket, "user", "pass", 0), count);
        window_->SessionSocket = socket;
        for (const MessageRow& row : rows) window_->ListModel()->AddRow(row);
        window_->EnterState(WindowActivity::kConnected);
        window_->SetListFontGrey(false);
        window_->ConnectedStatusText = Cp932("接続中");
        ASSERT_TRUE(window_->ui()->G1->isEnabled());
        // Remembers how many lines the login took, so BatchLines returns only what the batch sent.
        loginLines_ = server.Received().size();
    }

    // The lines the client sent since the login.
    std::vector<std::string> BatchLines(const ScriptedServer& server) {
        std::vector<std::string> lines = server.Received();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(loginLines_));
        return lines;
    }

    const MessageRow& RowAt(int i) { return window_->ListModel()->Row(i); }

    // Sorted, so the directory's listing order does not affect the comparison.
    std::vector<std::string> SavedNames() {
        std::vector<std::string> names;
        for (const auto& e :
             std::filesystem::directory_iterator(dir_.path().toStdString() + "/SAVE"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Gives an empty string when no box was shown, converted from Cp932 to UTF-8.
    std::string LastBoxText() { return boxes_.empty() ? "" : Cp932ToUtf8(boxes_.back().text); }

    std::unique_ptr<Tmfdkestra> window_;
    std::size_t loginLines_ = 0;
};

TEST_F(BatchTest, ReceiveSavesServerBytesUnderDateNamesAndKeepsTheSession) {
    std::vector<Step> script = Login(3);
    // The QUIT steps are never reached: a receive-only batch leaves the session open.
    for (const auto& s : {Retr(1, kBody1), Retr(3, kBody3), Quit()})
        script.insert(script.end(), s.begin(), s.end());
    ScriptedServer server(script);
    Connect(server, 3,
            {Row(1, kDate, "1", true), Row(2, kDate, "1", false), Row(3, kDate, "* 1", true)});
    window_->ui()->S1->setChecked(true);

    // While the batch runs, a second batch must not start; the disconnect
    // asks to stop it, and a stop refused at the confirmation changes
    // nothing.
    bool sawCommandsGreyed = false;
    // Runs once the batch's wait pumps events. A1 and a direct G1Click must start nothing, and a
    // disconnect refused at its confirmation must not stop the batch.
    QTimer::singleShot(0, window_.get(), [&] {
        sawCommandsGreyed = !window_->ui()->G1->isEnabled() && !window_->ui()->A1->isEnabled() &&
                            window_->ui()->Q1->isEnabled() && !window_->ListView1()->isEnabled();
        window_->ui()->A1->trigger();
        answer_ = platform::IdCancel;
        window_->ui()->Q1->trigger();
        // Answering OK again lets the summary box close as usual.
        answer_ = platform::IdOk;
        window_->G1Click();
    });
    // Returns only after the whole batch has ended, so the checks below see its final state.
    window_->ui()->G1->trigger();

    EXPECT_TRUE(sawCommandsGreyed);
    EXPECT_EQ(BatchLines(server), (std::vector<std::string>{"RETR 1", "RETR 3"}));
    EXPECT_TRUE(server.Failures().empty());
    // Both messages share a date, so the second one's name gets ".000".
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"160102123456", "160102123456.000"}));
    // SAVE keeps the server's bytes unchanged, dot-stuffing and terminator included.
    EXPECT_EQ(Read("SAVE/160102123456"), kBody1);
    EXPECT_EQ(Read("SAVE/160102123456.000"), kBody3);
    // The LOG copy is unstuffed: "..dot line" becomes ".dot line" and "..." becomes "..", and the
    // terminator line is dropped.
    EXPECT_EQ(Read("LOG/999999/20160102123456TXT.eml"),
              "Subject: one\r\n\r\n.dot line\r\n..\r\nend\r\n");
    EXPECT_EQ(Read("LOG/999999/20160102123456000.eml"), "Subject: three\r\n\r\nthird\r\n");
    // The temp file is gone once the batch ends.
    EXPECT_FALSE(platform::FileExists(TempFilePath()));

    // A received row has its date's first character replaced by '*'. The unticked row 2 is left as
    // it was.
    EXPECT_EQ(RowAt(0).date, "*016/01/02 12:34:56");
    EXPECT_EQ(RowAt(1).date, kDate);
    EXPECT_EQ(RowAt(2).date, "*016/01/02 12:34:56");
    EXPECT_FALSE(RowAt(0).checked);
    EXPECT_FALSE(RowAt(2).checked);

    // The confirmation, the stop refused meanwhile, the summary.
    ASSERT_EQ(boxes_.size(), 3u);
    // The confirmation names the command and the 2 ticked rows.
    EXPECT_EQ(Cp932ToUtf8(boxes_[0].text),
              "\"受信\" を実行しても宜しいですか？\n対象のメール ： 2 件");
    EXPECT_EQ(boxes_[0].flags,
              platform::MbOkCancel | platform::MbIconQuestion | platform::MbTopmost);
    // The summary counts 2 received out of 2 ticked.
    EXPECT_EQ(LastBoxText(), "\"受信\" を完了しました。\n\n受信 ： 2/2 件");
    EXPECT_EQ(boxes_[2].flags, platform::MbOk | platform::MbIconInformation | platform::MbTopmost);

    // The session stays open and kept alive; the commands are back.
    EXPECT_TRUE(window_->SessionSocket);
    EXPECT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    EXPECT_TRUE(window_->Timer1()->isActive());
    EXPECT_TRUE(window_->ui()->G1->isEnabled());
    EXPECT_TRUE(window_->ui()->Q1->isEnabled());
    EXPECT_TRUE(window_->ListView1()->isEnabled());
    std::string status = Cp932ToUtf8(window_->StatusText());
    // The status starts with the connected text and four spaces, followed by exactly 19 more
    // bytes.
    EXPECT_EQ(status.rfind("接続中    ", 0), 0u) << status;
    EXPECT_EQ(status.size(), std::string("接続中    ").size() + 19) << status;
    // The last handled row, message 3, is the one left selected.
    EXPECT_TRUE(window_->ListView1()->selectionModel()->isRowSelected(2, QModelIndex()));
}

// With T1 checked the fetch sends TOP instead of RETR. J1 receives and then disconnects, so QUIT
// follows.
TEST_F(BatchTest, ReceiveThenDisconnectWithTopOption) {
    std::vector<Step> script = Login(1);
    Add(script,
        {ScriptedServer::Expect("TOP 1 999999999"), ScriptedServer::Send("+OK\r\n" + kBody2)});
    for (const Step& s : Quit()) script.push_back(s);
    ScriptedServer server(script);
    // An all-zero date gives the save name "000000000000" and the row date "*000/00/00 00:00:00".
    Connect(server, 1, {Row(1, "0000/00/00 00:00:00", "1", true)});
    window_->ui()->T1->setChecked(true);

    window_->ui()->J1->trigger();

    EXPECT_EQ(BatchLines(server), (std::vector<std::string>{"TOP 1 999999999", "QUIT"}));
    EXPECT_EQ(Read("SAVE/000000000000"), kBody2);
    EXPECT_EQ(RowAt(0).date, "*000/00/00 00:00:00");
    EXPECT_EQ(LastBoxText(), "\"受信→切断\" を完了しました。\n\n受信 ： 1/1 件");
    EXPECT_FALSE(window_->SessionSocket);
    EXPECT_EQ(window_->State().activity == WindowActivity::kNotConnected, true);
    EXPECT_FALSE(window_->Timer1()->isActive());
    // The status shows the waiting text once the session has ended.
    EXPECT_EQ(Cp932ToUtf8(window_->StatusText()), "接続待機中 ...");
}

// Deletion sends DELE for the ticked rows only. After the deletes, a NOOP checks the session is in
// step before QUIT.
TEST_F(BatchTest, DeleteSendsNoRetrAndEndsWithQuit) {
    std::vector<Step> script = Login(3);
    for (const auto& s : {Dele(1), Dele(3), QuitAfterDeletes()})
        script.insert(script.end(), s.begin(), s.end());
    ScriptedServer server(script);
    Connect(server, 3,
            {Row(1, kDate, "1", true), Row(2, kDate, "1", false), Row(3, kDate, "1", true)});

    window_->ui()->D1->trigger();

    EXPECT_EQ(BatchLines(server), (std::vector<std::string>{"DELE 1", "DELE 3", "NOOP", "QUIT"}));
    EXPECT_TRUE(server.Failures().empty());
    EXPECT_TRUE(SavedNames().empty());
    // A deleted row's date begins with two stars.
    EXPECT_EQ(RowAt(0).date, "**16/01/02 12:34:56");
    EXPECT_EQ(RowAt(1).date, kDate);
    EXPECT_EQ(RowAt(2).date, "**16/01/02 12:34:56");
    EXPECT_FALSE(RowAt(0).checked || RowAt(2).checked);
    EXPECT_EQ(LastBoxText(), "\"削除→切断\" を完了しました。\n\n削除 ： 2/2 件");
    EXPECT_FALSE(window_->SessionSocket);
    EXPECT_EQ(window_->State().activity == WindowActivity::kNotConnected, true);
}

// Each message is deleted right after it is saved. Message 2, refused, is neither saved nor
// deleted.
TEST_F(BatchTest, RefusedRetrIsNeitherSavedNorDeleted) {
    std::vector<Step> script = Login(3);
    for (const auto& s : {Retr(1, kBody1), Dele(1)})
        script.insert(script.end(), s.begin(), s.end());
    Add(script,
        {ScriptedServer::Expect("RETR 2"), ScriptedServer::Send("-ERR no such message\r\n")});
    for (const auto& s : {Retr(3, kBody3), Dele(3), QuitAfterDeletes()})
        script.insert(script.end(), s.begin(), s.end());
    ScriptedServer server(script);
    Connect(server, 3,
            {Row(1, kDate, "1", true), Row(2, "2016/01/03 00:00:00", "1", true),
             Row(3, kDate, "1", true)});

    window_->ui()->A1->trigger();

    EXPECT_EQ(BatchLines(server), (std::vector<std::string>{"RETR 1", "DELE 1", "RETR 2", "RETR 3",
                                                            "DELE 3", "NOOP", "QUIT"}));
    EXPECT_TRUE(server.Failures().empty());
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"160102123456", "160102123456.000"}));
    // The refused row stays ticked, with its date untouched.
    EXPECT_TRUE(RowAt(1).checked);
    EXPECT_EQ(RowAt(1).date, "2016/01/03 00:00:00");
    EXPECT_EQ(RowAt(0).date, "**16/01/02 12:34:56");
    EXPECT_EQ(LastBoxText(),
              "\"受信→削除→切断\" を完了しました。\n\n受信 ： 2/3 件\n削除 ： 2/3 件\n\n"
              "サーバーに拒否されました ： 1 件\n失敗したメールはチェックを付けたままです。");
    // A refusal turns the summary's icon into a warning.
    EXPECT_EQ(boxes_.back().flags, platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
}

// The server stops in the middle of message 2 and answers only the probe:
// where the rest of message 2 went is unknown, so nothing more is sent, the
// session ends without QUIT and the delete of message 1 never happens.
TEST_F(BatchTest, MessageCutShortByAStallEndsTheBatchWithoutQuit) {
    // A 300 ms time-out makes the stall in message 2 end quickly.
    platform::SetReplyTimeout(std::chrono::milliseconds(300));
    const std::string partial = "Subject: two\r\n\r\n" + std::string(500, 'x') + "\r\n";
    std::vector<Step> script = Login(3);
    for (const auto& s : {Retr(1, kBody1), Dele(1)})
        script.insert(script.end(), s.begin(), s.end());
    // After the partial body, only the probe NOOP gets an answer.
    Add(script, {ScriptedServer::Expect("RETR 2"), ScriptedServer::Send("+OK\r\n" + partial),
                 ScriptedServer::Expect("NOOP"), ScriptedServer::Send("+OK\r\n")});
    ScriptedServer server(script);
    Connect(server, 3,
            {Row(1, kDate, "1", true), Row(2, "2016/01/03 00:00:00", "2", true),
             Row(3, kDate, "1", true)});

    window_->ui()->A1->trigger();
    // Waits for the server to see the session end, which can come after the trigger returns.
    ASSERT_TRUE(server.WaitForSessionEnd());

    EXPECT_EQ(BatchLines(server), (std::vector<std::string>{"RETR 1", "DELE 1", "RETR 2", "NOOP"}));
    EXPECT_TRUE(server.Failures().empty());
    // What arrived is kept under a name that says so, never under a plain
    // save name; the messages stay on the server, their rows ticked.
    EXPECT_EQ(Read("SAVE/160103000000.partial"), partial);
    EXPECT_FALSE(platform::FileExists(folder_ + "SAVE/160103000000"));
    EXPECT_TRUE(RowAt(0).checked && RowAt(1).checked && RowAt(2).checked);
    EXPECT_EQ(RowAt(0).date, "*016/01/02 12:34:56");  // received, the delete taken back
    EXPECT_EQ(RowAt(1).date, "2016/01/03 00:00:00");
    EXPECT_EQ(RowAt(2).date, kDate);
    const std::string text = LastBoxText();
    // A stall is no completion; the counts say what is known: one saved
    // whole, none deleted (no QUIT went out).
    EXPECT_EQ(text.rfind("\"受信→削除→切断\" はエラーのため途中で終わりました。\n\n受信 ： 1/3 "
                         "件\n削除 ： 0/3 件\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("サーバーでは削除されていません"), std::string::npos) << text;
    EXPECT_EQ(text.find("保存したメール"), std::string::npos) << text;
    EXPECT_NE(
        text.find("完全には受信できなかったメール ： 1 件 (保存しましたが、サーバーに残しました)\n"
                  "　途中までの内容 ： SAVE/160103000000.partial"),
        std::string::npos)
        << text;
    EXPECT_EQ(boxes_.back().flags, platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
    EXPECT_FALSE(window_->SessionSocket);
    EXPECT_EQ(window_->State().activity == WindowActivity::kNotConnected, true);
}

// Saving fails for both messages, so neither is deleted. Only RETR and QUIT go out.
TEST_F(BatchTest, UnwritableSaveFolderDeletesNothing) {
    std::vector<Step> script = Login(2);
    for (const auto& s : {Retr(1, kBody1), Retr(2, kBody2), Quit()})
        script.insert(script.end(), s.begin(), s.end());
    ScriptedServer server(script);
    Connect(server, 2, {Row(1, kDate, "1", true), Row(2, kDate, "1", true)});
    const std::string save = dir_.path().toStdString() + "/SAVE";
    // Makes SAVE read-only. If the user can still write to it, the folder is replaced by a file
    // below, and the expected reason changes with it.
    ASSERT_EQ(chmod(save.c_str(), 0555), 0);
    std::string reason = "保存先に書き込む権限がありません。";
    if (access(save.c_str(), W_OK) == 0) {
        reason =
            "保存先のフォルダーまたはドライブが見つかりません "
            "(取り外されたか、接続が切れた可能性があります)。";
        // Permissions do not bind this user: a file where the folder should
        // be fails every move just the same.
        std::filesystem::remove(save);
        ASSERT_TRUE(platform::WriteFileBytes(folder_ + "SAVE", ""));
    }

    window_->ui()->A1->trigger();

    EXPECT_EQ(BatchLines(server), (std::vector<std::string>{"RETR 1", "RETR 2", "QUIT"}));
    EXPECT_TRUE(RowAt(0).checked && RowAt(1).checked);
    EXPECT_EQ(RowAt(0).date, kDate);
    EXPECT_EQ(LastBoxText(),
              "\"受信→削除→切断\" を完了しました。\n\n受信 ： 0/2 件\n削除 ： 0/2 件\n\n"
              "SAVE フォルダーに保存できませんでした ： 2 件\n"
              "　理由 ： " +
                  reason +
                  " (2 件)\n"
                  "失敗したメールはチェックを付けたままです。");
    // Restores write permission so the temporary folder can be removed.
    chmod(save.c_str(), 0755);
}

// Without a server, nothing ticked gives only a warning box. A cancelled confirmation leaves the
// ticks, dates, status, timer and state as they were.
TEST_F(BatchTest, NothingTickedWarnsAndCancelChangesNothing) {
    window_->ListModel()->AddRow(Row(1, kDate, "1", false));
    window_->EnterState(WindowActivity::kConnected);
    // A leftover temp file must be removed even when the command only warns.
    ASSERT_TRUE(platform::WriteFileBytes(TempFilePath(), "left over"));

    window_->ui()->G1->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(Cp932ToUtf8(boxes_[0].text), "対象メールが選択されていません。");
    EXPECT_EQ(boxes_[0].flags, platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
    EXPECT_FALSE(platform::FileExists(TempFilePath()));

    window_->ListModel()->SetChecked(0, true);
    window_->Timer1()->start();
    const std::string status = window_->StatusText();
    answer_ = platform::IdCancel;
    window_->ui()->D1->trigger();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(Cp932ToUtf8(boxes_[1].text),
              "\"削除→切断\" を実行しても宜しいですか？\n対象のメール ： 1 件\n"
              "サーバー上のメールの削除は、切断の後には取り消せません。");
    EXPECT_TRUE(RowAt(0).checked);
    EXPECT_EQ(RowAt(0).date, kDate);
    EXPECT_EQ(window_->StatusText(), status);
    EXPECT_TRUE(window_->Timer1()->isActive());
    EXPECT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    // Stops the timer and leaves the connected state before TearDown.
    window_->Timer1()->stop();
    window_->EnterState(WindowActivity::kNotConnected);
}

}  // namespace

namespace {

// The batch's progress bar moves with the messages and goes when it ends.
TEST_F(BatchTest, ProgressBarCountsTheMessagesAsTheyAreHandled) {
    std::vector<Step> script = Login(3);
    // The replies to RETR 1 and RETR 2 are held, so the watcher can read the bar before each of
    // those messages. RETR 3 is not held.
    Add(script, {ScriptedServer::Expect("RETR 1"), ScriptedServer::Hold(),
                 ScriptedServer::Send("+OK\r\n" + kBody1), ScriptedServer::Expect("RETR 2"),
                 ScriptedServer::Hold(), ScriptedServer::Send("+OK\r\n" + kBody2)});
    const std::vector<Step> third = Retr(3, kBody3);
    script.insert(script.end(), third.begin(), third.end());
    ScriptedServer server(script);
    Connect(server, 3,
            {Row(1, kDate, "1", true), Row(2, kDate, "1", true), Row(3, kDate, "1", true)});
    QProgressBar* bar = window_->BatchProgress();
    EXPECT_TRUE(bar->isHidden());

    std::vector<int> seen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Checks without waiting; the watcher samples the bar only while the server holds a reply.
        if (!server.WaitUntilHeld(0)) return;
        seen.push_back(bar->isHidden() ? -1 : bar->value());
        EXPECT_EQ(bar->maximum(), 3);
        server.Release();
    });
    watcher.start(5);
    window_->ui()->G1->trigger();
    watcher.stop();

    // Before message 1 the bar reads 0, and before message 2 it reads 1. It is hidden again once
    // the batch ends.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(LastBoxText(), "\"受信\" を完了しました。\n\n受信 ： 3/3 件");
}

// A long message shows how much of it has come, against its listed size,
// while it comes; the progress line itself stays as it was. (The fetch keeps
// the youngest few hundred kilobytes in memory, so the count runs behind by
// at most that.)
TEST_F(BatchTest, BytesOfTheMessageInFlightShowAgainstItsListedSize) {
    // The head is 16 + 1048576 + 2 = 1048594 bytes, about 1024.02 KB, all of it sent before the
    // hold.
    const std::string head = "Subject: big\r\n\r\n" + std::string(1024 * 1024, 'x') + "\r\n";
    const std::string rest = std::string(200 * 1024, 'y') + "\r\n.\r\n";
    std::vector<Step> script = Login(1);
    Add(script, {ScriptedServer::Expect("RETR 1"), ScriptedServer::Send("+OK\r\n" + head),
                 ScriptedServer::Hold(), ScriptedServer::Send(rest)});
    ScriptedServer server(script);
    // A listed size of 1224 appears as "1.2 MB" in the status.
    Connect(server, 1, {Row(1, kDate, "1224", true)});

    // While the server holds the rest back: the status line, once it shows
    // the bytes (the window looks every 200 ms), or after a deadline.
    std::string shown;
    // After 10 s the watcher takes whatever status it finds, so a missing byte count fails the
    // checks instead of hanging.
    QDeadlineTimer deadline(10000);
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!server.WaitUntilHeld(0)) return;
        const std::string text = Cp932ToUtf8(window_->StatusText());
        if (text.find(" / 1.2 MB)") == std::string::npos && !deadline.hasExpired()) return;
        shown = text;
        server.Release();
    });
    watcher.start(5);
    window_->ui()->G1->trigger();
    watcher.stop();

    EXPECT_EQ(shown.rfind("No.1 処理中 ... 1/1  (", 0), 0u) << shown;
    EXPECT_NE(shown.find(" / 1.2 MB)"), std::string::npos) << shown;
    // Some of the message, and not more than the server had sent.
    const std::size_t open = shown.find('(');
    ASSERT_NE(open, std::string::npos) << shown;
    // Reads the number after '(' and converts MB to KB. It must be above 0 and within the 1024.02
    // KB sent before the hold, so 1025 is the bound.
    const double amount = std::atof(shown.c_str() + open + 1);
    const bool inMb = shown.find(" MB / ") != std::string::npos;
    const double kb = inMb ? amount * 1024 : amount;
    EXPECT_GT(kb, 0) << shown;
    EXPECT_LE(kb, 1025) << shown;
    EXPECT_EQ(LastBoxText(), "\"受信\" を完了しました。\n\n受信 ： 1/1 件");
    // The saved size includes the terminator line, since SAVE keeps the server's bytes.
    EXPECT_EQ(Read("SAVE/160102123456").size(), head.size() + rest.size());
}

}  // namespace

namespace {

// Whether `label` shows its whole text on one line.
bool ShowsWhole(const QLabel* label) {
    // True only when the label is visible and its text's width fits in its contents rectangle.
    return label->isVisible() && QFontMetrics(label->font()).horizontalAdvance(label->text()) <=
                                     label->contentsRect().width();
}

// The widget's rectangle in the ancestor's coordinates, so that widgets with different parents can
// be compared.
QRect AreaIn(const QWidget* widget, const QWidget* ancestor) {
    return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()};
}

// What a user reads of a running batch fits at the window's designed size:
// the progress line with the bytes in flight, the bar's count and time left,
// the stop hint; none lies over another, and the window keeps its size. The
// time left appears once the batch has run three seconds; gui-xvfb.sh runs
// this in a real window at scale 1, 1.5 and 2.
TEST_F(BatchTest, TheBatchProgressReadsWholeAtEveryScale) {
    // Message 3 sends 1 MiB and then holds. Its listed size of 1024 shows as "1.0 MB".
    const std::string head = "Subject: big\r\n\r\n" + std::string(1024 * 1024, 'x') + "\r\n";
    std::vector<Step> script = Login(3);
    for (const std::vector<Step>& steps : {Retr(1, kBody1), Retr(2, kBody2)})
        script.insert(script.end(), steps.begin(), steps.end());
    Add(script, {ScriptedServer::Expect("RETR 3"), ScriptedServer::Send("+OK\r\n" + head),
                 ScriptedServer::Hold(), ScriptedServer::Send("end\r\n.\r\n")});
    ScriptedServer server(script);
    Connect(server, 3,
            {Row(1, kDate, "1", true), Row(2, kDate, "1", true), Row(3, kDate, "1024", true)});
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const QSize before = window_->size();
    const QLabel* status = window_->findChild<QLabel*>(QStringLiteral("StatusBar1Text"));
    ASSERT_NE(status, nullptr);
    const QProgressBar* bar = window_->BatchProgress();

    bool looked = false;
    // After 15 s the watcher checks whatever is shown, so a missing time-left text fails instead
    // of hanging.
    QDeadlineTimer deadline(15000);
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The layout is checked once, on the first hold at which the text is complete or the
        // deadline has passed.
        if (looked || !server.WaitUntilHeld(0)) return;
        const bool complete = bar->text().contains(QString::fromUtf8("残り")) &&
                              status->text().contains(QStringLiteral(" / 1.0 MB)"));
        if (!complete && !deadline.hasExpired()) return;
        looked = true;
        EXPECT_TRUE(complete) << "status: " << status->text().toStdString()
                              << " / bar: " << bar->text().toStdString();
        EXPECT_EQ(window_->size(), before);
        EXPECT_TRUE(ShowsWhole(status)) << status->text().toStdString();
        EXPECT_TRUE(ShowsWhole(window_->StopHint()));
        EXPECT_TRUE(testing_support::ShowsWholeText(*window_, *status))
            << status->text().toStdString();
        EXPECT_TRUE(testing_support::ShowsWholeText(*window_, *window_->StopHint()));
        ASSERT_TRUE(bar->isVisible());
        // The bar's text needs 8 pixels of room beyond its width.
        EXPECT_LE(QFontMetrics(bar->font()).horizontalAdvance(bar->text()) + 8, bar->width())
            << bar->text().toStdString();
        const QWidget* statusBar = window_->StatusBar1();
        // Each of the three areas must lie within the status bar and overlap neither of the
        // others; comparing addresses skips an area against itself.
        const QRect areas[] = {AreaIn(status, statusBar), AreaIn(bar, statusBar),
                               AreaIn(window_->StopHint(), statusBar)};
        for (const QRect& area : areas) {
            EXPECT_TRUE(statusBar->rect().contains(area));
            for (const QRect& other : areas) {
                if (&other != &area) {
                    EXPECT_FALSE(area.intersects(other));
                }
            }
        }
        testing_support::SaveScreenshot(*window_, QStringLiteral("batch-progress"));
        server.Release();
    });
    watcher.start(20);
    window_->ui()->G1->trigger();
    watcher.stop();

    // Proves the hold was reached and the layout checked.
    EXPECT_TRUE(looked);
    EXPECT_EQ(window_->size(), before);
    EXPECT_EQ(LastBoxText(), "\"受信\" を完了しました。\n\n受信 ： 3/3 件");
}

}  // namespace
