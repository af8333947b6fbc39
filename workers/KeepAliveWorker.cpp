#include "workers/KeepAliveWorker.h"

#include <cstdio>
#include <cstring>

#include "workers/ReplyReader.h"

TEMP3NP::TEMP3NP(MailSession session) : session_(std::move(session)) {}

void TEMP3NP::Execute() {
    pop3::Connection& session = *session_;
    platform::MutexLock lock(session.WorkerLock());
    std::snprintf(session.CommandBuffer, sizeof session.CommandBuffer, "NOOP\r\n");
    int code = SendCommand(session);
    if (code == kWorkerOk) code = ReadStatusLine(session, pop3::ReplyDeadline());
    if (code == kWorkerOk && std::strncmp(session.ReceiveBuffer, "+OK", 3) != 0)
        code = kWorkerFailed;
    // A NOOP that was not answered "+OK" in time may still be answered
    // later, and that answer would be read as the next command's.
    if (code != kWorkerOk) session.MarkOutOfStep(pop3::why::kKeepAlive);
    SetResult(code);
}
