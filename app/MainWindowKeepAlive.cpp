#include "app/MainWindow.h"
#include "workers/Workers.h"

void Tmfdkestra::Timer1Timer() {
    // A failed keep-alive changes nothing here: the next command on the
    // session meets the failure itself.
    if (SessionSocket) (void)RunKeepAlive(SessionSocket);
}
