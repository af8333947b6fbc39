/*
 * Checks that the installed centring hook moves only message boxes whose title equals kTitle,
 * placing them where CentredBoxPosition puts a box of that framed size over the active owner's
 * frame on the primary screen. SetUp installs the hook and activates the owner, each test shows a
 * box at (3, 4) and reads where it ended up, and TearDown removes the hook.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/Centring.h"
#include "platform/gui/DialogCentring.h"

namespace {

const QString kTitle = QString::fromUtf8("デバック用メールデータ受信");

class DialogCentringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::InstallDialogCentring(kTitle));
        owner_.setGeometry(40, 30, 500, 300);
        owner_.show();
        owner_.activateWindow();
        // The expected position is computed from this window's frame, so it must be the active
        // window before any box appears.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner_));
    }
    // RemovedFilterMovesNothing has already removed the hook by this point, so a second removal
    // has to be harmless.
    void TearDown() override { platform::RemoveDialogCentring(); }

    // Shows a box with `title` and returns where it ended up.
    QPoint ShowBox(const QString& title) {
        QMessageBox box(QMessageBox::Warning, title, QStringLiteral("text"), QMessageBox::Ok);
        box.move(3, 4);  // somewhere a centring could never put it
        box.show();
        QPoint at = box.pos();
        size_ = box.frameGeometry().size();  // the box with its frame, as placed
        box.hide();
        return at;
    }

    QWidget owner_;
    QSize size_;
};

TEST_F(DialogCentringTest, BoxWithTheProgramTitleIsCentredOverTheActiveWindow) {
    const QPoint at = ShowBox(kTitle);
    const QRect a = owner_.frameGeometry();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const platform::ScreenPoint expected = platform::CentredBoxPosition(
        {a.x(), a.y(), a.x() + a.width(), a.y() + a.height()}, size_.width(), size_.height(),
        screen.width(), screen.height());
    // The second check stops a pass in the case where the computed position happens to equal the
    // untouched spot.
    EXPECT_EQ(at, QPoint(expected.x, expected.y));
    EXPECT_NE(at, QPoint(3, 4));
}

TEST_F(DialogCentringTest, BoxWithAnotherTitleIsLeftAlone) {
    EXPECT_EQ(ShowBox(QStringLiteral("something else")), QPoint(3, 4));
}

TEST_F(DialogCentringTest, RemovedFilterMovesNothing) {
    platform::RemoveDialogCentring();
    EXPECT_FALSE(platform::DialogCentringInstalled());
    EXPECT_EQ(ShowBox(kTitle), QPoint(3, 4));
}

}  // namespace
