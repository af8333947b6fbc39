// The window's one state: what it enables, how the running work is asked
// to stop, and the ways out that leave the window in a state that is true
// (a dropped session, an exception).
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "platform/CodePage.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

void Tmfdkestra::EnterState(WindowActivity activity) {
    if (activity != state_.activity) awaited_.clear();
    state_.activity = activity;
    state_.stopAsked = false;
    ApplyState();
}

void Tmfdkestra::ShowAwaited(const std::string& text) {
    awaited_ = text;
    ApplyState();
}

void Tmfdkestra::AskStop() {
    if (!ActionsIn(state_).stopByKey) return;
    state_.stopAsked = true;
    // A wait for the server ends at once (a connect, a name lookup and a
    // QUIT included); the reply it cuts leaves the session out of step.
    // Between two exchanges the work stops at its next check and the
    // session stays as it was.
    if (stop_) stop_->Request();
    if (SessionSocket) SessionSocket->RequestStop();
    ApplyState();
}

void Tmfdkestra::ApplyState() {
    const WindowActions a = ActionsIn(state_);
    const Ui::Tmfdkestra& f = *ui_;
    // The connect items keep their own states (a placeholder stays grey);
    // their menu is what the state switches.
    f.C1->menuAction()->setEnabled(a.connect);
    f.G1->setEnabled(a.receive);
    f.F1->menuAction()->setEnabled(a.extended);
    for (QAction* item : {f.J1, f.D1, f.A1}) item->setEnabled(a.extended);
    f.Q1->setEnabled(a.disconnect);
    f.X1->setEnabled(a.exit);
    for (QAction* item : {f.F2, f.H0, f.H1, f.H2, f.H3}) item->setEnabled(a.viewOptions);
    if (securityItem_) securityItem_->setEnabled(a.security);
    ApplyStateToDiagnostics(a);
    f.ListView1->setEnabled(a.list);
    QString hint = QString::fromUtf8("Esc で中止");
    if (!awaited_.empty()) hint = platform::ToQString(awaited_) + QString::fromUtf8(" ・ ") + hint;
    stopHint_->setText(hint);
    stopHint_->setVisible(a.stopByKey);
    if (state_.activity != WindowActivity::kBatch) batchProgress_->hide();
    if (tickCount_) UpdateTickCount();
    // The keep-alive runs exactly while a session is idle; a restart of
    // the state keeps its count.
    if (!a.keepAlive || !SessionSocket)
        timer1_->stop();
    else if (!timer1_->isActive())
        timer1_->start();
    // Grey is the colour of no session; a connect gives the rows the
    // list's own colour from its start.
    SetListFontGrey(state_.activity == WindowActivity::kNotConnected);
    if (a.busy != busyCursorShown_) {
        busyCursorShown_ = a.busy;
        if (a.busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
}

void Tmfdkestra::ResetToNotConnected() {
    EnterState(WindowActivity::kNotConnected);
    ListModel()->SetColouring(false);
    StatusBar1()->setToolTip(QString());
}

CloseResult Tmfdkestra::DropSession() {
    // Held here: the close runs the event pump.
    MailSession session = std::move(SessionSocket);
    CloseResult closed = CloseResult::kClosedWithoutQuit;
    // A stop that cut the work before (a reply, so the session is out of
    // step), or one asked for during the close.
    bool stopped = state_.stopAsked && session;
    if (session) {
        // The close is a wait like any other: Esc ends it.
        if (!stop_) stop_ = session->Stop();
        EnterState(WindowActivity::kClosing);
        SetStatusText(platform::Cp932("切断中 ..."));
        if (session->InStep()) ShowAwaited(platform::Cp932("QUIT の応答を待っています"));
        // Nothing may still be on the socket but this close.
        WaitForKeepAliveToEnd();
        closed = MailClose(session);
        stopped = stopped || state_.stopAsked;
    }
    stop_.reset();
    ResetToNotConnected();
    std::string status = "接続待機中 ...";
    if (stopped && session->DeletesMarked() > 0) {
        status +=
            closed == CloseResult::kQuitUnanswered
                ? " (QUIT の応答を待たずに切断しました。削除がサーバーで実行されたかは分かりません)"
                : " (QUIT を送らずに切断しました。サーバー上のメールは削除されていません)";
    } else if (stopped && closed == CloseResult::kQuitUnanswered) {
        status += " (QUIT の応答を待たずに切断しました)";
    } else if (stopped && closed == CloseResult::kClosedWithoutQuit) {
        status += " (中止したため、QUIT を送らずに切断しました)";
    }
    SetStatusText(platform::Cp932(status));
    // The warning belongs to the session that ended.
    if (sessionWarning_) sessionWarning_->hide();
    return closed;
}

void Tmfdkestra::RecoverFromException(const char* firstLine, std::exception_ptr error) {
    // Nothing tells where in a reply the work stopped: nothing more is sent.
    if (SessionSocket) SessionSocket->MarkOutOfStep(pop3::why::kInternal);
    try {
        (void)DropSession();
    } catch (...) {
        SessionSocket.reset();
        ResetToNotConnected();
    }
    ListView1()->setFocus();
    platform::ShowMessageBox(this, ExceptionBoxText(firstLine, error),
                             platform::MbOk | platform::MbIconError | platform::MbTopmost);
}
