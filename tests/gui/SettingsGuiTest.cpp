// The settings as the user meets them: the connect menu, the option menu and
// caption, "kestra.ini" across runs, and the administrator password dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "platform/gui/MessageBox.h"
#include "settings/AccountTable.h"
#include "settings/Scramble.h"
#include "settings/gui/PasswordDialog.h"
#include "support/ProgramFolderFixture.h"
#include "support/ScriptedServer.h"
#include "support/Unprivileged.h"
#include "ui_MainWindow.h"

using platform::Cp932;
using platform::Utf8ToCp932;

namespace {

// Turns a Qt text into UTF-8 bytes so captions compare directly with the UTF-8 literals in this
// file.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Records every message box and answers OK.
class BoxRecorder {
  public:
    // The answerer captures this, so the recorder must stay at its address until its destructor
    // removes the answerer; every box shown meanwhile is kept and answered with IdOk.
    BoxRecorder() {
        platform::SetMessageBoxAnswerer([this](const platform::ShownMessageBox& box) {
            boxes.push_back(box);
            return platform::IdOk;
        });
    }
    ~BoxRecorder() { platform::SetMessageBoxAnswerer({}); }
    std::vector<platform::ShownMessageBox> boxes;
};

// Plays the user at the password dialog: each step runs once the dialog is
// showing; a step that closes the dialog lets the next one wait for the
// next showing. Steps left over after the deadline fail the test and close
// the dialog so that nothing hangs.
class DialogDriver {
  public:
    using Step = std::function<void(Tmfdpass&)>;
    // The deadline counts from construction, and the 1 ms timer fires only while an event loop
    // runs. The driver is therefore built before the call that shows the dialog modally, and the
    // dialog's own loop then runs the steps.
    explicit DialogDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
        clock_.start();
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    // True once every step has run; with an empty list it is true from the start.
    bool Done() const { return next_ == steps_.size(); }

  private:
    // A tick does nothing until a visible password dialog is the active modal widget. It then runs
    // at most one step, so a step that leaves the dialog open is followed by the next step on a
    // later tick. A showing with no step left fails and is rejected.
    void Tick() {
        auto* dialog = qobject_cast<Tmfdpass*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        if (next_ < steps_.size() && clock_.elapsed() < 10000) {
            steps_[next_++](*dialog);
        } else {
            ADD_FAILURE() << "the dialog is still showing after " << next_ << " steps";
            dialog->reject();
        }
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QElapsedTimer clock_;
    QTimer timer_;
};

// A step that fills the masked field and presses OK; an empty string presses OK with the field
// empty.
DialogDriver::Step Type(const std::string& text) {
    return [text](Tmfdpass& dialog) {
        dialog.MaskEdit1()->setText(QString::fromStdString(text));
        dialog.Button1()->click();
    };
}

class SettingsWindow : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
    }
    // number must be 0 to 10: it picks the section suffix from "0123456789A", so 10 gives HOST_A.
    // The password is stored scrambled, and extra is appended inside the same section.
    std::string Account(int number, const std::string& host, const std::string& password,
                        const std::string& extra = "") {
        return "[HOST_" + std::string(1, "0123456789A"[number]) + "]\r\nPOP3HostName=" + host +
               "\r\nPOP3UserName=user" + std::to_string(number) +
               "\r\nPOP3Password=" + ScramblePassword(password) + "\r\n" + extra;
    }
    // Creates the mailbox folder with its password file and returns the MBOX_PATH line, meant to
    // be passed as an account's extra.
    std::string Mailbox(const std::string& name, const std::string& passFile) {
        EXPECT_TRUE(platform::CreateDirectory(folder_ + name));
        Write(name + "/_PASS_.CFG", passFile);
        return "MBOX_PATH=" + folder_ + name + "\r\n";
    }
};

