// Esc in every wait the user starts: a server that stalls in one phase of a
// connect (the name lookup, the TCP connect, the TLS handshake, the
// greeting, the login) or of the close (QUIT never answered). Esc ends the
// wait within half a second, the window is not connected and says why, and
// a new connect works. The reply time-out is far longer than any of this,
// so only the stop can end the wait.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "platform/gui/MessageBox.h"
#include "settings/SecuritySettings.h"
#include "support/Pop3Mailbox.h"
#include "support/ProgramFolderFixture.h"
#include "support/ScriptedServer.h"
#include "support/WhenReady.h"
#include "support/WindowTestSupport.h"
#include "support/WorkerTestSupport.h"
#include "ui_MainWindow.h"

using platform::Cp932ToUtf8;
using testing_support::ScriptedServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A server that accepts and then says nothing: a TLS client waits in its
// handshake, a POP3 client for the greeting. It counts the connections it
// took and the bytes it was sent (a ClientHello shows the handshake began).
class SilentServer {
  public:
    SilentServer() {
        listener_ = platform::ListenTcp("127.0.0.1", 0);
        port_ = platform::BoundPort(listener_);
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { Run(); });
    }
    ~SilentServer() {
        if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : clients_) ::close(fd);
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }
    long BytesReceived() const { return bytes_.load(); }

  private:
    void Run() {
        while (true) {
            std::vector<pollfd> fds{{listener_.Get(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) return;
            if (fds[1].revents != 0) return;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(listener_.Get(), nullptr, nullptr);
                if (client >= 0) {
                    clients_.push_back(client);
                    ++accepted_;
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buffer[4096];
                const long got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (got > 0) bytes_ += got;
            }
        }
    }

    platform::SocketHandle listener_;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::vector<int> clients_;  // server thread only until it ends
    std::atomic<int> accepted_{0};
    std::atomic<long> bytes_{0};
    std::thread thread_;
};

// A listener whose queue of connections is full: a further connect stays
// in its handshake, the SYN dropped, for as long as the client waits.
class FullListener {
  public:
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Fills the queue: these connects complete, nobody accepts them.
        for (int i = 0; i < 4; ++i) {
            platform::SocketHandle filler =
                platform::ConnectTcp("127.0.0.1", port_, std::chrono::milliseconds(200));
            if (filler.IsOpen()) fillers_.push_back(std::move(filler));
        }
    }
    ~FullListener() { ::close(listener_); }
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<platform::SocketHandle> fillers_;
};

using testing_support::WhenReady;

class StopWaitTest : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::CreateDirectory(folder_ + "HOST"));
        RecordBoxes();
        window_ = std::make_unique<Tmfdkestra>();
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void TearDown() override {
        platform::HoldNameLookupsForTesting(false);
        window_.reset();
        ProgramFolderFixture::TearDown();
    }

    // Chooses slot 0 pointed at `host`:`port`; returns once the handler has.
    void Connect(const std::string& host, int port, bool simpleDisplay = true) {
        AccountSlot account = testing_support::LoopbackAccount(port);
        account.host = host;
        window_->ui()->F2->setChecked(simpleDisplay);
        testing_support::OfferAccount(*window_, account)->trigger();
    }

    // Presses Esc once `ready` holds, noting what the status bar offered
    // then; the time from the key to the return of the handler that waited
    // is `took`.
    struct Pressed {
        std::string hint;
        bool disconnectOn = false;
        Clock::time_point at;
    };
    std::unique_ptr<WhenReady> EscWhen(std::function<bool()> ready, Pressed& pressed) {
        return std::make_unique<WhenReady>(std::move(ready), [this, &pressed] {
            pressed.hint = platform::FromQString(window_->StopHint()->isVisibleTo(window_.get())
                                                     ? window_->StopHint()->text()
                                                     : QString());
            pressed.disconnectOn = window_->ui()->Q1->isEnabled();
            pressed.at = Clock::now();
            QTest::keyClick(window_.get(), Qt::Key_Escape);
        });
    }

    void ExpectStoppedAndReconnectable(const Pressed& pressed, Clock::time_point returned,
                                       const char* awaited, const char* status) {
        EXPECT_EQ(Cp932ToUtf8(pressed.hint), std::string(awaited) + " ・ Esc で中止");
        EXPECT_TRUE(pressed.disconnectOn);
        EXPECT_LT(returned - pressed.at, 500ms);
        EXPECT_EQ(window_->State().activity, WindowActivity::kNotConnected);
        EXPECT_FALSE(window_->SessionSocket);
        EXPECT_EQ(Cp932ToUtf8(window_->StatusText()), status);
        EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : Cp932ToUtf8(boxes_[0].text));
        EXPECT_TRUE(window_->ui()->C1->menuAction()->isEnabled());
        EXPECT_TRUE(window_->ui()->X1->isEnabled());

        // A new connect, to a server that answers, works.
        platform::HoldNameLookupsForTesting(false);
        window_->Security()[0] = SlotSecurity{};
        testing_support::Pop3Mailbox mailbox({testing_support::Pop3Mailbox::Message(
            "u1", "a@example.com", "s", "Mon, 01 Jan 2024 10:00:00 +0000")});
        boxes_.clear();
        Connect("127.0.0.1", mailbox.Port());
        EXPECT_EQ(window_->State().activity, WindowActivity::kConnected);
        EXPECT_TRUE(boxes_.empty());
        window_->Q1Click();
        EXPECT_EQ(window_->State().activity, WindowActivity::kNotConnected);
    }

    std::unique_ptr<Tmfdkestra> window_;
};

