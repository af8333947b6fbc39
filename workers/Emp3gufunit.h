// TEMP3GUF: the unique-ID list (the command in IdListCommand, "UIDL" or
// "OIDL") for the connect-and-list operation.
#pragma once

#include <cstddef>
#include <string>

#include "workers/WorkerThread.h"

class TEMP3GUF : public WorkerThread {
  public:
    // `body` belongs to the caller, which keeps it until the wait is over.
    TEMP3GUF(int socket, std::string* body, std::size_t capacity);

    // The arguments of the most recent start; each worker works from its
    // own copy (see GETORGMAIL).
    static int Socket;
    static std::string* Body;
    static std::size_t Capacity;

  protected:
    void Execute() override;

  private:
    int socket_;
    std::string* body_;
    std::size_t capacity_;
    std::string command_;  // IdListCommand as it was at the start
};