TEST_F(SettingsWindow, ConnectMenuShowsUsableAccountsAndOfferedMailboxes) {
    const std::string box = Mailbox("box", "abc\r\nkeep me\r\n");
    Write("mfdmain.ini",
          Account(1, "pop1.example.jp", "p1", "POP3Display=" + Cp932("本社") + "\r\n" + box) +
              Account(2, "=pop2", "p2") + Account(3, "pop3.example.jp", "p3") +
              Account(10, "pop10", "p10"));
    Tmfdkestra window;
    const Ui::Tmfdkestra& form = *window.ui();
    struct Expected {
        const char* name;
        QAction* item;
        bool visible;
        const char* caption;
    } expected[] = {
        {"AC01", form.AC01, true, "&1. 本社 <pop1.example.jp> 接続"},
        {"AC02", form.AC02, false, nullptr},
        {"AC03", form.AC03, true, "&3. <pop3.example.jp> 接続"},
        {"AC04", form.AC04, false, nullptr},
        {"AC10", form.AC10, true, "&a. <pop10> 接続"},
        {"LS01", form.LS01, true, "&b. box <127.0.0.1:110> 接続"},
        {"LS02", form.LS02, false, nullptr},
        {"LS10", form.LS10, false, nullptr},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(e.item->isVisible(), e.visible) << e.name;
        if (e.visible) {
            EXPECT_TRUE(e.item->isEnabled()) << e.name;
            EXPECT_EQ(Utf8(e.item->text()), e.caption) << e.name;
        }
    }
    // The plain first line of the password file is replaced by its scrambled form, and the lines
    // after it are kept.
    EXPECT_EQ(Read("box/_PASS_.CFG"), "PASS~362616\r\nkeep me\r\n");
    // Slot 10 of the table holds the offered mailbox, not the account written as number 10, whose
    // host is pop10.
    EXPECT_EQ(window.Settings().accounts[10].host, "127.0.0.1");

    // A second start leaves the password file as it is.
    Tmfdkestra again;
    EXPECT_EQ(Read("box/_PASS_.CFG"), "PASS~362616\r\nkeep me\r\n");
    // The second start reads the rewritten line back as the password first written in plain.
    EXPECT_EQ(again.Settings().accounts[10].password, "abc");
}

TEST_F(SettingsWindow, NoUsableAccountShowsOnlyTheDisabledPlaceholder) {
    Write("mfdmain.ini", Account(1, "=hidden", "p1", Mailbox("box", "PASS~362616\r\n")));
    Tmfdkestra window;
    QAction* first = window.ui()->AC01;
    // With every account hidden, AC01 stays visible but disabled, as a placeholder.
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isEnabled());
    EXPECT_EQ(Utf8(first->text()), "（アカウント未登録）");
    for (QAction* item : {window.ui()->AC02, window.ui()->AC05, window.ui()->AC10})
        EXPECT_FALSE(item->isVisible()) << item->objectName().toStdString();
    // The local mailbox is still offered; it does not count as an account.
    EXPECT_TRUE(window.ui()->LS01->isVisible());
}

TEST_F(SettingsWindow, HandWrittenMailboxServerIsUsedAndKept) {
    Write("mfdmain.ini", Account(1, "pop1", "p1", Mailbox("box", "PASS~362616\r\n")));
    const std::string kestra = "[OPTION]\r\nMBOX_ADDR=10.0.0.7\r\nMBOX_PORT=1110\r\n";
    Write("kestra.ini", kestra);
    {
        Tmfdkestra window;
        // MBOX_ADDR and MBOX_PORT written by hand replace the default server, both in the caption
        // and in slot 10.
        EXPECT_EQ(Utf8(window.ui()->LS01->text()), "&b. box <10.0.0.7:1110> 接続");
        EXPECT_EQ(window.Settings().accounts[10].port, 1110);
        window.show();
        EXPECT_TRUE(window.close());
    }
    {
        Tmfdkestra window;
        window.show();
        EXPECT_TRUE(window.close());
    }
    // After two closes, the missing option keys appear once, following the hand-written lines in
    // the existing section, and the version section comes after them; the hand-written keys are
    // kept.
    EXPECT_EQ(Read("kestra.ini"), kestra +
                                      "F2=0\r\nH0=1\r\nH1=0\r\nH2=0\r\nH3=0\r\nS1=0\r\nT1=0\r\n"
                                      "[Mirefold Kestra]\r\nVersion=2.2\r\n");
}

