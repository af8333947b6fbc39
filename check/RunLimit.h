// The whole run's deadline. Every wait on the server is bounded by the
// reply time-out, but a server that answers each command just before it
// runs out can still hold a run for many times that, and a mailbox of
// thousands of messages takes its time; a monitoring system wants an answer
// before the time it gave the check. Just before the deadline, the run's
// one output is the line `line` makes then, and the process ends with its
// code at once: the session is dropped where it stands, before QUIT or
// without waiting for QUIT's answer. Either way nothing is committed (the
// check never marks a message for deletion).
//
// The run's own output goes through Finish, so that exactly one of the two
// is written, whole.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/Console.h"
#include "platform/Mutex.h"

class RunLimit {
  public:
    // At `answerBy`, `beforeLine` runs (on the watching thread; may be
    // empty), then `line()` (ended by "\n") goes to `stream` and the
    // process ends with `exitCode`.
    RunLimit(std::chrono::steady_clock::time_point answerBy, std::function<std::string()> line,
             platform::ConsoleStream stream, int exitCode, std::function<void()> beforeLine = {});
    // Stops watching; never ends the process.
    ~RunLimit();
    RunLimit(const RunLimit&) = delete;
    RunLimit& operator=(const RunLimit&) = delete;

    // Writes `out` to stdout and `err` to stderr unless the deadline has
    // passed (the process is then ending, and this call does not return).
    void Finish(const std::string& out, const std::string& err);

  private:
    void Watch(std::chrono::steady_clock::time_point deadline);

    const std::function<std::string()> line_;
    const std::function<void()> beforeLine_;
    const platform::ConsoleStream stream_;
    const int exitCode_;
    platform::Mutex mutex_;
    platform::CondVar changed_;
    bool finished_ GUARDED_BY(mutex_) = false;
    std::thread watcher_;
};
