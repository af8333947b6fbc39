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
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "platform/Files.h"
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
    pollfd fd{stopPipe[0], POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

void Log(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Waits for `fd` to become ready for `events`, the stop pipe or the idle
// limit. True only when `fd` is ready.
bool Wait(int fd, short events, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {stopPipe[0], POLLIN, 0}};
    while (true) {
        int rc = ::poll(fds, 2, timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || fds[1].revents != 0) return false;
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool SendAll(int fd, const std::string& bytes, int timeoutMs) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (!Wait(fd, POLLOUT, timeoutMs)) return false;
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one command line; false when the client went, was idle too long,
// sent an overlong line or the server is stopping.
bool ReadCommand(int fd, std::string& pending, std::string& line, int timeoutMs) {
    constexpr std::size_t kMaxCommand = 1024;  // RFC 1939 allows 255 octets
    while (true) {
        if (platform::TakeLine(pending, line)) return true;
        if (pending.size() > kMaxCommand) return false;
        if (!Wait(fd, POLLIN, timeoutMs)) return false;
        char buffer[512];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void Serve(int client, int id, const std::vector<localpop::MailboxConfig>& mailboxes,
           localpop::MailboxLocks& locks, int timeoutMs) {
    Fd owned(client);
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

int Listen(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, freeaddrinfo);
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 16) == 0) return fd;
        ::close(fd);
    }
    return -1;
}

int BoundPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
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

    Fd listener(Listen(listen, static_cast<int>(port)));
    if (listener.get() < 0) {
        Log("cannot listen on " + listen + " port " + std::to_string(port) + ": " +
            std::strerror(errno));
        return 1;
    }
    std::printf("PORT %d\n", BoundPort(listener.get()));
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
        if (!Wait(listener.get(), POLLIN, 1000)) continue;
        int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (workers.size() >= kMaxSessions) {
            SendAll(client, "-ERR too many sessions\r\n", 1000);
            ::close(client);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        int id = ++nextId;
        Log("[" + std::to_string(id) + "] connected");
        workers.push_back(Worker{std::thread([client, id, &mailboxes, &locks, timeoutMs, done] {
                                     Serve(client, id, mailboxes, locks, timeoutMs);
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
