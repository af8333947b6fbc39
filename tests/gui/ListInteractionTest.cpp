// Ticking, selecting and copying rows of the real window's list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "platform/gui/Shell.h"
#include "ui_MainWindow.h"

namespace {

// Each test gets a fresh Tmfdkestra whose program folder is a temporary directory, so files the
// window touches land there and vanish afterwards.
class ListInteraction : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Set before the window is built, so the window sees this folder from the start.
        platform::SetProgramFolderForTesting(dir_.path().toStdString() + "/");
        window_ = std::make_unique<Tmfdkestra>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        list()->setEnabled(true);
    }
    QTreeView* list() { return window_->ListView1(); }
    MessageListModel* model() { return window_->ListModel(); }
    // The view's cell of the model's row `row`.
    QModelIndex ViewIndex(int row, int column) {
        // Tests name rows by model index; the proxy may order the view differently, so every view
        // action goes through this mapping.
        return window_->ListProxy()->mapFromSource(model()->index(row, column));
    }

    // Builds rows captioned "1" to "count", with senders sN, subjects tN and "no" for known.
    // Fill(3) gives model rows 0 to 2, captioned 1 to 3.
    void Fill(int count) {
        std::vector<MessageRow> rows;
        for (int i = 1; i <= count; ++i) {
            MessageRow row;
            row.caption = std::to_string(i);
            row.date = "2024/01/01 00:00:00";
            row.size = "1";
            row.sender = "s" + std::to_string(i);
            row.subject = "t" + std::to_string(i);
            row.known = "no";
            rows.push_back(row);
        }
        model()->AddRows(std::move(rows));
    }
    // Replaces the whole selection with full rows. The rows are given as model indices.
    void Select(std::initializer_list<int> rows) {
        auto* selection = list()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(ViewIndex(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void SetTicks(std::initializer_list<int> rows) {
        for (int row : rows) model()->SetChecked(row, true);
    }
    // Returns the ticked model rows in ascending order, so results compare directly with literal
    // vectors.
    std::vector<int> Ticked() {
        std::vector<int> out;
        for (int i = 0; i < model()->Count(); ++i)
            if (model()->Row(i).checked) out.push_back(i);
        return out;
    }

    QTemporaryDir dir_;
    std::unique_ptr<Tmfdkestra> window_;
};

}  // namespace

TEST_F(ListInteraction, SpaceInvertsEverySelectedRowExactlyOnce) {
    Fill(6);
    SetTicks({2});
    Select({1, 2, 4});
    // The focus sits in a column without a check box: still every selected
    // row turns over once, the focused one included.
    list()->selectionModel()->setCurrentIndex(ViewIndex(2, 3), QItemSelectionModel::NoUpdate);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Space);
    // Row 2 was ticked and turns off, while rows 1 and 4 turn on, so each selected row flipped
    // once and none twice.
    EXPECT_EQ(Ticked(), (std::vector<int>{1, 4}));

    // One selected row: only the list's own toggle, once.
    Select({3});
    list()->selectionModel()->setCurrentIndex(ViewIndex(3, 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(list(), Qt::Key_Space);
    // Only row 3 is selected now, so rows 1 and 4 keep their ticks.
    EXPECT_EQ(Ticked(), (std::vector<int>{1, 3, 4}));
}

TEST_F(ListInteraction, DoubleClickInvertsOnlyASingleSelectedRow) {
    Fill(4);
    QRect cell = list()->visualRect(ViewIndex(1, 3));
    // A real double click: the first click selects the row.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // The first click selected row 1 alone, and the double click ticked that single row.
    EXPECT_EQ(Ticked(), (std::vector<int>{1}));

    Select({0, 2});
    window_->ListView1DblClick();
    // With two rows selected, the handler leaves every tick as it was.
    EXPECT_EQ(Ticked(), (std::vector<int>{1}));
}

TEST_F(ListInteraction, PopupItemsFollowTheSelectionAndActOnIt) {
    Fill(5);
    QAction* o1 = window_->ui()->O1;
    QAction* n1 = window_->ui()->N1;
    QAction* r1 = window_->ui()->R1;
    ASSERT_TRUE(o1 && n1 && r1);
    list()->selectionModel()->clearSelection();
    // With nothing selected, all three items come out disabled.
    window_->PopupMenu1Popup();
    EXPECT_FALSE(o1->isEnabled());
    EXPECT_FALSE(n1->isEnabled());
    EXPECT_FALSE(r1->isEnabled());

    SetTicks({0, 3});
    Select({0, 1, 2});
    window_->PopupMenu1Popup();
    EXPECT_TRUE(o1->isEnabled() && n1->isEnabled() && r1->isEnabled());
    r1->trigger();
    // With ticks {0,3} and rows 0 to 2 selected, the expected sets are {1,2,3} after this trigger
    // and {0,1,2,3} after the next. Reselecting rows 2 to 4 then leaves {0,1}.
    EXPECT_EQ(Ticked(), (std::vector<int>{1, 2, 3}));
    o1->trigger();
    EXPECT_EQ(Ticked(), (std::vector<int>{0, 1, 2, 3}));
    Select({2, 3, 4});
    n1->trigger();
    EXPECT_EQ(Ticked(), (std::vector<int>{0, 1}));
}

TEST_F(ListInteraction, CtrlASelectsAllAndCtrlCCopiesTheRowsAsTabbedLines) {
    Fill(3);
    MessageRow row;
    row.caption = "4";
    row.date = "2024/02/03 04:05:06";
    row.size = "* 2";
    row.sender = platform::Cp932("山田 <y@example>");
    row.subject = platform::Cp932("件名\tタブ");
    row.known = "yes !";
    model()->AddRow(row);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selected all four rows: the three from Fill plus the one added above.
    EXPECT_EQ(list()->selectionModel()->selectedRows().size(), 4);

    Select({3, 1});
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    // Rows 3 and 1 were selected, yet caption 2 comes first, so rows are copied in list order and
    // not in selection order. Columns are joined by tabs and every line ends in a newline. The tab
    // inside the subject becomes a space, and the CP932 text comes back as Unicode.
    EXPECT_EQ(
        QApplication::clipboard()->text(),
        QString::fromUtf8("2\t2024/01/01 00:00:00\t1\ts2\tt2\tno\n"
                          "4\t2024/02/03 04:05:06\t* 2\t山田 <y@example>\t件名 タブ\tyes !\n"));
}

TEST_F(ListInteraction, FiftyThousandRowsTickAndInvertAsOne) {
    Fill(50000);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    // From no ticks, triggering R1 on the full selection ticks all 50000 rows.
    window_->ui()->R1->trigger();
    EXPECT_EQ(Ticked().size(), 50000u);
    list()->scrollToBottom();
    list()->selectionModel()->setCurrentIndex(ViewIndex(49999, 0), QItemSelectionModel::NoUpdate);
    // The current row sits on the last row of a selection covering every row, so one Space turns
    // all 50000 rows back to unticked.
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(Ticked().size(), 0u);
}

// Colours come from a bare model, with no window. The table expects grey for a known mark starting
// with "yes", and red for a trailing "!" or for the single row that pairs "Unknown sender" with
// the exact error tag. The lower-case variants stay plain.
TEST(MessageListColours, FollowTheKnownMarkAndTheErrorReport) {
    MessageListModel model;
    struct Case {
        const char* known;
        const char* sender;
        const char* subject;
        bool grey, red;
    } cases[] = {
        {"yes", "a", "b", true, false},
        {"yes !", "a", "b", true, true},
        {"no", "a", "b", false, false},
        {"no !", "a", "b", false, true},
        {"no", "Unknown sender", "x [MFD-Error-Report] y", false, true},
        {"no", "unknown", "x [MFD-Error-Report] y", false, false},
        {"no", "Unknown", "[mfd-error-report]", false, false},
    };
    for (const Case& c : cases) {
        MessageRow row;
        row.known = c.known;
        row.sender = c.sender;
        row.subject = c.subject;
        model.AddRow(row);
    }
    // Each row is checked with colouring on and then off. Off must clear both colours, whatever
    // the case expects.
    for (bool on : {true, false}) {
        model.SetColouring(on);
        for (int i = 0; i < model.Count(); ++i) {
            // The grey is read from column 2's background and the red from column 4's foreground.
            QVariant background = model.data(model.index(i, 2), Qt::BackgroundRole);
            QVariant foreground = model.data(model.index(i, 4), Qt::ForegroundRole);
            bool grey =
                background.isValid() && background.value<QBrush>().color() == QColor(240, 240, 240);
            bool red =
                foreground.isValid() && foreground.value<QBrush>().color() == QColor(255, 0, 0);
            EXPECT_EQ(grey, on && cases[i].grey) << i;
            EXPECT_EQ(red, on && cases[i].red) << i;
        }
    }
}

TEST_F(ListInteraction, F1OpensTheHelpTextOnceFromTheListAndFromTheForm) {
    std::vector<std::string> opened;
    // The fake records each path instead of opening anything. Returning false exercises the
    // failure path, which must show nothing.
    platform::SetShellOpenerForTesting([&](const std::string& path) {
        opened.push_back(path);
        return false;  // a failure stays silent
    });
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_F1);
    // One F1 press from the list opens exactly one file, whose name is kestra.txt in whatever
    // folder.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(opened[0])).fileName(),
              QStringLiteral("kestra.txt"));
    window_->FormHelp();
    EXPECT_EQ(opened.size(), 2u);
    // An empty function clears the fake, so later tests use the normal opener.
    platform::SetShellOpenerForTesting({});
}
