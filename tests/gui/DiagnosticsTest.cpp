// The diagnostics in the real window against POP3 servers on loopback: the
// protocol log pane, the header viewer and the whole message, the server
// information, and where their menu items sit.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/Application.h"
#include "app/HeaderViewer.h"
#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "app/ProtocolLogPane.h"
#include "app/ServerInfoDialog.h"
#include "app/SoundCues.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "pop3/Connection.h"
#include "support/Pop3Mailbox.h"
#include "support/ProgramFolderFixture.h"
#include "support/ScriptedServer.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

using testing_support::MailboxMessage;
using testing_support::Pop3Mailbox;
using testing_support::ScriptedServer;

namespace {

// Passes a UTF-8 literal through platform::Cp932, so box texts can be compared in the form the
// window gives them.
std::string U(const char* utf8) {
    return platform::Cp932(utf8);
}

// The setup matches ConnectTest: the program folder with HOST, a shown window, and boxes recorded
// and answered through answer_; it also has helpers to pick a row, strip the pane's times, and
// slice what a mailbox received.
class DiagnosticsTest : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::CreateDirectory(folder_ + "HOST"));
        RecordBoxes();
        // A no-op observer, so cues played during these tests go nowhere.
        SetSoundCueObserverForTesting([](const std::string&) {});
        window_ = std::make_unique<Tmfdkestra>();
        window_->show();
    }
    void TearDown() override {
        // Disconnect runs while the window and its session still exist; clearing the save-path
        // answerer lets a later test get the real file chooser, as SaveOpensAFileChooser relies
        // on.
        Disconnect();
        window_.reset();
        ProtocolLogPane::SetSavePathAnswererForTesting({});
        SetSoundCueObserverForTesting({});
        ProgramFolderFixture::TearDown();
    }
    void Disconnect() {
        if (window_ && window_->State().activity != WindowActivity::kNotConnected) {
            // An open session is ended by accepting the disconnect question; that question is
            // itself recorded in boxes_, which is why some tests allow one extra box.
            answer_ = platform::IdOk;
            window_->Q1Click();
        }
    }

    void Connect(int port, bool simpleDisplay = false) {
        // "user" and "secret" match the USER and PASS lines the scripted server expects; slot 0 is
        // always used, with "1: test" as its caption.
        AccountSlot account;
        account.host = "127.0.0.1";
        account.port = port;
        account.user = "user";
        account.password = "secret";
        window_->Settings().accounts[0] = account;
        // Set on every call, so each connect uses the display mode the test asks for instead of
        // whatever the last one left.
        window_->ui()->F2->setChecked(simpleDisplay);
        QAction* item = window_->SlotMenuItems[0];
        item->setText(QStringLiteral("&1: test"));
        item->setVisible(true);
        item->setEnabled(true);
        // As in ConnectTest, the item must be enabled, or trigger() does nothing.
        item->trigger();
    }
    // The list's current row: message `number`'s.
    void MakeCurrent(int number) {
        MessageListModel* model = window_->ListModel();
        for (int row = 0; row < model->Count(); ++row) {
            // Captions are message numbers as text, so this matches by number, not by row
            // position.
            if (model->Row(row).caption != std::to_string(number)) continue;
            // The view shows ListProxy's rows, so the source index is mapped through the proxy
            // before it is made current.
            window_->ListView1()->setCurrentIndex(
                window_->ListProxy()->mapFromSource(model->index(row, 0)));
            return;
        }
        // Reached only when no row has that caption.
        ADD_FAILURE() << "no row for " << number;
    }
    // The pane's lines without their times ("hh:nn:ss.zzz").
    QStringList PaneLines() {
        QStringList lines;
        // mid(23) drops the fixed-width start of each line that holds the time, so what is left
        // starts at the space before the direction mark and compares equal from run to run.
        for (const QString& line : window_->LogPane()->Lines()) lines.push_back(line.mid(23));
        return lines;
    }

    std::unique_ptr<Tmfdkestra> window_;
};

// What a mailbox's client sent after the first `from` lines.
std::vector<std::string> SentSince(const std::vector<std::string>& all, std::size_t from) {
    // from must not exceed all.size(); the tests pass the Received().size() taken before an
    // action, so the result is exactly what that action sent, for example {"TOP 2 0"}.
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

}  // namespace

