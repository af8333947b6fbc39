// mfd-localpop: a stand-in for the host product's local mailbox server.
//
//   mfd-localpop --ini PATH/mfdmain.ini --port N [--listen ADDR] [--timeout S]
//
// Serves the mailbox folders of mfdmain.ini over POP3 (see Maildrop.h for
// user names, passwords and IDs) on ADDR (127.0.0.1 by default). With port
// 0 the system picks a free port. Once listening it prints "PORT <n>" on
// standard output, so that scripts and tests can find it. Each session runs
// on its own thread; a client that sends nothing for S seconds (default 600,
// RFC 1939's autologout) is dropped. Every command received is logged on
// standard error, passwords masked. SIGTERM or SIGINT ends the server:
// sessions still open end without QUIT, so their deletions do not happen.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "tools/localpop/Maildrop.h"
#include "tools/localpop/Pop3Session.h"

namespace {

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    char c = 's';
    // Only async-signal-safe calls here; a full pipe already means "stop".
    ssize_t ignored = ::write(stopPipe[1], &c, 1);
    (void)ignored;
}

bool StopRequested() {
    return platform::WaitReadable(stopPipe[0], std::chrono::milliseconds(0));
}

void Log(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Every wait below also ends when the stop pipe becomes readable.
bool SendAll(int fd, const std::string& bytes, int timeoutMs) {
    return platform::SendAll(fd, bytes.data(), bytes.size(), std::chrono::milliseconds(timeoutMs),
                             stopPipe[0]);
}

// Reads one command line; false when the client went, was idle too long,
// sent an overlong line or the server is stopping.
bool ReadCommand(int fd, std::string& pending, std::string& line, int timeoutMs) {
    constexpr std::size_t kMaxCommand = 1024;  // RFC 1939 allows 255 octets
    while (true) {
        if (platform::TakeLine(pending, line)) return true;
        if (pending.size() > kMaxCommand) return false;
        if (!platform::WaitReadable(fd, std::chrono::milliseconds(timeoutMs), stopPipe[0]))
            return false;
        char buffer[512];
        long n = platform::RecvOnce(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void Serve(platform::SocketHandle owned, int id,
           const std::vector<localpop::MailboxConfig>& mailboxes, localpop::MailboxLocks& locks,
           int timeoutMs) {
    const int client = owned.Get();
    std::string prefix = "[" + std::to_string(id) + "] ";
    static std::atomic<unsigned> counter{0};
    std::string timestamp = "<" + std::to_string(::getpid()) + "." + std::to_string(++counter) +
                            "." + std::to_string(::time(nullptr)) + "@mfd-localpop>";
    localpop::Pop3Session session(mailboxes, locks, timestamp);
    if (!SendAll(client, session.Greeting(), timeoutMs)) return;
    std::string pending, line;
    while (!session.Finished() && ReadCommand(client, pending, line, timeoutMs)) {
        Log(prefix + localpop::Pop3Session::LoggedForm(line));
        if (!SendAll(client, session.Handle(line), timeoutMs)) break;
    }
    Log(prefix + (session.Finished() ? "session ended" : "session dropped"));
}

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: mfd-localpop --ini PATH/mfdmain.ini --port N [--listen ADDR] "
                 "[--timeout SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit must fail a write, not end the server together with
    // every client's session.
    platform::IgnoreFileSizeSignal();
    std::string ini, listen = "127.0.0.1";
    long port = -1, timeoutSeconds = 600;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        std::string value = argv[++i];
        char* end = nullptr;
        if (arg == "--ini") {
            ini = value;
        } else if (arg == "--listen") {
            listen = value;
        } else if (arg == "--port") {
            port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return Usage();
        } else if (arg == "--timeout") {
            timeoutSeconds = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || timeoutSeconds < 1 || timeoutSeconds > 86400) return Usage();
        } else {
            return Usage();
        }
    }
    if (ini.empty() || port < 0) return Usage();

    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const std::vector<localpop::MailboxConfig> mailboxes = localpop::LoadMailboxes(ini);
    for (const localpop::MailboxConfig& mailbox : mailboxes)
        Log("mailbox " + mailbox.user + " at " + mailbox.folder);
    if (mailboxes.empty()) Log("no mailbox folder found in " + ini);

    platform::SocketHandle listener = platform::ListenTcp(listen, static_cast<int>(port));
    if (!listener.IsOpen()) {
        Log("cannot listen on " + listen + " port " + std::to_string(port) + ": " +
            std::strerror(errno));
        return 1;
    }
    std::printf("PORT %d\n", platform::BoundPort(listener));
    std::fflush(stdout);

    localpop::MailboxLocks locks;
    std::list<Worker> workers;
    const int timeoutMs = static_cast<int>(timeoutSeconds * 1000);
    constexpr std::size_t kMaxSessions = 16;
    int nextId = 0;
    while (!StopRequested()) {
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        // Wake at least once a second to reap finished sessions.
        if (!platform::WaitReadable(listener.Get(), std::chrono::seconds(1), stopPipe[0])) continue;
        platform::SocketHandle client = platform::Accept(listener);
        if (!client.IsOpen()) continue;
        if (workers.size() >= kMaxSessions) {
            SendAll(client.Get(), "-ERR too many sessions\r\n", 1000);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        int id = ++nextId;
        Log("[" + std::to_string(id) + "] connected");
        workers.push_back(Worker{std::thread([client = std::move(client), id, &mailboxes, &locks,
                                              timeoutMs, done]() mutable {
                                     try {
                                         Serve(std::move(client), id, mailboxes, locks, timeoutMs);
                                     } catch (const std::exception& error) {
                                         // One session fails, not the server.
                                         Log("[" + std::to_string(id) + "] ended: " + error.what());
                                     } catch (...) {
                                         Log("[" + std::to_string(id) + "] ended by an error");
                                     }
                                     done->store(true);
                                 }),
                                 done});
    }
    for (Worker& worker : workers) worker.thread.join();
    Log("stopped");
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    return 0;
}
