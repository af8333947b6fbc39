// The keep-alive worker: the "NOOP" that stops an idle session from being
// dropped by the server.
#pragma once

#include "pop3/Connection.h"
#include "workers/WorkerThread.h"

class KeepAliveWorker : public WorkerThread {
  public:
    explicit KeepAliveWorker(MailSession session);

  protected:
    void Execute() override;
    pop3::Connection& Session() const override { return *session_; }

  private:
    MailSession session_;
};