TEST_F(DiagnosticsTest, NewMenusGoAfterEveryItemThereWasWithAccessKeysOfTheirOwn) {
    const QList<QAction*> bar = window_->ui()->MainMenu1->actions();
    const Ui::Tmfdkestra& f = *window_->ui();
    // Seven entries: the six older items in their old order, then the new diagnostics menu last.
    ASSERT_EQ(bar.size(), 7);
    EXPECT_EQ(bar[0], f.C1->menuAction());
    EXPECT_EQ(bar[1], f.O2->menuAction());
    EXPECT_EQ(bar[2], f.G1);
    EXPECT_EQ(bar[3], f.F1->menuAction());
    EXPECT_EQ(bar[4], f.Q1);
    EXPECT_EQ(bar[5], f.X1);
    EXPECT_EQ(bar[6]->text(), QString::fromUtf8("診断(&D)"));
    QSet<QChar> keys;
    // Every bar item must have an ampersand, and the character after it, upper-cased, must differ
    // from every earlier one, so no two items share an access key.
    for (QAction* item : bar) {
        const int amp = item->text().indexOf(u'&');
        ASSERT_GE(amp, 0) << item->text().toStdString();
        EXPECT_FALSE(keys.contains(item->text()[amp + 1].toUpper())) << item->text().toStdString();
        keys.insert(item->text()[amp + 1].toUpper());
    }
    const QList<QAction*> menu = bar[6]->menu()->actions();
    // Two items: the checkable pane toggle, off at start, then server information.
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[0], window_->LogPaneItem());
    EXPECT_EQ(menu[0]->text(), QString::fromUtf8("プロトコルログ(&L)"));
    EXPECT_TRUE(menu[0]->isCheckable());
    EXPECT_FALSE(menu[0]->isChecked());
    EXPECT_EQ(menu[1]->text(), QString::fromUtf8("サーバー情報(&I)…"));

    // The pop-up menu keeps its items in their places; the new ones follow.
    const QList<QAction*> popup = f.PopupMenu1->actions();
    // The nine older pop-up items keep positions 0 to 8, a separator follows at 9, and then the
    // header viewer at 10 and the whole-message item at 11.
    ASSERT_EQ(popup.size(), 15);  // the sort submenu and the width reset last (MainWindowTest)
    const std::vector<QAction*> before = {f.O1, f.N1, f.N4, f.R1, f.N6, f.V1, f.U1, f.M1, f.Z1};
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(popup[static_cast<int>(i)], before[i]);
    EXPECT_TRUE(popup[9]->isSeparator());
    EXPECT_EQ(popup[10], window_->ViewHeaderItem());
    EXPECT_EQ(popup[10]->text(), QString::fromUtf8("ヘッダーを表示(&V)"));
    EXPECT_EQ(popup[11], window_->ViewMessageItem());

    // Hidden by default.
    EXPECT_FALSE(window_->LogPane()->isVisible());
}

