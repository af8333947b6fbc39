// Connecting and listing in the real window against a POP3 mailbox on
// loopback, with the host product's files in a program folder of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/SoundCues.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "settings/AccountTable.h"
#include "support/Pop3Mailbox.h"
#include "support/ProgramFolderFixture.h"
#include "support/WindowTestSupport.h"
#include "ui_MainWindow.h"

using testing_support::MailboxMessage;
using testing_support::Pop3Mailbox;

namespace {

// Runs a UTF-8 literal through platform::Cp932; the window's status, box and row texts are
// compared with its result, so a literal left in UTF-8 would not match them byte for byte.
std::string U(const char* utf8) {
    return platform::Cp932(utf8);
}

// A port on loopback that nobody listens on.
int ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // getsockname takes the buffer length in and hands the filled length back, so len starts at
    // the full struct size; the chosen port is read back into addr.
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    // The socket is already closed, so nothing listens on the returned port and a connect to it is
    // refused; ntohs turns the network-order field into the host-order number the account takes.
    return ntohs(addr.sin_port);
}

std::vector<MailboxMessage> Messages(int count) {
    std::vector<MailboxMessage> messages;
    for (int i = 1; i <= count; ++i) {
        char uid[16];
        // %02d pads to two digits, matching the "uid-NN" lines the tests write into the log;
        // numbers past 99 just grow longer, still well inside the 16-byte buffer.
        std::snprintf(uid, sizeof uid, "uid-%02d", i);
        messages.push_back(Pop3Mailbox::Message(
            uid, "Sender <s" + std::to_string(i) + "@example.test>", "Subject " + std::to_string(i),
            "Mon, 01 Jan 2024 10:00:00 +0000", 40 * i));
    }
    return messages;
}

// A summary line of the host product's log.
std::string LogSummary(const std::string& date, const std::string& sender,
                       const std::string& subject) {
    // For example, LogSummary("2023/05/01 12:00:00", "a", "b") gives " 0123456789A2023/05/01
    // 12:00:00  a,\tb"; the tests follow each such line with its UID line, and in the first test
    // with an empty line too.
    return " 0123456789A" + date + "  " + sender + ",\t" + subject;
}

