#include <QTimer>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "workers/Workers.h"

void Tmfdkestra::Timer1Timer() {
    if (!ActionsIn(state_).keepAlive || !SessionSocket) return;
    try {
        // Held for the exchange: its wait runs the event pump, and a handler
        // in there may disconnect.
        const MailSession session = SessionSocket;
        (void)RunKeepAlive(session);
        // A keep-alive that failed leaves a session nothing more can be
        // sent on; the window must not go on showing it as connected. The
        // handler that ran meanwhile may have changed the window already.
        if (session->InStep() || SessionSocket != session || !ActionsIn(state_).keepAlive) return;
        DropAfterKeepAlive();
    } catch (...) {
        RecoverFromException("接続維持 (NOOP) の途中でエラーが発生しました。",
                             std::current_exception());
    }
}

void Tmfdkestra::DropAfterKeepAlive() {
    const std::string why = SessionSocket->WhyOutOfStep();
    (void)DropSession();
    SetStatusText(platform::Cp932("接続待機中 ... (接続が切れました ： ") + why +
                  platform::Cp932(")"));
}