TEST_F(DiagnosticsTest, LogPaneShowsTheExactTranscriptWithThePasswordMaskedCopiesAndSaves) {
    // The script is strict: each Expect must be the next line the client sends, and the following
    // Send answers it; the -ERR to CAPA is followed by USER and PASS, and the test expects
    // Failures() to stay empty.
    ScriptedServer server({
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("CAPA"),
        ScriptedServer::Send("-ERR unknown command\r\n"),
        ScriptedServer::Expect("USER user"),
        ScriptedServer::Send("+OK\r\n"),
        ScriptedServer::Expect("PASS secret"),
        ScriptedServer::Send("+OK logged in\r\n"),
        ScriptedServer::Expect("STAT"),
        ScriptedServer::Send("+OK 1 120\r\n"),
        ScriptedServer::Expect("LIST"),
        ScriptedServer::Send("+OK 1 messages\r\n1 120\r\n.\r\n"),
        ScriptedServer::Expect("UIDL"),
        ScriptedServer::Send("+OK\r\n1 uid-1\r\n.\r\n"),
        ScriptedServer::Expect("TOP 1 0"),
        ScriptedServer::Send("+OK\r\nFrom: a@example.test\r\nSubject: hello\r\n\r\n.\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK bye\r\n"),
    });
    // Recorded while the pane was hidden: it catches up when shown.
    Connect(server.Port());
    // Connected before the pane is shown, so everything up to here was recorded while it was
    // hidden.
    ASSERT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    window_->LogPaneItem()->trigger();
    ASSERT_TRUE(window_->LogPane()->isVisible());
    Disconnect();
    // Waits until the server has played its whole script, QUIT included, before the transcript is
    // read.
    ASSERT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});

    const QString port = QString::number(server.Port());
    // Commands are marked →, replies ← and notes ・, and PASS is masked. A multi-line reply shows
    // its status line, then its first data line with a count of lines and bytes that leaves out
    // the closing dot line: "1 120\r\n" is 1 line of 7 bytes, and the TOP reply's From, Subject
    // and empty lines are 22 + 16 + 2 = 40 bytes in 3 lines.
    const QStringList expected = {
        QString::fromUtf8(" ・ 接続 ： 127.0.0.1:") + port,
        QString::fromUtf8(" ← +OK ready"),
        QString::fromUtf8(" → CAPA"),
        QString::fromUtf8(" ← -ERR unknown command"),
        QString::fromUtf8(" → USER user"),
        QString::fromUtf8(" ← +OK"),
        QString::fromUtf8(" → PASS ********"),
        QString::fromUtf8(" ← +OK logged in"),
        QString::fromUtf8(" → STAT"),
        QString::fromUtf8(" ← +OK 1 120"),
        QString::fromUtf8(" → LIST"),
        QString::fromUtf8(" ← +OK 1 messages"),
        QString::fromUtf8(" ← 1 120  … 1 行, 7 バイト"),
        QString::fromUtf8(" → UIDL"),
        QString::fromUtf8(" ← +OK"),
        QString::fromUtf8(" ← 1 uid-1  … 1 行, 9 バイト"),
        QString::fromUtf8(" → TOP 1 0"),
        QString::fromUtf8(" ← +OK"),
        QString::fromUtf8(" ← From: a@example.test  … 3 行, 40 バイト"),
        QString::fromUtf8(" → QUIT"),
        QString::fromUtf8(" ← +OK bye"),
        QString::fromUtf8(" ・ 接続を閉じました。"),
    };
    // The pane may still be filling after the session ends, so the comparison is retried for up to
    // 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(PaneLines(), expected, 5000);
    const QStringList shown = window_->LogPane()->Lines();
    // Checked on the full lines, times included, not only on the part compared above.
    EXPECT_FALSE(shown.join(u'\n').contains(QStringLiteral("secret")));

    // Ctrl+C copies the selection: all of it, then two lines.
    QListView* view = window_->LogPane()->View();
    view->setFocus();
    // Ctrl+A then Ctrl+C: every line joined with '\n', with a newline after the last one as well.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.join(u'\n') + u'\n');
    view->selectionModel()->clearSelection();
    // Rows are selected as 4 then 2, yet the copy has row 2 first: copying follows row order, not
    // the order of selection.
    for (int row : {4, 2})
        view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::Select);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown[2] + u'\n' + shown[4] + u'\n');

    // "保存…": the lines as shown, CP932 with CR LF.
    std::string suggestedPath;
    // Replaces the save chooser: it records the suggested path and answers with saved.log, so no
    // dialog opens.
    ProtocolLogPane::SetSavePathAnswererForTesting([&](const std::string& suggested) {
        suggestedPath = suggested;
        return folder_ + "saved.log";
    });
    window_->LogPane()->SaveButton()->click();
    // rfind(prefix, 0) == 0 tests for a prefix: the suggested name is a "protocol-" file in the
    // program folder.
    EXPECT_EQ(suggestedPath.rfind(folder_ + "protocol-", 0), 0u) << suggestedPath;
    std::string expectedFile;
    // Each shown line, time included, is converted with platform::FromQString and ended with CR
    // LF.
    for (const QString& line : shown) expectedFile += platform::FromQString(line) + "\r\n";
    EXPECT_EQ(Read("saved.log"), expectedFile);
    EXPECT_TRUE(boxes_.empty() || boxes_.size() == 1u);  // the disconnect's question
}