TEST_F(SettingsWindow, OptionsSurviveARestart) {
    BoxRecorder recorder;
    {
        Tmfdkestra window;
        window.show();
        EXPECT_TRUE(window.close());
    }
    // Without a file, the close writes the version section first and then every option at its
    // default, with H0 as the checked view item.
    EXPECT_EQ(Read("kestra.ini"),
              "[Mirefold Kestra]\r\nVersion=2.2\r\n[OPTION]\r\nF2=0\r\nH0=1\r\nH1=0\r\nH2=0\r\n"
              "H3=0\r\nS1=0\r\nT1=0\r\n");

    // F2=0x1 is read as checked. With both H1 and H3 set, only H3 ends checked, since one view
    // item is checked at a time.
    Write("kestra.ini", "[OPTION]\r\nF2=0x1\r\nH1=1\r\nH3=1\r\nT1=1\r\n");
    {
        Tmfdkestra window;
        EXPECT_TRUE(window.ui()->F2->isChecked());
        EXPECT_TRUE(window.SimpleDisplay());
        EXPECT_FALSE(window.ui()->H0->isChecked());
        EXPECT_FALSE(window.ui()->H1->isChecked());
        EXPECT_TRUE(window.ui()->H3->isChecked());
        EXPECT_EQ(Utf8(window.windowTitle()),
                  "デバック用メールデータ受信 - 簡易表示 & 後半 50% 表示 - TOP 受信");
        window.ui()->S1->trigger();
        window.show();
        EXPECT_TRUE(window.close());
    }
    // Keys already present keep their place and are rewritten as plain 0 or 1 (F2=1, H1=0);
    // missing keys follow in the same section, and the version section comes last.
    EXPECT_EQ(Read("kestra.ini"),
              "[OPTION]\r\nF2=1\r\nH1=0\r\nH3=1\r\nT1=1\r\nH0=0\r\nH2=0\r\nS1=1\r\n"
              "[Mirefold Kestra]\r\nVersion=2.2\r\n");
    // None of these starts, changes or closes raises a box.
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(SettingsWindow, UnwritableSettingsFileEndsNormallyWithOneWarning) {
    BoxRecorder recorder;
    Tmfdkestra window;
    window.show();
    // Every write fails from here on, as on a full disk.
    platform::FailWritesAfterForTesting(0, platform::WriteError::kDiskFull);
    // The close returns true even though its save fails.
    EXPECT_TRUE(window.close());
    platform::ClearWriteFailureForTesting();
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // Masking with 0xF0 compares only the icon part of the flags.
    EXPECT_EQ(recorder.boxes[0].flags & 0xF0, platform::MbIconWarning);
    EXPECT_NE(recorder.boxes[0].text.find("kestra.ini"), std::string::npos);
    // The failed save leaves no file behind.
    EXPECT_FALSE(platform::FileExists(folder_ + "kestra.ini"));
}

// A "kestra.ini" the user cannot read: the window says so once, connects
// nowhere (the account's STLS could not be known, and plain would send the
// password in the clear), and the file is the same bytes after every
// change that would write it and after the close.
TEST_F(SettingsWindow, AnUnreadableKestraIniConnectsNothingAndIsLeftAsItWas) {
    using testing_support::ScriptedServer;
    ScriptedServer server({ScriptedServer::Send("+OK ready\r\n")});
    // The folder is opened to the test user before kestra.ini is made unreadable.
    ASSERT_TRUE(testing_support::OpenFolderToTestUser(folder_));
    Write("mfdmain.ini",
          Account(1, "127.0.0.1", "pw", "PORT_NO=" + std::to_string(server.Port()) + "\r\n"));
    const std::string kestra = "[OPTION]\r\nF2=1\r\n[SECURITY]\r\nMODE_0=1\r\n";
    Write("kestra.ini", kestra);
    ASSERT_TRUE(testing_support::MakeUnreadable(folder_ + "kestra.ini"));
    BoxRecorder recorder;
    {
        testing_support::UnprivilegedFiles asUser;
        Tmfdkestra window;
        ASSERT_EQ(recorder.boxes.size(), 1u);
        // Box text is kept as CP932 bytes, so it is converted before the UTF-8 search.
        const std::string told = platform::Cp932ToUtf8(recorder.boxes[0].text);
        EXPECT_EQ(recorder.boxes[0].flags & 0xF0, platform::MbIconError);
        EXPECT_NE(told.find(folder_ + "kestra.ini を読み込めませんでした"), std::string::npos)
            << told;
        EXPECT_NE(told.find("どのアカウントにも接続しません"), std::string::npos) << told;
        // What the file held is unknown, not its defaults: the designed marks.
        EXPECT_FALSE(window.ui()->F2->isChecked());
        window.show();

        window.ui()->AC01->trigger();
        // The connect is refused, and the same box is shown again instead.
        EXPECT_EQ(window.State().activity, WindowActivity::kNotConnected);
        ASSERT_EQ(recorder.boxes.size(), 2u);
        EXPECT_EQ(recorder.boxes[1].text, recorder.boxes[0].text);
        // Every change that writes the file at once, then the close.
        window.SecurityItem()->trigger();
        // The security change shows a third box; the changes after it and the close add none.
        EXPECT_EQ(recorder.boxes.size(), 3u);
        window.NoPausesItem()->trigger();
        window.ui()->S1->trigger();
        window.resize(window.width() + 40, window.height() + 30);
        EXPECT_TRUE(window.close());
        EXPECT_EQ(recorder.boxes.size(), 3u);
    }
    // Nothing reached the server, so the password was never sent.
    EXPECT_TRUE(server.Received().empty());
    ASSERT_TRUE(testing_support::MakeReadable(folder_ + "kestra.ini"));
    // With reading restored, the file holds exactly the bytes written before the window started.
    EXPECT_EQ(Read("kestra.ini"), kestra);
}

// A UTF-8 mfdmain.ini is read (its accounts connect), and the empty list
// says why its names show garbled; an account left out says why beside it.
TEST_F(SettingsWindow, AUtf8HostFileAndAnAccountLeftOutAreToldOnTheEmptyList) {
    // POP3Display is written as raw UTF-8 rather than through Cp932, which makes the file read as
    // UTF-8. Account 2's non-numeric PORT_NO keeps it off the menu.
    Write("mfdmain.ini", Account(1, "pop.example.jp", "pw", "POP3Display=営業部\r\n") +
                             Account(2, "pop2.example.jp", "pw", "PORT_NO=abc\r\n"));
    Tmfdkestra window;
    window.show();
    EXPECT_TRUE(window.ui()->AC01->isVisible());
    EXPECT_FALSE(window.ui()->AC02->isVisible());
    const std::string note = Utf8(window.EmptyListNote()->text());
    EXPECT_FALSE(window.EmptyListNote()->isHidden());
    EXPECT_NE(
        note.find(
            "アカウント 2: ポート番号 (PORT_NO=abc) が 1 から 65535 までの数ではありません。"),
        std::string::npos)
        << note;
    EXPECT_NE(note.find(folder_ + "mfdmain.ini は UTF-8 で保存されているため"), std::string::npos)
        << note;
}

TEST_F(SettingsWindow, CaptionFollowsTheOptionMenu) {
    Tmfdkestra window;
    auto caption = [&] { return Utf8(window.windowTitle()); };
    // With no kestra.ini, the caption has no option part.
    EXPECT_EQ(caption(), "デバック用メールデータ受信");

    window.ui()->S1->trigger();
    EXPECT_EQ(caption(), "デバック用メールデータ受信 - 救急フォルダに保存");
    // Choosing H3 unchecks H0, the view item checked by default.
    window.ui()->H3->trigger();
    EXPECT_EQ(caption(), "デバック用メールデータ受信 - 後半 50% 表示 & 救急フォルダに保存");
    EXPECT_FALSE(window.ui()->H0->isChecked());

    window.ui()->F2->trigger();
    // H2 replaces H3 as the checked view item.
    window.ui()->H2->trigger();
    window.ui()->T1->trigger();
    EXPECT_TRUE(window.SimpleDisplay());
    EXPECT_TRUE(window.ui()->F2->isChecked());
    EXPECT_TRUE(window.ui()->T1->isChecked());
    EXPECT_FALSE(window.ui()->H3->isChecked());
    const std::string all =
        "デバック用メールデータ受信 - 簡易表示 & 中間 50% 表示 & 救急フォルダに保存 - TOP 受信";
    EXPECT_EQ(caption(), all);

    // The checked view item clicked again stays checked; nothing changes.
    window.ui()->H2->trigger();
    EXPECT_TRUE(window.ui()->H2->isChecked());
    EXPECT_EQ(caption(), all);

    window.ui()->T1->trigger();
    EXPECT_FALSE(window.ui()->T1->isChecked());
    EXPECT_EQ(caption(),
              "デバック用メールデータ受信 - 簡易表示 & 中間 50% 表示 & 救急フォルダに保存");
    window.ui()->T1->trigger();
    EXPECT_EQ(caption(), all);

    window.ui()->F2->trigger();
    window.ui()->S1->trigger();
    window.ui()->H0->trigger();
    EXPECT_FALSE(window.SimpleDisplay());
    EXPECT_EQ(caption(), "デバック用メールデータ受信 - TOP 受信");
}

TEST_F(SettingsWindow, PlacementPutsTheCentreOnTheDebugPoint) {
    Write("mfdmain.ini", "[DEBUG]\r\nDSKC_X=700\r\nDSKC_Y=500\r\n");
    Tmfdkestra window;
    // The window's centre lands on DSKC_X, DSKC_Y, so x is 700 minus half the width and y is 500
    // minus half the height.
    EXPECT_EQ(window.x(), 700 - window.width() / 2);
    EXPECT_EQ(window.y(), 500 - window.height() / 2);
}

TEST_F(SettingsWindow, StartUpAppliesTheHostTimeOutToEveryReply) {
    using namespace std::chrono_literals;
    struct Case {
        const char* file;
        std::chrono::milliseconds applied;
    } cases[] = {
        {"", 60s},
        {"[DEBUG]\r\nTIME_OUT=5\r\n", 20s},  // raised to the floor
        {"[debug]\r\nTIME_OUT=45\r\n", 45s},
    };
    // An empty file gives 60 s. A distinct 1234 ms is set before each start, so the value checked
    // must come from that start-up and not from the previous case.
    for (const Case& c : cases) {
        Write("mfdmain.ini", c.file);
        platform::SetReplyTimeout(1234ms);
        Tmfdkestra window;
        EXPECT_EQ(platform::ReplyTimeout(), c.applied) << c.file;
    }
    // Restores the 60 s that applies with no setting, so later tests do not inherit the last case.
    platform::SetReplyTimeout(60s);
}

TEST(PasswordDialog, LooksAsDesigned) {
    Tmfdpass dialog;
    EXPECT_EQ(dialog.size(), QSize(273, 85));
    EXPECT_EQ(Utf8(dialog.windowTitle()), "デバック用メールデータ受信");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Utf8(dialog.Label1()->text()), "管理者パスワードを入力して下さい。");
    EXPECT_EQ(Utf8(dialog.Label2()->text()), "パスワード ：");
    EXPECT_EQ(Utf8(dialog.Button1()->text()), "OK");
    EXPECT_EQ(Utf8(dialog.Button2()->text()), "キャンセル");
    EXPECT_TRUE(dialog.Button1()->isDefault());
    EXPECT_FALSE(dialog.Button2()->isDefault());
    dialog.MaskEdit1()->setText("abc");
    // The field shows one * per character, three for "abc".
    EXPECT_EQ(Utf8(dialog.MaskEdit1()->displayText()), "***");
    EXPECT_EQ(dialog.Tag(), 1);
}

