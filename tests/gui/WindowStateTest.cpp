// The window's one state in the real window (offscreen): what each state
// enables, what a handler does when it is called anyway, and how every way
// out of connecting, listing, a batch or an exchange ends in a state that
// is true. Faults are exact here: a scripted server, or a mailbox server
// whose commands can be slowed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "support/Pop3Mailbox.h"
#include "support/ProgramFolderFixture.h"
#include "support/ScriptedServer.h"
#include "support/TestRows.h"
#include "support/WhenReady.h"
#include "support/WindowTestSupport.h"
#include "support/WorkerTestSupport.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

namespace {

using platform::Cp932;
using platform::Cp932ToUtf8;
using testing_support::Pop3Mailbox;
using testing_support::PumpFor;
using testing_support::ScriptedServer;
using Step = ScriptedServer::Step;

const char kDate[] = "2016/01/02 12:34:56";
const std::string kBody1 = "Subject: one\r\n\r\nfirst\r\n.\r\n";
const std::string kBody2 = "Subject: two\r\n\r\nsecond\r\n.\r\n";

std::vector<Step> Login(const std::string& stat) {
    return {ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Login("user", "secret", stat)};
}

MessageRow Row(int number, bool checked) {
    return testing_support::TestRow(std::to_string(number), kDate, "1", "a@example.com", "s", "no",
                                    checked);
}

using testing_support::WhenReady;

class WindowStateTest : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::CreateDirectory(folder_ + "HOST"));
        platform::SetReplyTimeout(std::chrono::milliseconds(2000));
        RecordBoxes();
        window_ = std::make_unique<Tmfdkestra>();
        window_->show();
    }
    void TearDown() override {
        if (window_ && window_->SessionSocket) MailClose(window_->SessionSocket);
        window_.reset();
        ProgramFolderFixture::TearDown();
        platform::SetReplyTimeout(std::chrono::milliseconds(60000));
    }

    // A logged-in session on `server`, as a listing leaves it, and rows.
    void Attach(int port, const std::string& count, std::vector<MessageRow> rows) {
        MailSession session = MailOpen("127.0.0.1", port);
        ASSERT_TRUE(session);
        ASSERT_EQ(MailLogin(session, "user", "secret", 0), std::stoi(count));
        window_->SessionSocket = session;
        for (const MessageRow& row : rows) window_->ListModel()->AddRow(row);
        window_->EnterState(WindowActivity::kConnected);
        window_->ConnectedStatusText = Cp932("接続中");
    }
    // Slot 0 pointed at `port`, and its connect item chosen.
    void ConnectThroughMenu(int port) {
        testing_support::OfferAccount(*window_, testing_support::LoopbackAccount(port))->trigger();
    }
    const Ui::Tmfdkestra& form() { return *window_->ui(); }
    std::string LastBox() { return boxes_.empty() ? "" : Cp932ToUtf8(boxes_.back().text); }
    // The save names in SAVE/ (digits and a dot; nothing else counts).
    std::vector<std::string> SaveFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_ + "SAVE/")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789.") == std::string::npos) names.push_back(name);
        }
        return names;
    }
    // What a user sees of the state.
    void ExpectNotConnectedAndUsable() {
        EXPECT_EQ(window_->State().activity, WindowActivity::kNotConnected);
        EXPECT_FALSE(window_->SessionSocket);
        EXPECT_TRUE(form().C1->menuAction()->isEnabled());
        EXPECT_TRUE(form().X1->isEnabled());
        EXPECT_FALSE(form().Q1->isEnabled());
        EXPECT_TRUE(window_->ListView1()->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    std::unique_ptr<Tmfdkestra> window_;
};

// What each state enables: the menu table of the three connection states,
// and the same rule carried to the batch, an exchange and the close.
TEST_F(WindowStateTest, EveryItemFollowsTheOneState) {
    struct Case {
        WindowActivity activity;
        bool stop;  // the stop asked for by 切断 (its question answered OK)
        bool connect, receive, extended, disconnect, exit, options, list, busy;
        bool stopHint;  // "Esc で中止" shows in the status bar
    };
    using A = WindowActivity;
    const Case cases[] = {
        {A::kNotConnected, false, true, false, false, false, true, true, true, false, false},
        // A connect that waits for a server that never greets can be left.
        {A::kConnecting, false, false, false, false, true, false, false, false, true, true},
        {A::kConnecting, true, false, false, false, false, false, false, false, true, false},
        {A::kListing, false, false, false, false, true, false, false, false, true, true},
        {A::kListing, true, false, false, false, false, false, false, false, true, false},
        {A::kConnected, false, false, true, true, true, false, false, true, false, false},
        {A::kBatch, false, false, false, false, true, false, false, false, true, true},
        {A::kBatch, true, false, false, false, false, false, false, false, true, false},
        {A::kExchange, false, false, false, false, true, false, false, false, true, true},
        {A::kExchange, true, false, false, false, false, false, false, false, true, false},
        // So can a QUIT that is never answered.
        {A::kClosing, false, false, false, false, true, false, false, false, true, true},
        {A::kClosing, true, false, false, false, false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ActivityName(c.activity)) + (c.stop ? " + stop" : ""));
        window_->EnterState(c.activity);
        boxes_.clear();
        if (c.stop) {
            window_->Q1Click();
            // A connect, a listing or a close stops at a word; a batch or an
            // exchange asks first.
            EXPECT_EQ(boxes_.size(),
                      c.activity == A::kBatch || c.activity == A::kExchange ? 1u : 0u);
            EXPECT_TRUE(window_->State().stopAsked);
        }
        EXPECT_EQ(form().C1->menuAction()->isEnabled(), c.connect);
        EXPECT_EQ(window_->SecurityItem()->isEnabled(), c.connect);
        EXPECT_EQ(form().G1->isEnabled(), c.receive);
        for (QAction* item : {form().F1->menuAction(), form().J1, form().D1, form().A1})
            EXPECT_EQ(item->isEnabled(), c.extended);
        EXPECT_EQ(window_->ViewHeaderItem()->isEnabled(), c.receive);
        EXPECT_EQ(form().Q1->isEnabled(), c.disconnect);
        EXPECT_EQ(form().X1->isEnabled(), c.exit);
        for (QAction* item : {form().F2, form().H0, form().H1, form().H2, form().H3})
            EXPECT_EQ(item->isEnabled(), c.options);
        EXPECT_EQ(window_->ListView1()->isEnabled(), c.list);
        EXPECT_EQ(QApplication::overrideCursor() != nullptr, c.busy);
        EXPECT_EQ(window_->StopHint()->isVisibleTo(window_.get()), c.stopHint);

        // Whatever still reaches a handler in a busy state changes nothing.
        if (IsBusy(c.activity)) {
            const WindowState before = window_->State();
            boxes_.clear();
            window_->ListModel()->AddRow(Row(1, true));
            window_->G1Click();
            window_->X1Click();
            EXPECT_FALSE(window_->close());
            window_->ListModel()->Clear();
            EXPECT_EQ(window_->State().activity, before.activity);
            EXPECT_TRUE(window_->isVisible());
            // At most the refusal to close, never a confirmation.
            for (const auto& box : boxes_)
                EXPECT_EQ(Cp932ToUtf8(box.text), "\"切断\" を実行してから \"終了\" して下さい。");
        }
    }
    window_->EnterState(WindowActivity::kNotConnected);
}

