#include "check/RunLimit.h"

#include "platform/Process.h"

RunLimit::RunLimit(std::chrono::steady_clock::time_point answerBy,
                   std::function<std::string()> line, platform::ConsoleStream stream, int exitCode,
                   std::function<void()> beforeLine)
    : line_(std::move(line)),
      beforeLine_(std::move(beforeLine)),
      stream_(stream),
      exitCode_(exitCode) {
    watcher_ = std::thread([this, answerBy] {
        try {
            Watch(answerBy);
        } catch (...) {
            // The line could not be made or written (no memory for it): the
            // run still ends by its deadline.
            platform::ExitProcess(exitCode_);
        }
    });
}

RunLimit::~RunLimit() {
    {
        platform::MutexLock lock(mutex_);
        finished_ = true;
        changed_.NotifyAll();
    }
    watcher_.join();
}

void RunLimit::Watch(std::chrono::steady_clock::time_point deadline) {
    platform::MutexLock lock(mutex_);
    while (!finished_ && std::chrono::steady_clock::now() < deadline)
        changed_.WaitUntil(mutex_, deadline);
    if (finished_) return;
    // Held to the end: a Finish that comes now waits, and the process ends
    // under it.
    finished_ = true;
    if (beforeLine_) beforeLine_();
    platform::WriteConsole(stream_, line_() + "\n");
    platform::ExitProcess(exitCode_);
}

void RunLimit::Finish(const std::string& out, const std::string& err) {
    platform::MutexLock lock(mutex_);
    if (finished_) return;
    finished_ = true;
    changed_.NotifyAll();
    if (!out.empty()) platform::WriteConsole(platform::ConsoleStream::kOut, out);
    if (!err.empty()) platform::WriteConsole(platform::ConsoleStream::kErr, err);
}
