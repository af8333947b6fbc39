// The yardstick for the listing figures: a plain POP3 client that does the
// listing's network work and nothing else. It deliberately shares no code
// with the program (not platform/, not pop3/): it is what the program is
// measured against, so a slow path in our own layers must not slow it too.
//
//   bench_pop3_client list HOST PORT USER PASSWORD [pipelined]
//       one connection: USER, PASS, STAT, LIST, UIDL, CAPA, then TOP n 0 for
//       every message, as the program's listing sends them. Sequential by
//       default: each command is written once its predecessor's reply is
//       read whole (a blocking recv loop into one buffer). "pipelined" sends
//       the TOP commands ahead within 4 KiB of commands in flight, as the
//       program does over a server offering PIPELINING (RFC 2449). Prints
//       "seconds=S headers=N bytes=B": S from before the connect to the last
//       header read (QUIT is sent after the clock stops, as the program's
//       listing leaves its session open), B the bytes of all the replies.
//   bench_pop3_client rtt HOST PORT USER PASSWORD N
//       after the login, N NOOPs one after the other; prints "rtt_ms=M", the
//       mean time of one command and its reply (the round trip of the path).
//
// Every read is bounded by a 60 s time-out; a reply that is not "+OK" ends
// the run with code 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 60000;
constexpr std::size_t kWindowBytes = 4096;

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// A blocking line reader over the socket: one buffer, refilled by recv only
// when it holds no whole line.
class Conn {
  public:
    Conn(const std::string& host, int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_.get() < 0) Fail("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) Fail("address " + host);
        if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            Fail("connect");
        // Commands are small writes each waiting for a reply: Nagle would
        // hold a pipelined batch's tail back for an ACK.
        int one = 1;
        ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void Send(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            ssize_t n = ::send(fd_.get(), text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("send");
            at += static_cast<std::size_t>(n);
        }
    }

    // One line without its CR LF; a line longer than the buffer comes back
    // in pieces (only the multi-line terminator's test cares, and a piece
    // that is not a whole line never tests equal to ".").
    std::string Line() {
        for (;;) {
            const char* start = buf_.data() + begin_;
            const void* lf = std::memchr(start, '\n', end_ - begin_);
            if (lf != nullptr) {
                const std::size_t len = static_cast<const char*>(lf) - start;
                std::string line(start, len > 0 && start[len - 1] == '\r' ? len - 1 : len);
                begin_ += len + 1;
                bytes_ += len + 1;
                return line;
            }
            if (begin_ > 0) {
                std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            if (end_ == buf_.size()) {
                std::string piece(buf_.data(), end_);
                bytes_ += end_;
                end_ = 0;
                return piece;
            }
            Fill();
        }
    }

    std::string Status() {
        std::string line = Line();
        if (line.rfind("+OK", 0) != 0) Fail("reply: " + line);
        return line;
    }

    void Multiline() {
        Status();
        while (Line() != ".") {
        }
    }

    std::size_t Bytes() const { return bytes_; }

  private:
    void Fill() {
        pollfd p{fd_.get(), POLLIN, 0};
        int r = ::poll(&p, 1, kTimeoutMs);
        if (r < 0 && errno == EINTR) return;
        if (r <= 0) Fail("time-out");
        ssize_t n = ::recv(fd_.get(), buf_.data() + end_, buf_.size() - end_, 0);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) Fail("closed");
        end_ += static_cast<std::size_t>(n);
    }

    Fd fd_;
    std::vector<char> buf_ = std::vector<char>(64 * 1024);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t bytes_ = 0;
};

int Login(Conn& c, const std::string& user, const std::string& password) {
    c.Status();
    c.Send("USER " + user + "\r\n");
    c.Status();
    c.Send("PASS " + password + "\r\n");
    c.Status();
    c.Send("STAT\r\n");
    const std::string stat = c.Status();
    return std::atoi(stat.c_str() + 3);
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int List(const std::string& host, int port, const std::string& user, const std::string& password,
         bool pipelined) {
    const auto start = std::chrono::steady_clock::now();
    Conn c(host, port);
    const int count = Login(c, user, password);
    for (const char* command : {"LIST\r\n", "UIDL\r\n", "CAPA\r\n"}) {
        c.Send(command);
        c.Multiline();
    }
    if (!pipelined) {
        for (int n = 1; n <= count; ++n) {
            c.Send("TOP " + std::to_string(n) + " 0\r\n");
            c.Multiline();
        }
    } else {
        // Commands in flight stay within the window, so a send never waits
        // on the server reading.
        std::vector<std::size_t> sizes(static_cast<std::size_t>(count) + 1);
        int sent = 0;
        std::size_t inFlight = 0;
        for (int taken = 0; taken < count; ++taken) {
            std::string batch;
            while (sent < count) {
                std::string command = "TOP " + std::to_string(sent + 1) + " 0\r\n";
                if (sent > taken && inFlight + command.size() > kWindowBytes) break;
                inFlight += command.size();
                sizes[static_cast<std::size_t>(++sent)] = command.size();
                batch += command;
            }
            if (!batch.empty()) c.Send(batch);
            c.Multiline();
            inFlight -= sizes[static_cast<std::size_t>(taken) + 1];
        }
    }
    const double seconds = Since(start);
    c.Send("QUIT\r\n");
    c.Status();
    std::printf("seconds=%.4f headers=%d bytes=%zu\n", seconds, count, c.Bytes());
    return 0;
}

int Rtt(const std::string& host, int port, const std::string& user, const std::string& password,
        int times) {
    Conn c(host, port);
    Login(c, user, password);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        c.Send("NOOP\r\n");
        c.Status();
    }
    const double ms = Since(start) * 1000.0 / times;
    c.Send("QUIT\r\n");
    c.Status();
    std::printf("rtt_ms=%.3f\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if ((a.size() == 5 || (a.size() == 6 && a[5] == "pipelined")) && a[0] == "list")
            return List(a[1], std::atoi(a[2].c_str()), a[3], a[4], a.size() == 6);
        if (a.size() == 6 && a[0] == "rtt" && std::atoi(a[5].c_str()) > 0)
            return Rtt(a[1], std::atoi(a[2].c_str()), a[3], a[4], std::atoi(a[5].c_str()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pop3_client: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: bench_pop3_client list HOST PORT USER PASSWORD [pipelined] | "
                 "rtt HOST PORT USER PASSWORD N\n");
    return 2;
}