// Each test gets the fixture's program folder plus an empty HOST folder for the log files, a shown
// main window, and every sound cue collected in cues_; message boxes land in boxes_, and answer_
// decides how they are answered.
class ConnectTest : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        // After a fatal failure in the base setup nothing else is built, and gtest then skips the
        // test body.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::CreateDirectory(folder_ + "HOST"));
        RecordBoxes();
        // The observer is set before the window is built, so no cue is missed; it captures this,
        // which is why TearDown clears it.
        SetSoundCueObserverForTesting([this](const std::string& cue) { cues_.push_back(cue); });
        window_ = std::make_unique<Tmfdkestra>();
        window_->show();
        // Cues from building and showing the window are dropped, so each test's cues_ holds only
        // what its own connects and disconnects played.
        cues_.clear();
    }
    void TearDown() override {
        // A session left open, for example by a failed assertion, is closed with an accepted
        // disconnect question, so the next test starts idle.
        if (window_ && window_->State().activity != WindowActivity::kNotConnected) {
            answer_ = platform::IdOk;
            window_->Q1Click();
        }
        // The window goes before the fixture's own teardown; the observer is cleared afterwards,
        // because its lambda points at this fixture.
        window_.reset();
        ProgramFolderFixture::TearDown();
        SetSoundCueObserverForTesting({});
    }

    // Host files go under HOST/, the folder SetUp created; a failing ASSERT here returns from this
    // helper only, so the caller carries on.
    void WriteHostFile(const std::string& name, const std::vector<std::string>& lines) {
        ASSERT_TRUE(platform::SaveLines(folder_ + "HOST/" + name, lines));
    }

    // Fills slot `slot` and clicks its connect item.
    void Connect(int slot, AccountSlot account) {
        // The slot is used as an index into both accounts and SlotMenuItems, so it must be valid
        // for both.
        window_->Settings().accounts[static_cast<std::size_t>(slot)] = account;
        QAction* item = window_->SlotMenuItems[static_cast<std::size_t>(slot)];
        // A disabled QAction ignores trigger(), so the item is made visible and enabled by hand;
        // its text without the ampersand, "1: test", is what the connected status line starts
        // with.
        item->setText(QStringLiteral("&1: test"));
        item->setVisible(true);
        item->setEnabled(true);
        item->trigger();
    }
    MessageListModel* model() { return window_->ListModel(); }
    // Captions in model order; after a listing each one is the POP3 message number as text.
    std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (int i = 0; i < model()->Count(); ++i) out.push_back(model()->Row(i).caption);
        return out;
    }
    const Ui::Tmfdkestra& form() { return *window_->ui(); }
    // Checks the whole idle state: no session socket, the connect menu and exit enabled, the
    // session items and the keep-alive timer off, and the list still visible but drawn in grey
    // (128, 128, 128). A stopped listing passes a longer status text than the default.
    void ExpectNotConnected(const char* status = "接続待機中 ...") {
        EXPECT_EQ(window_->State().activity == WindowActivity::kNotConnected, true);
        EXPECT_FALSE(window_->SessionSocket);
        EXPECT_EQ(window_->StatusText(), U(status));
        EXPECT_TRUE(form().C1->menuAction()->isEnabled());
        EXPECT_TRUE(form().X1->isEnabled());
        EXPECT_FALSE(form().G1->isEnabled());
        EXPECT_FALSE(form().Q1->isEnabled());
        EXPECT_FALSE(window_->Timer1()->isActive());
        EXPECT_TRUE(window_->ListView1()->isEnabled());
        EXPECT_TRUE(window_->ListView1()->isVisible());
        EXPECT_EQ(window_->ListView1()->palette().color(QPalette::Text), QColor(128, 128, 128));
    }
    // The box's first line is the fixed text; what happened may follow.
    void ExpectOneBox(const char* text, unsigned icon) {
        // When the text has no newline, find returns npos, and substr with npos as its length
        // takes the whole text.
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string& shown = boxes_[0].text;
        EXPECT_EQ(shown.substr(0, shown.find('\n')), U(text));
        // 0xF0 keeps the icon bits; the disconnect checks compare the low four bits, 0xF, with
        // MbOkCancel for the buttons.
        EXPECT_EQ(boxes_[0].flags & 0xF0u, icon);
    }

    std::unique_ptr<Tmfdkestra> window_;
    std::vector<std::string> cues_;
};

}  // namespace