constexpr const char* kConnectingAwaited = "サーバーへの接続と挨拶を待っています";
constexpr const char* kStoppedConnecting = "接続待機中 ... (接続の途中で中止しました)";

TEST_F(StopWaitTest, EscEndsANameLookupThatNeverAnswers) {
    testing_support::ReplyTimeoutFor timeout(30s);
    platform::HoldNameLookupsForTesting(true);
    Pressed pressed;
    // The lookup thread is left waiting; it ends on its own once released.
    auto esc = EscWhen([this] { return window_->State().activity == WindowActivity::kConnecting; },
                       pressed);
    Connect("localhost", 110);
    const auto returned = Clock::now();
    ASSERT_TRUE(esc->Done());
    ExpectStoppedAndReconnectable(pressed, returned, kConnectingAwaited, kStoppedConnecting);
}

TEST_F(StopWaitTest, EscEndsATcpConnectThatIsNeverAnswered) {
    testing_support::ReplyTimeoutFor timeout(30s);
    FullListener listener;
    Pressed pressed;
    const auto started = Clock::now();
    // Nothing tells from outside that the SYN went out; a tenth of a second
    // in, the connect to a full queue is well under way.
    auto esc = EscWhen(
        [&] {
            return window_->State().activity == WindowActivity::kConnecting &&
                   Clock::now() - started > 100ms;
        },
        pressed);
    Connect("127.0.0.1", listener.Port());
    const auto returned = Clock::now();
    ASSERT_TRUE(esc->Done());
    ExpectStoppedAndReconnectable(pressed, returned, kConnectingAwaited, kStoppedConnecting);
}

TEST_F(StopWaitTest, EscEndsATlsHandshakeThatNeverFinishes) {
    testing_support::ReplyTimeoutFor timeout(30s);
    SilentServer server;
    window_->Security()[0].mode = SlotSecurityMode::kTls;
    Pressed pressed;
    // The ClientHello has arrived: the client waits for the server's answer.
    auto esc = EscWhen([&] { return server.BytesReceived() > 0; }, pressed);
    Connect("127.0.0.1", server.Port());
    const auto returned = Clock::now();
    ASSERT_TRUE(esc->Done());
    ExpectStoppedAndReconnectable(pressed, returned, kConnectingAwaited, kStoppedConnecting);
}

TEST_F(StopWaitTest, EscEndsTheWaitForAGreetingThatNeverComes) {
    testing_support::ReplyTimeoutFor timeout(30s);
    SilentServer server;
    Pressed pressed;
    auto esc = EscWhen([&] { return server.Accepted() > 0; }, pressed);
    Connect("127.0.0.1", server.Port());
    const auto returned = Clock::now();
    ASSERT_TRUE(esc->Done());
    ExpectStoppedAndReconnectable(pressed, returned, kConnectingAwaited, kStoppedConnecting);
    EXPECT_EQ(server.BytesReceived(), 0);  // nothing was sent, not even QUIT
}

TEST_F(StopWaitTest, EscEndsALoginWhosePasswordIsNeverAnswered) {
    testing_support::ReplyTimeoutFor timeout(30s);
    ScriptedServer server({ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("CAPA"),
                           ScriptedServer::Send("-ERR no\r\n"), ScriptedServer::Expect("USER user"),
                           ScriptedServer::Send("+OK\r\n"), ScriptedServer::Expect("PASS secret"),
                           ScriptedServer::Stall()});
    Pressed pressed;
    auto esc = EscWhen([&] { return server.WaitForLines(3, 0); }, pressed);
    Connect("127.0.0.1", server.Port());
    const auto returned = Clock::now();
    ASSERT_TRUE(esc->Done());
    ExpectStoppedAndReconnectable(pressed, returned, "ログインの応答を待っています",
                                  "接続待機中 ... (ログインの途中で中止しました)");
    // The session ended without a QUIT after the PASS.
    EXPECT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"CAPA", "USER user", "PASS secret"}));
}

