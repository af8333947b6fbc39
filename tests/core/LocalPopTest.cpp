// mfd-localpop as a child process over a host folder of its own, driven by
// the mail library and by raw POP3 commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Files.h"
#include "platform/Socket.h"
#include "pop3/MailLibrary.h"
#include "pop3/ReplyLines.h"
#include "settings/Scramble.h"

// Declared here for posix_spawn, which passes the parent's environment on to the child.
extern char** environ;

using namespace std::chrono_literals;

namespace {

class LocalPop : public ::testing::Test {
  protected:
    void SetUp() override {
        // A short reply timeout makes a hung server fail a test within seconds; TearDown sets it
        // back to 60 s.
        platform::SetReplyTimeout(5000ms);
        char pattern[] = "/tmp/mfd-localpop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        mailbox_ = dir_ + "/MBOX1";
        std::filesystem::create_directory(mailbox_);
        // HOST_1's MBOX_PATH is the mailbox folder followed by a backslash. HOST_2 points at a
        // folder that is never created.
        Write(dir_ + "/mfdmain.ini",
              "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nMBOX_PATH=" + mailbox_ +
                  "\\\r\n[HOST_2]\r\nMBOX_PATH=" + dir_ + "/missing\r\n");
        // The password file holds the scrambled form, while the logins below use the plain "s3cret
        // pw".
        Write(mailbox_ + "/_PASS_.CFG", "PASS~" + ScramblePassword("s3cret pw") + "\r\n");
        // 001.eml is 67 bytes, with an X-UIDL header and a body line that starts with a dot.
        // 002.eml uses bare LF line ends, and 003.eml is 25 bytes. notes.txt lacks the .eml
        // ending, and the listings below show three messages.
        Write(mailbox_ + "/001.eml",
              "Subject: first\r\nX-UIDL: upstream-0001\r\n\r\nline\r\n.starts with a dot\r\n");
        Write(mailbox_ + "/002.eml", "Subject: second\n\nbare LF\n");
        Write(mailbox_ + "/003.eml", "Subject: third\r\n\r\nthree\r\n");
        Write(mailbox_ + "/notes.txt", "not a message");
        Start();
    }

    void TearDown() override {
        Stop();
        platform::SetReplyTimeout(60000ms);
        std::filesystem::remove_all(dir_);
    }