// A second 切断 while QUIT's answer is awaited ends the wait: the window
// closes the connection without waiting further, asks nothing, and sends
// no second QUIT.
TEST_F(WindowStateTest, SecondDisconnectWhileQuitIsAwaitedEndsTheWait) {
    std::vector<Step> script = Login("+OK 1 100\r\n");
    script.insert(script.end(), {ScriptedServer::Expect("QUIT"), ScriptedServer::Hold(),
                                 ScriptedServer::Send("+OK bye\r\n")});
    ScriptedServer server(script);
    Attach(server.Port(), "1", {Row(1, false)});

    bool disconnectOnWhileClosing = false;
    std::string hint;
    WhenReady second([&] { return server.WaitUntilHeld(0); },
                     [&] {
                         disconnectOnWhileClosing = form().Q1->isEnabled();
                         hint = platform::FromQString(window_->StopHint()->text());
                         // The item, the handler itself and Esc, as a user in a hurry.
                         form().Q1->trigger();
                         window_->Q1Click();
                         window_->StopRequestedByKey();
                     });
    window_->Q1Click();
    server.Release();

    EXPECT_TRUE(second.Done());
    EXPECT_TRUE(disconnectOnWhileClosing);
    EXPECT_EQ(Cp932ToUtf8(hint), "QUIT の応答を待っています ・ Esc で中止");
    ASSERT_EQ(boxes_.size(), 1u);  // the one confirmation
    EXPECT_EQ(Cp932ToUtf8(boxes_[0].text), "\"切断\" を実行しても宜しいですか？");
    EXPECT_EQ(Cp932ToUtf8(window_->StatusText()),
              "接続待機中 ... (QUIT の応答を待たずに切断しました)");
    ExpectNotConnectedAndUsable();
    EXPECT_TRUE(server.WaitForSessionEnd());
    const std::vector<std::string> lines = server.Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 1);
    EXPECT_TRUE(server.Failures().empty());
}