class Gate : public ::testing::Test {
  protected:
    void SetUp() override {
        table_ = AccountTable{};
        table_[0].password = "first";
        table_[2].password = "hidden-third";  // an account whose item is hidden
        table_[10].password = "mailbox";
        // The owner's geometry, which the centring check works from.
        owner_.resize(584, 441);
        owner_.move(100, 100);
    }
    AccountTable table_;
    QWidget owner_;
    BoxRecorder recorder_;
};

TEST_F(Gate, WrongPasswordsAreRefusedWithABoxUntilTheRightOne) {
    QPoint shownAt;
    DialogDriver driver({[&](Tmfdpass& dialog) {
                             // Recorded at the first showing: (100 + (584 - 273) / 2, 100 + (441 -
                             // 85) / 2) = (255, 278), centred over the owner.
                             shownAt = dialog.pos();
                             Type("wrong")(dialog);
                         },
                         Type("mailbox"),
                         [](Tmfdpass& dialog) {
                             // The typed text is kept between showings.
                             EXPECT_EQ(dialog.MaskEdit1()->text(), "mailbox");
                             Type("")(dialog);
                         },
                         Type("hidden-third")});
    // The gate opens only with the hidden third account's password. "wrong", the mailbox password
    // and an empty field each add a refusal box, three in all.
    EXPECT_TRUE(RunAdministratorGate(&owner_, table_));
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(recorder_.boxes.size(), 3u);
    for (const platform::ShownMessageBox& box : recorder_.boxes) {
        EXPECT_EQ(platform::Cp932ToUtf8(box.text), "管理者パスワードが間違っています。");
        EXPECT_EQ(box.flags, 0x30u);
    }
    // Centred over the main form.
    EXPECT_EQ(shownAt, QPoint(100 + (584 - 273) / 2, 100 + (441 - 85) / 2));
}

