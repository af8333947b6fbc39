// Helpers for tests of the socket workers: a client connection to a
// ScriptedServer that closes itself, and a program folder of its own with
// the SAVE folder the fetch writes into.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "pop3/Connection.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "workers/Workers.h"

namespace testing_support {

// A session connected to the server without reading a greeting: the
// workers' exchanges start on it at once.
class ClientConnection {
  public:
    explicit ClientConnection(const ScriptedServer& server)
        : ClientConnection(
              platform::ConnectTcp("127.0.0.1", server.Port(), std::chrono::seconds(5))) {}
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;
    const MailSession& Socket() const { return session_; }
    bool Connected() const { return !session_->IsShut(); }
    // What the system holds for the client that no receive has taken yet.
    // Any thread, unlike the session's own view of its stream, which
    // belongs to whoever reads.
    std::size_t QueuedInSocket() const { return platform::PendingBytes(socket_); }

  private:
    explicit ClientConnection(platform::SocketHandle socket)
        : socket_(socket.Get()), session_(std::make_shared<pop3::Connection>(std::move(socket))) {}

    int socket_;  // owned by session_, which lives as long as this
    MailSession session_;
};

// A fresh folder under the system temp folder, removed again at the end.
class TempProgramFolder {
  public:
    TempProgramFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mfdworkers-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directory(path_ + "/TEMP");
        std::filesystem::create_directory(path_ + "/SAVE");
        platform::SetProgramFolderForTesting(path_ + "/");
    }
    ~TempProgramFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Sets the reply time-out for one test and puts the previous one back.
class ReplyTimeoutFor {
  public:
    explicit ReplyTimeoutFor(std::chrono::milliseconds timeout) : saved_(platform::ReplyTimeout()) {
        platform::SetReplyTimeout(timeout);
    }
    ~ReplyTimeoutFor() { platform::SetReplyTimeout(saved_); }

  private:
    std::chrono::milliseconds saved_;
};

// Installs an event pump for one test and puts the one before back.
class PumpFor {
  public:
    explicit PumpFor(std::function<void()> pump) : before_(pop3::ForegroundPumpInstalled()) {
        SetWorkerEventPump([pump = std::move(pump)](bool) { pump(); });
    }
    ~PumpFor() { SetWorkerEventPump(before_); }
    PumpFor(const PumpFor&) = delete;
    PumpFor& operator=(const PumpFor&) = delete;

  private:
    std::function<void(bool)> before_;
};

// Once the server waits in a Hold step and the client has received every
// byte sent before it, lets the server go on: what follows then arrives in
// a receive of its own. With `done`, also once that is set (a reader that
// stops at an end line leaves the bytes after it). False when the server
// never held or the bytes stayed for 5 s.
inline bool ReleaseOnceTaken(ScriptedServer& server, const ClientConnection& client,
                             const std::atomic<bool>* done = nullptr) {
    if (!server.WaitUntilHeld()) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(done != nullptr && done->load()) && client.QueuedInSocket() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.Release();
    return true;
}

}  // namespace testing_support
