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

ConnectionState Tmfdkestra::Tag() const {
    switch (state_.activity) {
        case WindowActivity::kNotConnected:
            return ConnectionState::kNotConnected;
        case WindowActivity::kConnecting:
        case WindowActivity::kListing:
            return state_.stopAsked ? ConnectionState::kStopAsked : ConnectionState::kConnected;
        default:
            return ConnectionState::kConnected;
    }
}

void Tmfdkestra::EnterState(WindowActivity activity) {
    state_.activity = activity;
    state_.stopAsked = false;
    ApplyState();
}

void Tmfdkestra::AskStop() {
    if (!IsBusy(state_.activity) || state_.activity == WindowActivity::kClosing || state_.stopAsked)
        return;
    state_.stopAsked = true;
    // A wait for the server ends at once; the reply it cuts leaves the
    // session out of step. Between two exchanges the work stops at its next
    // check and the session stays as it was.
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
    stopHint_->setVisible(a.stopByKey);
    if (state_.activity != WindowActivity::kBatch) batchProgress_->hide();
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

void Tmfdkestra::DropSession() {
    Timer1()->stop();
    // Held here: the close runs the event pump.
    MailSession session = std::move(SessionSocket);
    if (session) {
        // Nothing may still be on the socket but this close.
        WaitForKeepAliveToEnd();
        MailClose(session);
    }
    ResetToNotConnected();
    SetStatusText(platform::Cp932("接続待機中 ..."));
    SetListFontGrey(true);
    // The warning belongs to the session that ended.
    if (sessionWarning_) sessionWarning_->hide();
}

void Tmfdkestra::RecoverFromException(const char* firstLine, std::exception_ptr error) {
    // Nothing tells where in a reply the work stopped: nothing more is sent.
    if (SessionSocket) SessionSocket->MarkOutOfStep(pop3::why::kInternal);
    try {
        DropSession();
    } catch (...) {
        SessionSocket.reset();
        ResetToNotConnected();
    }
    ListView1()->setFocus();
    platform::ShowMessageBox(this, ExceptionBoxText(firstLine, error),
                             platform::MbOk | platform::MbIconError | platform::MbTopmost);
}