// Answers each file chooser that comes up, in turn, with the next path
// (accepted) or an empty one (cancelled), and keeps what it offered.
class ChooserAnswerer {
  public:
    // The 10 ms timer keeps firing inside the chooser's modal loop, so an answerer must exist
    // before the click that opens the chooser; it stops when the answerer leaves scope.
    explicit ChooserAnswerer(std::vector<std::string> answers) : answers_(std::move(answers)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    // offered holds the path each chooser showed when it came up, acceptLabels its accept button's
    // text, and chosen the path it resolved after an accepted answer was typed.
    QStringList offered;
    QStringList acceptLabels;
    QStringList chosen;
    // How many choosers were answered, cancels included.
    std::size_t Answered() const { return next_; }

  private:
    void Poll() {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // qobject_cast yields null when the active modal widget is not a file chooser; until a
        // visible one is up and an answer remains, a poll does nothing.
        if (!chooser || !chooser->isVisible() || next_ >= answers_.size()) return;
        offered << chooser->selectedFiles().value(0);
        acceptLabels << chooser->labelText(QFileDialog::Accept);
        // next_ moves on before acting, so a cancel counts in Answered() too.
        const std::string& answer = answers_[next_++];
        if (answer.empty()) {
            // An empty answer cancels the chooser.
            static_cast<QDialog*>(chooser)->reject();
            return;
        }
        // Typed into the name field, as a user would: the chooser's own
        // selectFile() waits for its folder listing, which comes later.
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The name field of Qt's widget-based file dialog; without it the test fails and the
        // chooser is cancelled, so its modal loop still ends.
        if (name == nullptr) {
            ADD_FAILURE() << "the chooser has no file name field";
            static_cast<QDialog*>(chooser)->reject();
            return;
        }
        name->setText(QString::fromStdString(answer));
        // After the typed name is recorded as resolved, accept, a slot, is invoked by name, which
        // ends the modal loop.
        chosen << chooser->selectedFiles().value(0);
        // As the 保存 button does.
        QMetaObject::invokeMethod(chooser, "accept");
    }
    std::vector<std::string> answers_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// "保存…" opens a file chooser in our words, at the suggested name; a file
// that is there already is replaced only after a question.
TEST_F(DiagnosticsTest, SaveOpensAFileChooserAndAsksBeforeReplacing) {
    // One note entry, so the saved file has a known line to look for.
    window_->ProtocolLogRecord()->Add(pop3::LogEntry::Kind::kNote, "a line to keep");
    window_->LogPaneItem()->trigger();
    // qWaitFor polls until the pane is visible or its default timeout runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->LogPane()->isVisible(); }));
    const std::string target = folder_ + "chosen.log";
    {
        ChooserAnswerer chooser({target});
        window_->LogPane()->SaveButton()->click();
        // Exactly one chooser came up; it offered a "protocol-" name in the program folder, and
        // its accept button carried the program's own label.
        ASSERT_EQ(chooser.Answered(), 1u);
        EXPECT_TRUE(chooser.offered[0].startsWith(QString::fromStdString(folder_ + "protocol-")))
            << chooser.offered[0].toStdString();
        EXPECT_EQ(chooser.acceptLabels[0], QString::fromUtf8("保存"));
    }
    EXPECT_NE(Read("chosen.log").find("a line to keep"), std::string::npos);
    // The first save goes to a new file, so no question is asked.
    EXPECT_TRUE(boxes_.empty());

    // Chosen again: a question first. Cancel brings the chooser back, and
    // cancelling that leaves the file as it was.
    Write("chosen.log", "older");
    // Cancel to the replace question. With answers {target, ""}, the first chooser names the
    // existing file, the question is declined, a second chooser opens and is cancelled; Answered()
    // is then 2 and the file keeps "older".
    answer_ = platform::IdCancel;
    {
        ChooserAnswerer chooser({target, ""});
        window_->LogPane()->SaveButton()->click();
        EXPECT_EQ(chooser.Answered(), 2u) << chooser.chosen.join(u' ').toStdString();
    }
    ASSERT_EQ(boxes_.size(), 1u);
    // Cp932ToUtf8 turns the box text back into UTF-8 so a UTF-8 literal can be searched in it.
    EXPECT_NE(platform::Cp932ToUtf8(boxes_[0].text).find("置き換えても宜しいですか"),
              std::string::npos);
    EXPECT_EQ(Read("chosen.log"), "older");
    // OK replaces it.
    answer_ = platform::IdOk;
    {
        // The same target again, now with OK to the question, overwrites "older".
        ChooserAnswerer chooser({target});
        window_->LogPane()->SaveButton()->click();
    }
    EXPECT_NE(Read("chosen.log").find("a line to keep"), std::string::npos);
}

TEST_F(DiagnosticsTest, PaneStateIsKeptInItsOwnSectionOfKestraIni) {
    // A user who never opens the pane gets the file without the section.
    window_->close();
    // Closing the window writes kestra.ini; a pane that was never shown leaves no DIAGNOSTICS
    // section.
    EXPECT_EQ(Read("kestra.ini").find("DIAGNOSTICS"), std::string::npos);

    // Assigning a new window destroys the closed one; each new window starts from kestra.ini as
    // the last close left it.
    window_ = std::make_unique<Tmfdkestra>();
    window_->show();
    window_->LogPaneItem()->trigger();
    window_->close();
    const std::string shown = Read("kestra.ini");
    // The section header and its key are separated by CR LF, and the [OPTION] section is still
    // written beside it.
    EXPECT_NE(shown.find("[DIAGNOSTICS]\r\nLOG_PANE=1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[OPTION]"), std::string::npos) << shown;

    window_ = std::make_unique<Tmfdkestra>();
    window_->show();
    // The pane comes back shown, with its menu item checked, from LOG_PANE=1.
    EXPECT_TRUE(window_->LogPane()->isVisible());
    EXPECT_TRUE(window_->LogPaneItem()->isChecked());
    window_->LogPaneItem()->trigger();
    window_->close();
    const std::string hidden = Read("kestra.ini");
    // Hiding the pane writes LOG_PANE=0 instead of dropping the section.
    EXPECT_NE(hidden.find("[DIAGNOSTICS]\r\nLOG_PANE=0"), std::string::npos) << hidden;
    // Everything else as before.
    EXPECT_EQ(hidden.substr(0, hidden.find("[DIAGNOSTICS]")),
              shown.substr(0, shown.find("[DIAGNOSTICS]")));
}

namespace {

// One run of the header test: name labels the trace, charset is how the viewer's charset note must
// begin, and utf8 picks whether the Japanese test texts are sent as UTF-8 or converted to CP932.
struct HeaderCase {
    const char* name;
    const char* charset;  // what the viewer says it shows the raw text as
    bool utf8;
};

}  // namespace

// The raw header of an 8-bit header in CP932 and in UTF-8: shown byte for
// byte (decoded only for display), copied byte for byte, fetched with
// exactly "TOP n 0"; the whole message with "RETR n", nothing saved or
// deleted.
TEST_F(DiagnosticsTest, HeaderViewerShowsTheRawHeaderByteForByteAndSendsExactlyTop) {
    // Each case builds its own mailbox and session and ends disconnected, so the second case
    // starts from idle.
    for (const HeaderCase& c :
         {HeaderCase{"CP932", "CP932", false}, HeaderCase{"UTF-8", "UTF-8", true}}) {
        SCOPED_TRACE(c.name);
        // Encodes a test text in the case's charset: unchanged for UTF-8, through platform::Cp932
        // otherwise.
        auto text = [&](const char* utf8) {
            return c.utf8 ? std::string(utf8) : platform::Cp932(utf8);
        };
        // Lines end in CR LF; the ".Dotted" line starts with a dot and so passes through the dot
        // handling of multi-line replies, yet the raw bytes must still show it as written.
        const std::string header = "From: " + text("山田 太郎") +
                                   " <taro@example.test>\r\n"
                                   "Subject: " +
                                   text("日本語の件名ー表示") +
                                   "\r\n"
                                   "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
                                   ".Dotted: starts with a dot\r\n"
                                   "X-Note: " +
                                   text("ソ十表") + "\r\n";
        // Header, empty line, body: the full message that the RETR check compares against.
        const std::string whole = header + "\r\n" + text("本文です。") + "\r\n";
        // Message 1 comes from the helper; message 2, the one the viewer is pointed at, is given
        // as raw text.
        std::vector<MailboxMessage> messages = {
            Pop3Mailbox::Message("uid-1", "a <a@example.test>", "one",
                                 "Mon, 01 Jan 2024 09:00:00 +0000"),
            MailboxMessage{"uid-2", whole},
        };
        Pop3Mailbox mailbox(messages);
        Connect(mailbox.Port());
        ASSERT_EQ(window_->State().activity == WindowActivity::kConnected, true);
        ASSERT_EQ(window_->ListModel()->Count(), 2);

        MakeCurrent(2);
        // Counting the sent lines first lets SentSince show only what the viewer asked for.
        std::size_t before = mailbox.Received().size();
        window_->ViewHeaderItem()->trigger();
        EXPECT_EQ(SentSince(mailbox.Received(), before), std::vector<std::string>{"TOP 2 0"});
        HeaderViewer* viewer = window_->Viewer();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->Number(), 2);
        // RawBytes is the header plus the empty line that ends it, exactly the bytes sent.
        EXPECT_EQ(viewer->RawBytes(), header + "\r\n");
        // Shown as its own charset decodes it, line by line.
        QString shown =
            c.utf8 ? QString::fromStdString(header + "\r\n") : platform::ToQString(header + "\r\n");
        // The expected display decodes the same bytes with the case's charset and turns each CR LF
        // into LF.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(viewer->RawView()->toPlainText(), shown);
        EXPECT_TRUE(viewer->CharsetNote()->text().startsWith(QString::fromLatin1(c.charset)));
        // The parsed fields show the same decoded texts in both cases.
        EXPECT_EQ(viewer->SenderField()->text(),
                  QString::fromUtf8("山田 太郎 <taro@example.test>"));
        EXPECT_EQ(viewer->SubjectField()->text(), QString::fromUtf8("日本語の件名ー表示"));
        EXPECT_FALSE(viewer->DateField()->text().isEmpty());
        viewer->CopyRawButton()->click();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        // Copied as application/octet-stream, so the clipboard holds the raw bytes, not a decoded
        // text.
        EXPECT_EQ(copied->data(QStringLiteral("application/octet-stream")).toStdString(),
                  header + "\r\n");

        // The whole message, from the viewer's own button.
        before = mailbox.Received().size();
        viewer->MessageButton()->click();
        // One RETR and nothing else; the viewer now holds the whole message, while the keep-alive
        // timer and the list are left as they were.
        EXPECT_EQ(SentSince(mailbox.Received(), before), std::vector<std::string>{"RETR 2"});
        EXPECT_TRUE(viewer->ShowsWholeMessage());
        EXPECT_EQ(viewer->RawBytes(), whole);
        EXPECT_TRUE(boxes_.empty());
        EXPECT_TRUE(window_->Timer1()->isActive());
        EXPECT_TRUE(window_->ListView1()->isEnabled());

        // Disconnect asks and gets OK; the session sent no DELE at any point, and no temp file is
        // left behind.
        Disconnect();
        for (const std::string& line : mailbox.Received())
            EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
        EXPECT_FALSE(platform::FileExists(TempFilePath()));
        viewer->close();
        // Clears the disconnect question, so the next case starts with no boxes.
        boxes_.clear();
    }
}

TEST_F(DiagnosticsTest, ViewerRefusesWhileBusyOrOutOfStepAndSendsNothing) {
    Pop3Mailbox mailbox({Pop3Mailbox::Message("uid-1", "a <a@example.test>", "one",
                                              "Mon, 01 Jan 2024 09:00:00 +0000")});
    // Not connected: nothing to ask.
    window_->ViewHeaderOf(1);
    // Without a session the request is answered with a box, and nothing is sent.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, U("サーバーに接続していません。接続してから選んでください。"));

    Connect(mailbox.Port());
    ASSERT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    MakeCurrent(1);
    const std::size_t before = mailbox.Received().size();

    // As while a listing runs: the items are grey, and a call that still
    // comes is refused with a word.
    boxes_.clear();
    // EnterState(kListing) puts the window in the listing state without running a listing; both
    // view items grey out, and calling the view methods anyway gives one box each, 2 in all.
    window_->EnterState(WindowActivity::kListing);
    EXPECT_FALSE(window_->ViewHeaderItem()->isEnabled());
    EXPECT_FALSE(window_->ViewMessageItem()->isEnabled());
    window_->ViewHeaderOf(1);
    window_->ViewMessageOf(1);
    window_->EnterState(WindowActivity::kConnected);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text.rfind(U("一覧の取得中や受信・削除の処理中は"), 0), 0u);

