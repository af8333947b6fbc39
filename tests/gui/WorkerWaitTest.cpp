// The foreground wait keeps the window alive, and the keep-alive timer's
// handler talks to the server only while a session is open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

using testing_support::ClientConnection;
using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using testing_support::TempProgramFolder;
using S = ScriptedServer;
using namespace std::chrono_literals;

namespace {

class PaintCounter : public QWidget {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

}  // namespace

TEST(WorkerWait, WindowRepaintsAndMenusRespondWhileAWorkerWaitsOutATimeOut) {
    ReplyTimeoutFor timeout(300ms);
    InstallEventPump();  // the application's own event processing
    ScriptedServer server({S::Expect("NOOP"), S::Stall()});
    ClientConnection client(server);

    PaintCounter widget;
    widget.resize(100, 100);
    widget.show();
    QApplication::processEvents();
    const int paintsBefore = widget.paints;

    QMenu menu(&widget);
    QAction* action = menu.addAction("item");
    int triggered = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        widget.update();
    });
    ticker.start(20);
    QTimer::singleShot(60, action, &QAction::trigger);

    EXPECT_EQ(RunKeepAlive(client.Socket()), kWorkerTimedOut);
    ticker.stop();
    EXPECT_EQ(triggered, 1);
    EXPECT_GE(ticks, 3);
    EXPECT_GT(widget.paints, paintsBefore);
}

TEST(WorkerWait, KeepAliveTickSendsNoopOnlyWithASession) {
    ReplyTimeoutFor timeout(300ms);
    TempProgramFolder folder;
    ScriptedServer server({S::Expect("NOOP"), S::Send("+OK\r\n")});
    ClientConnection client(server);
    Tmfdkestra window;

    WorkerResult = 5;
    window.SessionSocket.reset();
    window.Timer1Timer();
    EXPECT_EQ(WorkerResult.load(), 5);  // no start-and-wait took place
    EXPECT_TRUE(server.Received().empty());

    // Nor while the window is not in the connected state.
    window.SessionSocket = client.Socket();
    window.Timer1Timer();
    EXPECT_EQ(WorkerResult.load(), 5);

    window.EnterState(WindowActivity::kConnected);
    window.Timer1Timer();
    EXPECT_EQ(WorkerResult.load(), kWorkerOk);
    EXPECT_EQ(server.Received(), std::vector<std::string>{"NOOP"});
    window.SessionSocket.reset();
    window.EnterState(WindowActivity::kNotConnected);
}

// A keep-alive answered late, and a batch chosen while it waits: the batch
// waits for the keep-alive to end, and the window keeps repainting all
// through both waits.
TEST(WorkerWait, BatchChosenDuringASlowKeepAliveWaitsForItWhileTheWindowRepaints) {
    InstallEventPump();
    TempProgramFolder folder;
    ScriptedServer server({S::Expect("NOOP"), S::Hold(), S::Send("+OK\r\n"), S::Expect("RETR 1"),
                           S::Send("+OK\r\nSubject: a\r\n\r\nbody\r\n.\r\n"), S::Expect("QUIT"),
                           S::Send("+OK\r\n")});
    ClientConnection client(server);
    Tmfdkestra window;
    ReplyTimeoutFor timeout(5s);  // the server answers within it, only slowly
    window.show();
    window.SessionSocket = client.Socket();
    MessageRow row;
    row.caption = "1";
    row.date = "2016/01/02 12:34:56";
    row.size = "1";
    row.checked = true;
    window.ListModel()->AddRow(row);
    window.EnterState(WindowActivity::kConnected);
    platform::SetMessageBoxAnswerer(
        [](const platform::ShownMessageBox&) { return platform::IdOk; });

    int ticksWhileBatchWaited = 0;
    bool batchStarted = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        window.update();
        if (batchStarted && server.Received().size() == 1) ++ticksWhileBatchWaited;
    });
    ticker.start(20);
    // Once the NOOP is on its way, the user chooses 受信; the server answers
    // the NOOP only after the batch has waited through several slices.
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(0, &window, [&] {
            batchStarted = true;
            window.ui()->G1->trigger();
            window.Timer1()->stop();  // no further keep-alive in this test
        });
    });
    QTimer releaser;
    QObject::connect(&releaser, &QTimer::timeout, [&] {
        if (ticksWhileBatchWaited >= 10) {
            releaser.stop();
            server.Release();
        }
    });
    releaser.start(10);

    window.Timer1Timer();
    ticker.stop();
    platform::SetMessageBoxAnswerer({});
    EXPECT_GE(ticksWhileBatchWaited, 10);
    // The batch's RETR came after the keep-alive's reply, never over it.
    EXPECT_EQ(server.SentWhileHeld(), std::vector<std::string>{""});
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"NOOP", "RETR 1"}));
    EXPECT_TRUE(window.SessionSocket->InStep());
    MailClose(window.SessionSocket);
    window.SessionSocket.reset();
    window.EnterState(WindowActivity::kNotConnected);
}
