// The fetch worker: fetches one whole message with RETR or TOP into the caller's
// buffer and the temp file, streaming its oldest tier into the file. Started
// by RunFetch (workers/Workers.h), which documents what the caller gets.
#pragma once

#include <cstddef>

#include "pop3/Connection.h"
#include "workers/WorkerThread.h"

class FetchWorker : public WorkerThread {
  public:
    FetchWorker(MailSession session, int number, char* buffer, std::size_t size,
                unsigned char useRetr, bool pauses = true, bool bufferZeroed = false);

  protected:
    void Execute() override;
    pop3::Connection& Session() const override { return *session_; }

  private:
    MailSession session_;
    int number_;
    char* buffer_;
    std::size_t size_;
    unsigned char useRetr_;
    bool pauses_;        // the 5 ms pause at each move between tiers
    bool bufferZeroed_;  // the caller's buffer reads as zeros already
};