    // Out of step: it says so, with the reason.
    boxes_.clear();
    // Marks the session out of step with pop3::why::kStray; the refusal box then names that
    // reason, uses a warning icon, and no viewer opens.
    window_->SessionSocket->MarkOutOfStep(pop3::why::kStray);
    window_->ViewHeaderItem()->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.rfind(
                  U("接続が信頼できない状態のため、サーバーにコマンドを送りません。"), 0),
              0u);
    EXPECT_NE(boxes_[0].text.find(U("理由 ： ") + U(pop3::why::kStray)), std::string::npos);
    EXPECT_EQ(boxes_[0].flags & 0xF0u, static_cast<unsigned>(platform::MbIconWarning));
    // Received() has not grown since before: neither the calls in the listing state nor the one
    // out of step sent anything.
    EXPECT_EQ(mailbox.Received().size(), before);
    EXPECT_EQ(window_->Viewer(), nullptr);
}

TEST_F(DiagnosticsTest, ViewerSaysWhatTheServerAnsweredWhenItRefuses) {
    Pop3Mailbox mailbox({Pop3Mailbox::Message("uid-1", "a <a@example.test>", "one",
                                              "Mon, 01 Jan 2024 09:00:00 +0000")});
    Connect(mailbox.Port());
    ASSERT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    // The mailbox holds one message, so the server answers -ERR for message 7; the box gives the
    // fixed text, then a line about the refusal, then the server's reply as received.
    window_->ViewHeaderOf(7);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, U("メールヘッダーの受信に失敗しました。\nサーバーが拒否しました。\n"
                                "サーバーの応答 ： -ERR no such message"));
    // A refusal leaves the session in step.
    EXPECT_TRUE(window_->SessionSocket->InStep());
}

