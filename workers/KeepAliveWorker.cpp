#include "workers/KeepAliveWorker.h"

#include <cstdio>
#include <cstring>

#include "pop3/StatusLine.h"
#include "workers/ReplyReader.h"

KeepAliveWorker::KeepAliveWorker(MailSession session) : session_(std::move(session)) {}

void KeepAliveWorker::Execute() {
    pop3::Connection& session = *session_;
    platform::MutexLock lock(session.WorkerLock());
    std::snprintf(session.CommandBuffer, sizeof session.CommandBuffer, "NOOP\r\n");
    WorkerCode code = SendCommand(session);
    if (code == kWorkerOk) code = ReadStatusLine(session, pop3::ReplyDeadline());
    if (code == kWorkerOk &&
        pop3::StatusOf(std::string_view(session.ReceiveBuffer)) != pop3::Status::kOk)
        code = kWorkerFailed;
    // A NOOP that was not answered "+OK" in time may still be answered
    // later, and that answer would be read as the next command's.
    if (code != kWorkerOk) session.MarkOutOfStep(pop3::why::kKeepAlive);
    SetResult(code);
}
