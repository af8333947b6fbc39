// The foreground wait keeps the window alive, and the keep-alive timer's
// handler talks to the server only while a session is open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "app/Unit1.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"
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
    SetWorkerEventPump({});  // the application's own event processing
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

    EXPECT_EQ(RunKeepAlive(client.Socket()), -4);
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

    window.SessionSocket = client.Socket();
    window.Timer1Timer();
    EXPECT_EQ(WorkerResult.load(), 1);
    EXPECT_EQ(server.Received(), std::vector<std::string>{"NOOP"});
    window.SessionSocket.reset();
}