TEST_F(StopWaitTest, EscEndsAQuitThatIsNeverAnswered) {
    testing_support::ReplyTimeoutFor timeout(30s);
    ScriptedServer server({ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("CAPA"),
                           ScriptedServer::Send("-ERR no\r\n"), ScriptedServer::Expect("USER user"),
                           ScriptedServer::Send("+OK\r\n"), ScriptedServer::Expect("PASS secret"),
                           ScriptedServer::Send("+OK\r\n"), ScriptedServer::Expect("STAT"),
                           ScriptedServer::Send("+OK 1 100\r\n"), ScriptedServer::Expect("LIST"),
                           ScriptedServer::Send("+OK\r\n1 100\r\n.\r\n"),
                           ScriptedServer::Expect("UIDL"),
                           ScriptedServer::Send("+OK\r\n1 a\r\n.\r\n"),
                           ScriptedServer::Expect("QUIT"), ScriptedServer::Stall()});
    Connect("127.0.0.1", server.Port());
    ASSERT_EQ(window_->State().activity, WindowActivity::kConnected);

    Pressed pressed;
    auto esc = EscWhen([&] { return server.WaitForLines(7, 0); }, pressed);
    window_->ui()->Q1->trigger();  // its question answered OK
    const auto returned = Clock::now();
    ASSERT_TRUE(esc->Done());
    ASSERT_EQ(boxes_.size(), 1u);
    boxes_.clear();
    ExpectStoppedAndReconnectable(pressed, returned, "QUIT の応答を待っています",
                                  "接続待機中 ... (QUIT の応答を待たずに切断しました)");
}

// Esc while the listing waits for the tables or for a header: the reply
// is cut, so the session ends without QUIT, and the status bar says where
// the listing stopped.
TEST_F(StopWaitTest, EscEndsAListingThatWaitsForTheTablesOrAHeader) {
    using S = ScriptedServer;
    struct Case {
        const char* name;
        bool simpleDisplay;
        std::vector<ScriptedServer::Step> rest;  // after the login
        std::size_t linesWhenStalled;
        const char* awaited;
        const char* status;
    } cases[] = {
        {"the tables",
         true,
         {S::Expect("LIST"), S::Stall()},
         5,
         "メールサイズと ID の一覧を待っています",
         "接続待機中 ... (一覧の取得の途中で中止しました)"},
        {"a header",
         false,
         {S::Expect("LIST"), S::Send("+OK\r\n1 100\r\n.\r\n"), S::Expect("UIDL"),
          S::Send("+OK\r\n1 a\r\n.\r\n"), S::ReadLine(), S::Stall()},
         7,
         "ヘッダーを受信しています",
         "接続待機中 ... (一覧の取得を中止しました ： 0 件まで表示)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        testing_support::ReplyTimeoutFor timeout(30s);
        std::vector<ScriptedServer::Step> script{S::Send("+OK ready\r\n"), S::Expect("CAPA"),
                                                 S::Send("-ERR no\r\n"), S::Login("+OK 1 100\r\n")};
        script.insert(script.end(), c.rest.begin(), c.rest.end());
        ScriptedServer server(script);
        Pressed pressed;
        auto esc = EscWhen([&] { return server.WaitForLines(c.linesWhenStalled, 0); }, pressed);
        Connect("127.0.0.1", server.Port(), c.simpleDisplay);
        const auto returned = Clock::now();
        ASSERT_TRUE(esc->Done());
        ExpectStoppedAndReconnectable(pressed, returned, c.awaited, c.status);
        EXPECT_TRUE(server.WaitForSessionEnd());
        const std::vector<std::string> sent = server.Received();
        EXPECT_EQ(sent.size(), c.linesWhenStalled);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 0);
    }
}

// Esc while the header viewer waits for its reply: the session is closed
// without QUIT, no failure box claims the server failed, and the status bar
// says what the stop did.
TEST_F(StopWaitTest, EscEndsAViewerExchangeThatIsNeverAnswered) {
    testing_support::ReplyTimeoutFor timeout(30s);
    using S = ScriptedServer;
    ScriptedServer server({S::Send("+OK ready\r\n"), S::Expect("CAPA"), S::Send("-ERR no\r\n"),
                           S::Login("+OK 1 100\r\n"), S::Expect("LIST"),
                           S::Send("+OK\r\n1 100\r\n.\r\n"), S::Expect("UIDL"),
                           S::Send("+OK\r\n1 a\r\n.\r\n"), S::Expect("TOP 1 0"), S::Stall()});
    Connect("127.0.0.1", server.Port());
    ASSERT_EQ(window_->State().activity, WindowActivity::kConnected);

    Pressed pressed;
    auto esc = EscWhen([&] { return server.WaitForLines(7, 0); }, pressed);
    window_->ViewHeaderOf(1);
    const auto returned = Clock::now();
    ASSERT_TRUE(esc->Done());
    ExpectStoppedAndReconnectable(pressed, returned, "サーバーの応答を待っています",
                                  "接続待機中 ... (中止したため、QUIT を送らずに切断しました)");
    EXPECT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Received().size(), 7u);
}

}  // namespace