    static void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileBytes(path, bytes)) << path;
    }

    void Start() {
        std::string binary = std::string(MFD_BINARY_DIR) + "/mfd-localpop";
        ASSERT_TRUE(std::filesystem::exists(binary)) << binary;
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to the pipe and its stderr to stderr.txt, which Log() reads
        // after the run.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string log = dir_ + "/stderr.txt";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::string ini = dir_ + "/mfdmain.ini";
        // Port 0 lets the child pick a free port, which it then prints on stdout.
        std::vector<std::string> args = {binary, "--ini", ini, "--port", "0", "--timeout", "30"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ASSERT_EQ(rc, 0);
        // The child announces its port once it listens.
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (text.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd fd{out[0], POLLIN, 0};
            // Polls in 100 ms steps until a full line has arrived or 10 s have passed.
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[64];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        // The first line must start with "PORT ", and the number after it is the listening port.
        ASSERT_EQ(text.rfind("PORT ", 0), 0u) << text;
        port_ = std::stoi(text.substr(5));
        ASSERT_GT(port_, 0);
    }

    // SIGTERM to our child only, then its exit status (-1 when it did not end).
    int Stop() {
        // pid_ is -1 when the child was never spawned or Stop already reaped it, so a second call
        // from TearDown does nothing.
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Checks for the exit every 10 ms up to the 10 s deadline, then falls back to SIGKILL.
            std::this_thread::sleep_for(10ms);  // polling the child's state, not a timed wait
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    std::string Log() {
        std::string bytes;
        platform::ReadFileBytes(dir_ + "/stderr.txt", bytes);
        return bytes;
    }

    std::string dir_, mailbox_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// One raw command on the session; its status line, and for a multi-line
// reply the body too.
std::string Raw(const MailSession& session, const std::string& command, bool multiline) {
    // Bypasses the library's command helpers. It writes the command line itself and reads the
    // status line, which is returned without its line break. For a multi-line reply it then reads
    // the body up to its end mark with 1 MiB limits.
    std::string wire = command + "\r\n";
    if (session->SendAll(wire, pop3::ReplyDeadline()) != pop3::Io::kOk) return "send failed";
    std::string status, body;
    if (pop3::ReadLine(*session, status, 4096, pop3::ReplyDeadline()) != pop3::Io::kOk)
        return "read failed";
    pop3::ReplyClock clock(0);
    // A body is read only after an +OK status, since an -ERR reply has none.
    if (multiline && status.rfind("+OK", 0) == 0 &&
        pop3::ReadMultiline(*session, body, {1 << 20, 1 << 20, 1 << 20}, clock) != pop3::Io::kOk)
        return "body failed";
    return status + "\n" + body;
}

}  // namespace

TEST_F(LocalPop, ServesListsReadsAndDeletesAtQuit) {
    MailSession session = MailOpen("127.0.0.1", port_);
    ASSERT_TRUE(session);
    // Returns the message count, 3 here, with the APOP flag set.
    EXPECT_EQ(MailLogin(session, "MBOX1", "s3cret pw", 1), 3);  // APOP
    // Worked size: "Subject: second", the empty line and "bare LF" are 15, 0 and 7 bytes, each
    // plus 2 for CR LF, 28 in all.
    EXPECT_EQ(MailGetSize(session, 2), 28);                     // bare LF counted as CR LF
    std::string uid;
    EXPECT_EQ(MailGetUid(session, 1, uid, 256), 0);
    EXPECT_EQ(uid.size(), 32u);
    MailHeader header;
    EXPECT_EQ(MailGetHeader(session, 3, header, 65536), 0);
    EXPECT_EQ(header.subject, "third");

    // The sizes match the files with every line end counted as CR LF: 67, 28 and 25.
    EXPECT_EQ(Raw(session, "LIST", true), "+OK\n1 67\r\n2 28\r\n3 25\r\n");
    std::string uidl = Raw(session, "UIDL", true);
    EXPECT_NE(uidl.find("1 " + uid + "\r\n"), std::string::npos) << uidl;
    // OIDL: the upstream ID from X-UIDL, else the UIDL answer.
    std::string oidl = Raw(session, "OIDL", true);
    // Message 1 has an X-UIDL header, so OIDL gives that ID instead of the 32-character UIDL
    // answer.
    EXPECT_EQ(oidl.substr(0, oidl.find("2 ")), "+OK\n1 upstream-0001\r\n");
    std::string uid2;
    EXPECT_EQ(MailGetUid(session, 2, uid2, 256), 0);
    EXPECT_NE(oidl.find("2 " + uid2 + "\r\n"), std::string::npos) << oidl;
    // With an argument, OIDL answers on the status line alone.
    EXPECT_EQ(Raw(session, "OIDL 1", false), "+OK 1 upstream-0001\n");
    // The dot-stuffed line comes back whole.
    EXPECT_EQ(Raw(session, "RETR 1", true),
              "+OK 67 octets\nSubject: first\r\nX-UIDL: upstream-0001\r\n\r\nline\r\n"
              ".starts with a dot\r\n");
    EXPECT_EQ(Raw(session, "TOP 3 0", true), "+OK\nSubject: third\r\n\r\n");
    EXPECT_EQ(Raw(session, "NOOP", false), "+OK\n");

    EXPECT_EQ(MailDelete(session, 2), 0);
    // After DELE 2 the count is 2 and the size is 67 + 25 = 92.
    EXPECT_EQ(Raw(session, "STAT", false), "+OK 2 92\n");
    EXPECT_EQ(Raw(session, "RETR 2", false).rfind("-ERR", 0), 0u);
    // RSET undoes the pending deletion, so message 2 can be deleted again.
    EXPECT_EQ(Raw(session, "RSET", false), "+OK\n");
    EXPECT_EQ(MailDelete(session, 2), 0);
    EXPECT_EQ(MailDelete(session, 3), 0);
    // The deletions are still pending; files are removed only when the session ends with QUIT in
    // MailClose.
    EXPECT_TRUE(std::filesystem::exists(mailbox_ + "/002.eml"));  // only at QUIT
    MailClose(session);
    EXPECT_TRUE(std::filesystem::exists(mailbox_ + "/001.eml"));
    EXPECT_FALSE(std::filesystem::exists(mailbox_ + "/002.eml"));
    EXPECT_FALSE(std::filesystem::exists(mailbox_ + "/003.eml"));

    // The next session sees what is left.
    session = MailOpen("127.0.0.1", port_);
    ASSERT_TRUE(session);
    // The mailbox name matches regardless of case. One message is left, and this time the plain
    // login is used.
    EXPECT_EQ(MailLogin(session, "mbox1", "s3cret pw", 0), 1);
    MailClose(session);

    // Exit status 0 after SIGTERM with no session open.
    EXPECT_EQ(Stop(), 0);
    std::string log = Log();
    EXPECT_NE(log.find("OIDL 1"), std::string::npos) << log;
    // The log records the commands but masks the password argument.
    EXPECT_NE(log.find("PASS ****"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(LocalPop, RefusesWrongPasswordsAndSecondLogins) {
    MailSession session = MailOpen("127.0.0.1", port_);
    ASSERT_TRUE(session);
    EXPECT_LT(MailLogin(session, "MBOX1", "wrong", 1), 0);
    EXPECT_LT(MailLogin(session, "MBOX1", "wrong", 0), 0);
    EXPECT_LT(MailLogin(session, "missing", "s3cret pw", 0), 0);
    EXPECT_EQ(MailLogin(session, "MBOX1", "s3cret pw", 0), 3);

    // A second session on the same mailbox is refused while the first holds
    // it; a silent client does not hold up anybody else.
    platform::SocketHandle idle = platform::ConnectTcp("127.0.0.1", port_, 5000ms);
    ASSERT_TRUE(idle.IsOpen());
    MailSession second = MailOpen("127.0.0.1", port_);
    ASSERT_TRUE(second);
    // Refused because the first session still holds MBOX1.
    EXPECT_LT(MailLogin(second, "MBOX1", "s3cret pw", 0), 0);
    MailClose(second);
    MailClose(session);
    idle.Close();
}

TEST_F(LocalPop, EndsCleanlyOnSigtermWithASessionOpen) {
    MailSession session = MailOpen("127.0.0.1", port_);
    ASSERT_TRUE(session);
    ASSERT_EQ(MailLogin(session, "MBOX1", "s3cret pw", 0), 3);
    ASSERT_EQ(MailDelete(session, 1), 0);
    // The child exits with 0 even with a logged-in session and a pending deletion open.
    EXPECT_EQ(Stop(), 0);
    // No QUIT: the deletion did not happen.
    EXPECT_TRUE(std::filesystem::exists(mailbox_ + "/001.eml"));
    MailClose(session);
}