TEST_F(Gate, CancelCloseBoxAndEscape) {
    struct Case {
        const char* name;
        std::vector<DialogDriver::Step> steps;
    } cases[] = {
        {"cancel", {[](Tmfdpass& d) { d.Button2()->click(); }}},
        {"close box", {[](Tmfdpass& d) { d.close(); }}},
        {"escape presses nothing",
         {[](Tmfdpass& d) {
              d.MaskEdit1()->setText("first");
              // Esc leaves the dialog open, so the next step finds it still visible and cancels;
              // the typed password is never submitted.
              QTest::keyClick(d.MaskEdit1(), Qt::Key_Escape);
          },
          [](Tmfdpass& d) {
              EXPECT_TRUE(d.isVisible());
              d.Button2()->click();
          }}},
    };
    for (Case& c : cases) {
        DialogDriver driver(c.steps);
        // Cancel, the close box, and cancel after Esc all make the gate return false without any
        // box.
        EXPECT_FALSE(RunAdministratorGate(&owner_, table_)) << c.name;
        EXPECT_TRUE(driver.Done()) << c.name;
    }
    EXPECT_TRUE(recorder_.boxes.empty());
}

TEST_F(SettingsWindow, AdminPassAsksBeforeTheWindowOpens) {
    Write("mfdmain.ini", Account(3, "=hidden", "third") + "[OTHER]\r\nADMIN_PASS=1\r\n");
    BoxRecorder recorder;
    // The dialog is shown from inside the window's constructor, so the driver is built first.
    // Three wrong answers give three boxes before the hidden account 3's password lets the window
    // open.
    DialogDriver driver({Type("a"), Type("b"), Type("c"), Type("third")});
    Tmfdkestra window;
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(recorder.boxes.size(), 3u);
}

