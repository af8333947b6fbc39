#include <QTimer>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "workers/Workers.h"

void Tmfdkestra::Timer1Timer() {
    if (state_.activity != WindowActivity::kConnected || !SessionSocket) return;
    // Held for the exchange: its wait runs the event pump, and a handler in
    // there may disconnect.
    const MailSession session = SessionSocket;
    (void)RunKeepAlive(session);
    // A keep-alive that failed leaves a session nothing more can be sent on;
    // the window must not go on showing it as connected. The handler that
    // ran meanwhile may have changed the window already.
    if (session->InStep() || SessionSocket != session ||
        state_.activity != WindowActivity::kConnected)
        return;
    DropAfterKeepAlive();
}

void Tmfdkestra::DropAfterKeepAlive() {
    const std::string why = SessionSocket->WhyOutOfStep();
    DropSession();
    SetStatusText(platform::Cp932("接続待機中 ... (接続が切れました ： ") + why +
                  platform::Cp932(")"));
}