TEST_F(DiagnosticsTest, ServerInformationListsCapaStatTimingsAndTheComparison) {
    // Before any connect there is nothing to show.
    window_->ServerInfoItem()->trigger();
    // Before any connect the item gives an information box instead of a window.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].flags & 0xF0u, static_cast<unsigned>(platform::MbIconInformation));
    boxes_.clear();

    Pop3Mailbox::Options options;
    // Six capabilities; the text below must show a line for each, indented under the pre-login
    // CAPA reply.
    options.capabilities = {"TOP",        "UIDL",       "USER",
                            "PIPELINING", "RESP-CODES", "IMPLEMENTATION test-box"};
    std::vector<MailboxMessage> messages;
    for (int i = 1; i <= 3; ++i)
        messages.push_back(Pop3Mailbox::Message("uid-" + std::to_string(i), "a <a@example.test>",
                                                "s", "Mon, 01 Jan 2024 09:00:00 +0000"));
    Pop3Mailbox mailbox(messages, options);
    Connect(mailbox.Port());
    ASSERT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    const std::size_t before = mailbox.Received().size();
    window_->ServerInfoItem()->trigger();
    // The listing asked CAPA before the login and, with the login's group,
    // after it; the information asks nothing again.
    const std::vector<std::string> sent = mailbox.Received();
    // CAPA was sent twice, before the login and after it; Received() not growing shows that the
    // information window reused those answers.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CAPA"), 2);
    EXPECT_EQ(mailbox.Received().size(), before);
    ASSERT_NE(window_->ServerInfoWindow(), nullptr);
    EXPECT_TRUE(window_->ServerInfoWindow()->isVisible());
    const QString text = window_->ServerInfoWindow()->View()->toPlainText();
    // Matched as substrings: the server address, greeting, APOP, each capability with its note,
    // the known capabilities not offered, the post-login CAPA, STAT, the timings, and the
    // comparison with the log, here 3 messages on the server, 0 known, 3 unknown and 0 log entries
    // missing from the server.
    for (const char* line : {
             "サーバー ： 127.0.0.1:",
             "挨拶 ： +OK test mailbox ready <",
             "APOP ： 使えます",
             "CAPA (ログイン前) ： +OK Capability list follows\n",
             "\n    TOP ： ヘッダーだけを取得できます",
             "\n    UIDL ： ",
             "\n    USER ： ",
             "\n    PIPELINING ： ",
             "\n    RESP-CODES ： ",
             "\n    IMPLEMENTATION test-box ： サーバーの実装 ： test-box\n",
             "\n    提供していないもの ： SASL, STLS, LOGIN-DELAY, EXPIRE\n",
             "\nCAPA (ログイン後) ： ログイン前と同じです。\n",
             "\nSTAT ： +OK 3 ",
             "\n所要時間 ： 接続 ",
             "\nサーバーとログ ： サーバー 3 件 / ログで既知 0 件 / 未知 3 件 / サーバーにないログ "
             "0 件",
         })
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\nin:\n"
                                                            << text.toStdString();
    EXPECT_TRUE(boxes_.empty());
}