TEST_F(WindowStateTest, CloseBoxWhileABatchWaitsIsRefusedAndTheBatchEnds) {
    std::vector<Step> script = Login("+OK 1 100\r\n");
    script.insert(script.end(), {ScriptedServer::Expect("RETR 1"), ScriptedServer::Hold(),
                                 ScriptedServer::Send("+OK\r\n" + kBody1)});
    ScriptedServer server(script);
    Attach(server.Port(), "1", {Row(1, true)});

    bool closed = true;
    WhenReady closer([&] { return server.WaitUntilHeld(0); },
                     [&] {
                         closed = window_->close();
                         server.Release();
                     });
    form().G1->trigger();

    EXPECT_TRUE(closer.Done());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->State().activity, WindowActivity::kConnected);
    EXPECT_EQ(SaveFiles().size(), 1u);
    EXPECT_EQ(LastBox().rfind("\"受信\" を完了しました。", 0), 0u) << LastBox();
}

TEST_F(WindowStateTest, ServerClaimingTwoBillionMessagesIsRefusedInPlainJapanese) {
    // The connect asks CAPA before the login; this server does not know it.
    std::vector<Step> script = Login("+OK 2000000000 0\r\n");
    script.insert(script.begin() + 1,
                  {ScriptedServer::Expect("CAPA"), ScriptedServer::Send("-ERR unknown\r\n")});
    script.insert(script.end(), {ScriptedServer::Expect("QUIT"), ScriptedServer::Send("+OK\r\n")});
    ScriptedServer server(script);
    ConnectThroughMenu(server.Port());

    ASSERT_EQ(boxes_.size(), 1u);
    const std::string text = LastBox();
    EXPECT_EQ(text.rfind("メール数の確認に失敗しました。\n", 0), 0u) << text;
    EXPECT_NE(text.find("2,000,000,000 件"), std::string::npos) << text;
    EXPECT_NE(text.find("サーバーの応答 ： +OK 2000000000 0"), std::string::npos) << text;
    ExpectNotConnectedAndUsable();
    // Nothing was asked of the server beyond the count.
    EXPECT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Received().back(), "QUIT");

    // The window connects and lists afterwards.
    Pop3Mailbox mailbox(
        {Pop3Mailbox::Message("u1", "a@example.test", "one", "Mon, 01 Jan 2024 09:00:00 +0000")});
    ConnectThroughMenu(mailbox.Port());
    EXPECT_EQ(window_->State().activity, WindowActivity::kConnected);
    EXPECT_EQ(window_->ListModel()->Count(), 1);
}

