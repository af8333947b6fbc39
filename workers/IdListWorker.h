// TEMP3GUF: the unique-ID list (the command in IdListCommand, "UIDL" or
// "OIDL") for the connect-and-list operation.
#pragma once

#include <cstddef>
#include <string>

#include "pop3/Connection.h"
#include "workers/WorkerThread.h"

class TEMP3GUF : public WorkerThread {
  public:
    // `body` belongs to the caller, which keeps it until the wait is over.
    TEMP3GUF(MailSession session, std::string* body, std::size_t capacity);

  protected:
    void Execute() override;

  private:
    MailSession session_;
    std::string* body_;
    std::size_t capacity_;
    std::string command_;  // IdListCommand as it was at the start
};