// Even messages 2 to 10 are in the log, with uid-04 also in ERRC01.TXT; the other seven are
// unknown and need their headers fetched.
TEST_F(ConnectTest, ListsEveryMessageAndKnowsTheLoggedOnesWithoutAskingForTheirHeaders) {
    Pop3Mailbox mailbox(Messages(12));
    std::vector<std::string> log;
    for (int i : {2, 4, 6, 8, 10}) {
        char uid[16];
        std::snprintf(uid, sizeof uid, "uid-%02d", i);
        log.push_back(LogSummary("2023/05/0" + std::to_string(i % 10) + " 12:00:00",
                                 U("差出人") + std::to_string(i), U("件名") + std::to_string(i)));
        // Each log entry is three lines: the summary, the UID, and an empty line.
        log.push_back(uid);
        log.push_back("");
    }
    WriteHostFile("HOST01.LOG", log);
    // Lists uid-04 in the error file; that row's known column then reads "yes !" instead of "yes".
    WriteHostFile("ERRC01.TXT", {"[ERROR]", "x", "ERRCOUNT = 1", "ERRUIDL  = uid-04"});

    Connect(0, testing_support::LoopbackAccount(mailbox.Port()));

    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(model()->Count(), 12);
    const QRegularExpression dateForm(
        QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    for (int i = 1; i <= 12; ++i) {
        const MessageRow& row = model()->Row(i - 1);
        EXPECT_EQ(row.caption, std::to_string(i));
        const bool known = i % 2 == 0 && i <= 10;
        // TOP n is expected exactly for the messages the log does not know: for i = 4 there is no
        // "TOP 4 " line, for i = 5 there is one.
        EXPECT_EQ(mailbox.ReceivedLineStartingWith("TOP " + std::to_string(i) + " "), !known) << i;
        if (known) {
            EXPECT_EQ(row.sender, U("差出人") + std::to_string(i));
            EXPECT_EQ(row.subject, U("件名") + std::to_string(i));
            EXPECT_EQ(row.date, "2023/05/0" + std::to_string(i % 10) + " 12:00:00");
            EXPECT_EQ(row.known, i == 4 ? "yes !" : "yes");
        } else {
            // Unknown rows take their sender and date from the header fetched by TOP; only the
            // date's yyyy/mm/dd hh:mm:ss shape is checked.
            EXPECT_NE(row.sender.find("s" + std::to_string(i) + "@example.test"),
                      std::string::npos);
            EXPECT_TRUE(dateForm.match(platform::ToQString(row.date)).hasMatch()) << row.date;
            EXPECT_EQ(row.known, "no");
        }
    }
    // The tables came in one exchange each; no message needed its own size or ID.
    EXPECT_FALSE(mailbox.ReceivedLineStartingWith("LIST "));
    EXPECT_FALSE(mailbox.ReceivedLineStartingWith("UIDL "));
    // Together with the check above, this shows that the only UIDL sent was the bare one, which
    // asks for the whole table.
    EXPECT_TRUE(mailbox.ReceivedLineStartingWith("UIDL"));

    // The status is the caption "1: test", a fixed suffix, the row count "12/12", four spaces and
    // then a timestamp; only the prefix is compared exactly, because the time varies.
    const std::string prefix = "1: test" + U("中 ...") + " 12/12    ";
    const std::string status = window_->StatusText();
    ASSERT_EQ(status.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(dateForm.match(platform::ToQString(status.substr(prefix.size()))).hasMatch());
    // ConnectedStatusText holds the same text without the timestamp.
    EXPECT_EQ(window_->ConnectedStatusText, "1: test" + U("中 ...") + " 12/12");
    EXPECT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    EXPECT_TRUE(window_->SessionSocket);
    // Timer1 runs while connected; the Cancel path below checks that it survives a declined
    // disconnect.
    EXPECT_TRUE(window_->Timer1()->isActive());
    EXPECT_TRUE(form().G1->isEnabled() && form().F1->menuAction()->isEnabled() &&
                form().Q1->isEnabled());
    // While connected only G1, F1 and Q1 are usable; connect, exit, F2, H0 and H3 are greyed.
    EXPECT_FALSE(form().C1->menuAction()->isEnabled() || form().X1->isEnabled() ||
                 form().F2->isEnabled() || form().H0->isEnabled() || form().H3->isEnabled());
    // Exactly one cue after connecting; a second one follows the disconnect below.
    EXPECT_EQ(cues_, (std::vector<std::string>{"SE1"}));
    EXPECT_EQ(model()->headerData(MessageListModel::ColKnown, Qt::Horizontal).toString(),
              QString::fromUtf8("既知"));

    // Disconnect asks first; Cancel keeps the session and its keep-alive.
    answer_ = platform::IdCancel;
    window_->ui()->Q1->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, U("\"切断\" を実行しても宜しいですか？"));
    // Masking with 0xF compares only the button bits.
    EXPECT_EQ(boxes_[0].flags & 0xFu, static_cast<unsigned>(platform::MbOkCancel));
    EXPECT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    EXPECT_TRUE(window_->Timer1()->isActive());
    EXPECT_FALSE(mailbox.ReceivedLineStartingWith("QUIT"));

    answer_ = platform::IdOk;
    window_->ui()->Q1->trigger();
    // Accepting sends QUIT and returns to idle, but the twelve rows stay listed, without
    // colouring, and a second "SE1" cue plays.
    EXPECT_TRUE(mailbox.ReceivedLineStartingWith("QUIT"));
    ExpectNotConnected();
    EXPECT_EQ(model()->Count(), 12);
    EXPECT_FALSE(model()->Colouring());
    EXPECT_EQ(cues_, (std::vector<std::string>{"SE1", "SE1"}));
}

TEST_F(ConnectTest, FailuresEndWithTheirBoxAndTheSessionClosed) {
    {
        // Nothing listens on ClosedPort(), so the connect itself fails with an error box, and no
        // cue is played.
        Connect(0, testing_support::LoopbackAccount(ClosedPort()));
        ExpectOneBox("接続に失敗しました。", platform::MbIconError);
        ExpectNotConnected();
        // Cleared because ExpectOneBox in the next block asserts exactly one box.
        boxes_.clear();
    }
    {
        Pop3Mailbox mailbox(Messages(3));
        AccountSlot account = testing_support::LoopbackAccount(mailbox.Port());
        // With a wrong password the failure comes at the message-count step, and the session is
        // still ended with QUIT.
        account.password = "wrong";
        Connect(0, account);
        ExpectOneBox("メール数の確認に失敗しました。", platform::MbIconError);
        ExpectNotConnected();
        EXPECT_TRUE(mailbox.ReceivedLineStartingWith("QUIT"));
        boxes_.clear();
    }
    {
        // An empty mailbox gives a warning icon rather than an error, still ends with QUIT, and
        // leaves the list empty.
        Pop3Mailbox mailbox({});
        Connect(0, testing_support::LoopbackAccount(mailbox.Port()));
        ExpectOneBox("サーバー上にメールが存在しません。", platform::MbIconWarning);
        ExpectNotConnected();
        EXPECT_TRUE(mailbox.ReceivedLineStartingWith("QUIT"));
        EXPECT_EQ(model()->Count(), 0);
    }
    // None of the three failures plays a cue.
    EXPECT_TRUE(cues_.empty());
}

TEST_F(ConnectTest, RefusedApopFallsBackToPlainLoginAndNoUidlNeverAsksForIds) {
    Pop3Mailbox::Options options;
    // The mailbox refuses APOP, so the "PASS secret" line below shows that a plain USER/PASS login
    // followed the "APOP user " attempt.
    options.acceptApop = false;
    Pop3Mailbox mailbox(Messages(4), options);
    WriteHostFile("HOST01.LOG", {LogSummary("2023/05/01 12:00:00", "a", "b"), "uid-01"});
    AccountSlot account = testing_support::LoopbackAccount(mailbox.Port());
    account.apop = 1;
    // With uidlNon set no UIDL is sent, so the log's uid-01 cannot be matched, and every row,
    // message 1 included, reads "no".
    account.uidlNon = 1;
    Connect(0, account);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(mailbox.ReceivedLineStartingWith("APOP user "));
    EXPECT_TRUE(mailbox.ReceivedLineStartingWith("PASS secret"));
    EXPECT_FALSE(mailbox.ReceivedLineStartingWith("UIDL"));
    ASSERT_EQ(model()->Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(model()->Row(i).known, "no");
}

TEST_F(ConnectTest, LocalMailboxAsksForOidlAndTheMiddleHalfIsListed) {
    Pop3Mailbox mailbox(Messages(10));
    // H2 and F2 are checked before connecting; with them set the client sends OIDL, lists only
    // messages 2 to 8 of 10, sends no TOP, and retitles the known column.
    window_->ui()->H2->setChecked(true);
    window_->ui()->F2->setChecked(true);
    // Slot 10 is the eleventh account slot; Connect fills it and shows its menu item.
    Connect(10, testing_support::LoopbackAccount(mailbox.Port()));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(mailbox.ReceivedLineStartingWith("OIDL"));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8"}));
    // Simple display: no header was asked for.
    EXPECT_FALSE(mailbox.ReceivedLineStartingWith("TOP"));
    EXPECT_EQ(model()->headerData(MessageListModel::ColKnown, Qt::Horizontal).toString(),
              QString::fromUtf8("既存"));
}

TEST_F(ConnectTest, DisconnectDuringTheListingStopsBeforeTheNextRow) {
    Pop3Mailbox mailbox(Messages(6));
    Tmfdkestra* window = window_.get();
    // The click arrives while the second header is on its way; the listing
    // sees it before the third row.
    mailbox.SetCommandHook([window](const std::string& line) {
        // The hook sees each command line the mailbox receives; on "TOP 2 0" it queues a Q1 click
        // on the window instead of making it, so the click is handled only when the listing next
        // lets events through, as a real click would be.
        if (line == "TOP 2 0")
            QMetaObject::invokeMethod(
                window, [window] { window->ui()->Q1->trigger(); }, Qt::QueuedConnection);
    });
    Connect(0, testing_support::LoopbackAccount(mailbox.Port()));
    // No box: a disconnect during the listing is not asked about.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"1", "2"}));
    // Rows 1 and 2 were listed and TOP 3 was never sent, so the listing checks for the stop
    // between rows.
    EXPECT_FALSE(mailbox.ReceivedLineStartingWith("TOP 3"));
    // The user asked for an end, not for one more wait on QUIT's answer;
    // nothing of a listing needs committing.
    EXPECT_FALSE(mailbox.ReceivedLineStartingWith("QUIT"));
    // One cue in all, where a finished listing followed by a disconnect gives two.
    EXPECT_EQ(cues_, (std::vector<std::string>{"SE1"}));
    // Where it stopped stays in sight.
    ExpectNotConnected("接続待機中 ... (一覧の取得を中止しました ： 2 件まで表示)");
}

TEST_F(ConnectTest, LongListingIsFilledHiddenAndEndsScrolledToTheLastRow) {
    Pop3Mailbox mailbox(Messages(501));
    // F2 checked, as in the simple display used elsewhere in these tests.
    window_->ui()->F2->setChecked(true);
    // Looks at the list once the rows are being added (the progress text
    // counts to 501), from the events the listing lets through; the window
    // is resized then, as a user might, and the header must stay.
    bool hiddenWhileFilling = false;
    bool headerWhileFilling = false;
    bool headerAfterResize = false;
    Tmfdkestra* window = window_.get();
    // Re-posts itself with a zero-delay timer until the status shows the "/501" progress, then
    // takes its readings once; it runs only from events the listing lets through, so the readings
    // are of the list while it is being filled.
    std::function<void()> look = [&] {
        if (window->StatusText().find("/501") != std::string::npos) {
            QTreeView* list = window->ListView1();
            hiddenWhileFilling = !list->viewport()->isVisible();
            headerWhileFilling = list->header()->isVisible();
            // The resize plus processEvents makes layout run while the viewport is hidden; the
            // header must still be shown, with a non-zero height.
            window->resize(window->width() + 120, window->height() + 80);
            QCoreApplication::processEvents();
            headerAfterResize = list->header()->isVisible() && list->header()->height() > 0;
        } else {
            // singleShot copies look, which refers to itself by reference; with the window as the
            // context object, a pending call is dropped if the window is destroyed first.
            QTimer::singleShot(0, window, look);
        }
    };
    // Posted before Connect, because Connect runs the whole listing before it returns.
    QTimer::singleShot(0, window, look);
    Connect(0, testing_support::LoopbackAccount(mailbox.Port()));
    ASSERT_EQ(model()->Count(), 501);
    EXPECT_TRUE(window_->ListView1()->isVisible());
    EXPECT_TRUE(window_->ListView1()->viewport()->isVisible());
    EXPECT_TRUE(hiddenWhileFilling);
    EXPECT_TRUE(headerWhileFilling);
    EXPECT_TRUE(headerAfterResize);
    QTreeView* list = window_->ListView1();
    // Row 500 is the last of 501; its rectangle meeting the viewport means the list ended scrolled
    // to the bottom.
    EXPECT_TRUE(
        list->viewport()->rect().intersects(list->visualRect(list->model()->index(500, 0))));
}