TEST_F(WindowStateTest, ExceptionInsideAListingLeavesAWindowThatConnectsAgain) {
    Pop3Mailbox mailbox(
        {Pop3Mailbox::Message("u1", "a@example.test", "one", "Mon, 01 Jan 2024 09:00:00 +0000"),
         Pop3Mailbox::Message("u2", "b@example.test", "two", "Mon, 01 Jan 2024 09:00:00 +0000")});
    for (const char* kind : {"memory", "other"}) {
        SCOPED_TRACE(kind);
        boxes_.clear();
        bool thrown = false;
        // A slow LIST makes the listing wait, and a wait runs the pump.
        mailbox.SetCommandHook([](const std::string& line) {
            if (line == "LIST") std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        {
            // The first wait inside the listing throws.
            PumpFor pump([&] {
                if (!thrown) {
                    thrown = true;
                    if (std::string(kind) == "memory") throw std::bad_alloc();
                    throw std::runtime_error("injected");
                }
                QCoreApplication::processEvents();
            });
            ConnectThroughMenu(mailbox.Port());
        }
        ASSERT_TRUE(thrown);
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string text = LastBox();
        EXPECT_EQ(text.rfind("一覧の取得を中止しました。\n原因 ： ", 0), 0u) << text;
        if (std::string(kind) == "memory")
            EXPECT_NE(text.find("メモリーが足りません"), std::string::npos) << text;
        else
            EXPECT_NE(text.find("詳細 ： injected"), std::string::npos) << text;
        EXPECT_EQ(boxes_[0].flags & 0xF0u, static_cast<unsigned>(platform::MbIconError));
        ExpectNotConnectedAndUsable();
    }
    mailbox.SetCommandHook({});
    ConnectThroughMenu(mailbox.Port());
    EXPECT_EQ(window_->State().activity, WindowActivity::kConnected);
    EXPECT_EQ(window_->ListModel()->Count(), 2);
}

// 切断 during a batch whose message goes on arriving while the question is
// open: the stop lands between two messages, so nothing is cut and the
// session stays usable.
TEST_F(WindowStateTest, StopBetweenMessagesKeepsTheSessionConnectedAndUsable) {
    std::vector<Step> script = Login("+OK 2 100\r\n");
    script.insert(
        script.end(),
        {ScriptedServer::Expect("RETR 1"), ScriptedServer::Send("+OK\r\nSubject: one\r\n"),
         ScriptedServer::Hold(), ScriptedServer::Send("\r\nfirst\r\n.\r\n"),
         ScriptedServer::Expect("RETR 2"), ScriptedServer::Send("+OK\r\n" + kBody2)});
    ScriptedServer server(script);
    Attach(server.Port(), "2", {Row(1, true), Row(2, true)});

    // The question is answered only once the message is in whole.
    platform::SetMessageBoxAnswerer([&](const platform::ShownMessageBox& box) {
        boxes_.push_back(box);
        if (Cp932ToUtf8(box.text).rfind("処理を中止しますか？", 0) == 0) {
            server.Release();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (WorkerResult.load() != kWorkerOk && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        return platform::IdOk;
    });
    WhenReady esc([&] { return server.WaitUntilHeld(0); }, [&] { form().Q1->trigger(); });
    form().G1->trigger();

    ASSERT_TRUE(esc.Done());
    const std::string summary = LastBox();
    EXPECT_EQ(summary.rfind("\"受信\" を中止しました。", 0), 0u) << summary;
    EXPECT_NE(summary.find("途中で中止しました。"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("失敗したメールは"), std::string::npos) << summary;
    EXPECT_EQ(window_->State().activity, WindowActivity::kConnected);
    ASSERT_TRUE(window_->SessionSocket && window_->SessionSocket->InStep());
    EXPECT_FALSE(window_->ListModel()->Row(0).checked);
    EXPECT_TRUE(window_->ListModel()->Row(1).checked);

    // The next 受信 goes out and comes back.
    boxes_.clear();
    form().G1->trigger();
    EXPECT_EQ(LastBox().rfind("\"受信\" を完了しました。", 0), 0u) << LastBox();
    EXPECT_EQ(SaveFiles().size(), 2u);
    std::vector<std::string> sent = server.Received();
    sent.erase(sent.begin(), sent.begin() + 3);
    EXPECT_EQ(sent, (std::vector<std::string>{"RETR 1", "RETR 2"}));
    EXPECT_TRUE(server.Failures().empty());
}

// A stop that cuts a reply: the window is not connected at once and says
// why; nothing committing was sent.
TEST_F(WindowStateTest, StopInTheMiddleOfAMessageDisconnectsAndSaysWhy) {
    std::vector<Step> script = Login("+OK 2 100\r\n");
    script.insert(script.end(),
                  {ScriptedServer::Expect("RETR 1"),
                   ScriptedServer::Send("+OK\r\nSubject: one\r\n"), ScriptedServer::Stall()});
    ScriptedServer server(script);
    Attach(server.Port(), "2", {Row(1, true), Row(2, true)});
    WhenReady esc([&] { return server.Received().size() == 4; },
                  [&] { window_->StopRequestedByKey(); });
    form().A1->trigger();

    ASSERT_TRUE(esc.Done());
    const std::string summary = LastBox();
    EXPECT_EQ(
        summary.rfind("\"受信→削除→切断\" を中止しました。\n\n受信 ： 0/2 件\n削除 ： 0/2 件\n", 0),
        0u)
        << summary;
    EXPECT_NE(summary.find("途中で中止しました。"), std::string::npos) << summary;
    ExpectNotConnectedAndUsable();
    EXPECT_TRUE(SaveFiles().empty());
    server.Stop();
    const std::vector<std::string> sent = server.Received();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELE 1"), 0);
}

// A keep-alive that goes unanswered leaves a session nothing can be sent
// on: the window no longer shows it as connected.
TEST_F(WindowStateTest, UnansweredKeepAliveEndsTheConnectedState) {
    std::vector<Step> script = Login("+OK 1 100\r\n");
    script.insert(script.end(), {ScriptedServer::Expect("NOOP"), ScriptedServer::Stall()});
    ScriptedServer server(script);
    platform::SetReplyTimeout(std::chrono::milliseconds(300));
    Attach(server.Port(), "1", {Row(1, false)});
    window_->Timer1()->start();
    window_->Timer1Timer();

    ExpectNotConnectedAndUsable();
    EXPECT_FALSE(window_->Timer1()->isActive());
    EXPECT_EQ(Cp932ToUtf8(window_->StatusText()).rfind("接続待機中 ... (接続が切れました ： ", 0),
              0u)
        << Cp932ToUtf8(window_->StatusText());
    EXPECT_EQ(window_->ListModel()->Count(), 1);  // the rows stay
    server.Stop();
    EXPECT_EQ(server.Received().back(), "NOOP");
}

}  // namespace