TEST_F(SettingsWindow, NoDialogWithoutAdminPass) {
    Write("mfdmain.ini", Account(1, "pop1", "p1") + "[OTHER]\r\nADMIN_PASS=0\r\n");
    // With no steps, any showing of the dialog fails the test, so Done is a formality here.
    DialogDriver driver({});
    Tmfdkestra window;
    EXPECT_TRUE(driver.Done());
}

}  // namespace

// 設定 → 待ち時間を省く: kept in kestra.ini at once, in a section of its own,
// marked in the status bar, and read back at the next start.
TEST_F(SettingsWindow, NoPausesOptionIsKeptAndShown) {
    Write("kestra.ini", "[OPTION]\r\nF2=0\r\n");
    {
        Tmfdkestra window;
        EXPECT_FALSE(window.NoPausesItem()->isChecked());
        EXPECT_TRUE(window.NoPausesMark()->isHidden());
        // Triggering the item writes kestra.ini at once, adding a SPEED section after the existing
        // one.
        window.NoPausesItem()->trigger();
        EXPECT_FALSE(window.NoPausesMark()->isHidden());
        EXPECT_EQ(Read("kestra.ini"), "[OPTION]\r\nF2=0\r\n[SPEED]\r\nNO_PAUSES=1\r\n");
    }
    Tmfdkestra again;
    // The next start reads NO_PAUSES back, checks the item and shows the mark.
    EXPECT_TRUE(again.NoPausesItem()->isChecked());
    EXPECT_FALSE(again.NoPausesMark()->isHidden());
    again.NoPausesItem()->trigger();
    EXPECT_TRUE(Read("kestra.ini").find("NO_PAUSES=0") != std::string::npos);
}
