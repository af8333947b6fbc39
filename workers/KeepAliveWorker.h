// TEMP3NP: the keep-alive "NOOP" that stops an idle session from being
// dropped by the server.
#pragma once

#include "pop3/Connection.h"
#include "workers/WorkerThread.h"

class TEMP3NP : public WorkerThread {
  public:
    explicit TEMP3NP(MailSession session);

  protected:
    void Execute() override;
    pop3::Connection& Session() const override { return *session_; }

  private:
    MailSession session_;
};
