// TEMP3NP: the keep-alive "NOOP" that stops an idle session from being
// dropped by the server.
#pragma once

#include "workers/WorkerThread.h"

class TEMP3NP : public WorkerThread {
  public:
    explicit TEMP3NP(int socket);

    // The argument of the most recent start; each worker works from its
    // own copy (see GETORGMAIL).
    static int Socket;

  protected:
    void Execute() override;

  private:
    int socket_;
};