// A listing of one message asks no header, so it asks CAPA only before the
// login: the information asks it after the login once, and shows what it
// offers to anyone (STLS included) and what changed. Connected in the clear
// to a server that offers STLS, the status bar warns, without a box, until
// the session ends.
TEST_F(DiagnosticsTest, ServerInformationAsksCapaWhenTheListingDidNot) {
    Pop3Mailbox::Options options;
    // STLS, EXPIRE 30 and LOGIN-DELAY 300 each get their own explanation below, with their numbers
    // carried into the text.
    options.capabilities = {"TOP", "UIDL", "STLS", "EXPIRE 30", "LOGIN-DELAY 300"};
    Pop3Mailbox mailbox({Pop3Mailbox::Message("uid-1", "a <a@example.test>", "one",
                                              "Mon, 01 Jan 2024 09:00:00 +0000")},
                        options);
    Connect(mailbox.Port());
    ASSERT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    const std::vector<std::string> sent = mailbox.Received();
    ASSERT_FALSE(sent.empty());
    // The listing sent CAPA first and only once, which leaves the post-login CAPA to the
    // information window.
    EXPECT_EQ(sent.front(), "CAPA");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CAPA"), 1);
    // A server that offers STLS on a plain connection brings up a status-bar warning whose tooltip
    // names STLS, and no box.
    ASSERT_NE(window_->SessionWarning(), nullptr);
    EXPECT_TRUE(window_->SessionWarning()->isVisible());
    EXPECT_TRUE(window_->SessionWarning()->toolTip().contains(QStringLiteral("STLS")));
    EXPECT_TRUE(boxes_.empty());
    const std::size_t before = mailbox.Received().size();
    window_->ServerInfoItem()->trigger();
    // The first opening sends exactly one CAPA; after the second opening, counted from the same
    // before, there is still only that one, so the answer is kept for the session.
    EXPECT_EQ(SentSince(mailbox.Received(), before), std::vector<std::string>{"CAPA"});
    const QString text = window_->ServerInfoWindow()->View()->toPlainText();
    for (const char* line :
         {"CAPA (ログイン前) ： +OK", "STLS ： STLS で TLS による暗号化に切り替えられます。",
          "EXPIRE 30 ： サーバーはメールを 30 日後に削除します。",
          "LOGIN-DELAY 300 ： ログインの間隔は 300 秒以上",
          "CAPA (ログイン後) ： ログイン前と同じです。"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\nin:\n"
                                                            << text.toStdString();
    EXPECT_TRUE(window_->Timer1()->isActive());
    // Asked once per session.
    window_->ServerInfoItem()->trigger();
    EXPECT_EQ(SentSince(mailbox.Received(), before), std::vector<std::string>{"CAPA"});
    // The warning goes with the session.
    Disconnect();
    // Disconnecting hides the warning along with the session.
    EXPECT_FALSE(window_->SessionWarning()->isVisible());
}

// Above 1 MiB the whole message is fetched only after a question; Cancel
// sends nothing.
TEST_F(DiagnosticsTest, ABigMessageIsFetchedOnlyAfterAQuestion) {
    // A short header, then lines of 76 x's plus CR LF, 78 bytes each, until the text reaches 1200
    // KiB (1,228,800 bytes), above the question's threshold.
    std::string big = "From: a@example.test\r\nSubject: big\r\n\r\n";
    while (big.size() < 1200 * 1024) big += std::string(76, 'x') + "\r\n";
    Pop3Mailbox mailbox({MailboxMessage{"uid-1", big}});
    Connect(mailbox.Port());
    ASSERT_EQ(window_->State().activity == WindowActivity::kConnected, true);
    MakeCurrent(1);
    const std::size_t before = mailbox.Received().size();
    // Cancel to the size question: one OK/Cancel box, nothing sent, and no viewer.
    answer_ = platform::IdCancel;
    window_->ViewMessageItem()->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.rfind(U("このメールは約 1,20"), 0), 0u);
    EXPECT_EQ(boxes_[0].flags & 0xFu, static_cast<unsigned>(platform::MbOkCancel));
    EXPECT_EQ(mailbox.Received().size(), before);
    EXPECT_EQ(window_->Viewer(), nullptr);

    answer_ = platform::IdOk;
    window_->ViewMessageItem()->trigger();
    // OK sends exactly RETR 1, and the viewer holds the message byte for byte.
    EXPECT_EQ(SentSince(mailbox.Received(), before), std::vector<std::string>{"RETR 1"});
    ASSERT_NE(window_->Viewer(), nullptr);
    EXPECT_EQ(window_->Viewer()->RawBytes(), big);
}

// Qt's own dialogs (the file chooser's labels and buttons) speak Japanese
// like the rest of the program wherever Qt's translations are installed.
TEST(QtOwnTexts, ComeInJapaneseWhereQtsTranslationsAreInstalled) {
    // Qt's own translations folder; the test is skipped, not failed, when the Japanese catalogue
    // is not installed there.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_ja.qm")))
        GTEST_SKIP() << "Qt's Japanese translations are not installed in " << folder.toStdString()
                     << " (qt6-translations-l10n)";
    QTranslator translator;
    // translate() gives an empty string for a pair missing from the catalogue, which fails the
    // check below as well.
    ASSERT_TRUE(LoadQtJapanese(translator));
    const std::pair<const char*, const char*> texts[] = {
        {"QFileDialog", "Look in:"}, {"QFileDialog", "File &name:"}, {"QPlatformTheme", "Cancel"}};
    for (const auto& [context, source] : texts) {
        // A text counts as Japanese if any character is at U+3000 or above, where CJK punctuation,
        // kana and ideographs begin; an English or empty result has none.
        const QString shown = translator.translate(context, source);
        EXPECT_TRUE(
            std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.unicode() >= 0x3000; }))
            << context << " / " << source << ": " << shown.toStdString();
    }
}
