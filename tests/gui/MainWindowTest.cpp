#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <set>
#include <vector>

#include "app/MainWindow.h"
#include "app/SoundCues.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TestSeams.h"
#include "platform/gui/DialogCentring.h"
#include "platform/gui/MessageBox.h"
#include "settings/gui/PasswordDialog.h"
#include "ui_MainWindow.h"

namespace {

std::string U(const QString& text) {
    return text.toStdString();
}

Qt::ApplicationState AppState() {
    return QGuiApplication::applicationState();
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        UseProgramFolder(dir_.path().toStdString());
        platform::SetMessageBoxAnswerer([this](const platform::ShownMessageBox& box) {
            boxes_.push_back(box);
            return platform::IdOk;
        });
        SetSoundCueObserverForTesting([this](const std::string& cue) { cues_.push_back(cue); });
    }
    void TearDown() override {
        platform::SetMessageBoxAnswerer({});
        SetSoundCueObserverForTesting({});
        platform::RemoveDialogCentring();
    }
    static void UseProgramFolder(const std::string& path) {
        platform::SetProgramFolderForTesting(path + "/");
    }
    bool Exists(const char* sub) const {
        return platform::DirectoryExists(dir_.path().toStdString() + "/" + sub);
    }

    QTemporaryDir dir_;
    std::vector<platform::ShownMessageBox> boxes_;
    std::vector<std::string> cues_;
};

TEST_F(MainWindowTest, FreshWindowIsTheNotConnectedForm) {
    Tmfdkestra window;
    EXPECT_EQ(U(window.windowTitle()), "デバック用メールデータ受信");
    EXPECT_EQ(platform::Cp932ToUtf8(window.BaseTitle), "デバック用メールデータ受信");
    EXPECT_EQ(window.State().activity == WindowActivity::kNotConnected, true);
    EXPECT_FALSE(window.SessionSocket);
    EXPECT_EQ(platform::Cp932ToUtf8(window.StatusText()), "接続待機中 ...");
    EXPECT_EQ(window.StatusBar1()->height(), 19);

    // The menu bar, in order, with the not-connected enabled states.
    const Ui::Tmfdkestra& form = *window.ui();
    struct Top {
        QAction* item;
        const char* caption;
        bool enabled;
    };
    const Top tops[] = {{form.C1->menuAction(), "接続(&C)", true},
                        {form.O2->menuAction(), "設定(&O)", true},
                        {form.G1, "受信(&G)", false},
                        {form.F1->menuAction(), "拡張(&F)", false},
                        {form.Q1, "切断(&Q)", false},
                        {form.X1, "終了(&X)", true}};
    const QList<QAction*> bar = window.menuBar()->actions();
    // The form's six, then the diagnostics menu after them all.
    ASSERT_EQ(bar.size(), 7);
    EXPECT_EQ(U(bar[6]->text()), "診断(&D)");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bar[i], tops[i].item) << tops[i].caption;
        EXPECT_EQ(U(bar[i]->text()), tops[i].caption);
        EXPECT_EQ(bar[i]->isEnabled(), tops[i].enabled) << tops[i].caption;
    }
    // The extension menu's own items work once the bar item is enabled.
    EXPECT_TRUE(form.F1->isEnabled());

    // Connect slots (their captions come from the settings): tag = slot
    // number = index into SlotMenuItems, in menu order.
    for (int slot = 0; slot < 20; ++slot) {
        QAction* item = window.SlotMenuItems[static_cast<size_t>(slot)];
        ASSERT_NE(item, nullptr) << slot;
        EXPECT_EQ(item->property("tag").toInt(), slot);
    }
    const QList<QAction*> connectMenu = form.C1->actions();
    ASSERT_EQ(connectMenu.size(), 21);
    EXPECT_EQ(connectMenu[10], form.N5);
    EXPECT_TRUE(form.N5->isSeparator());
    EXPECT_EQ(connectMenu[0], window.SlotMenuItems[0]);
    EXPECT_EQ(connectMenu[11], window.SlotMenuItems[10]);

    // Options: captions, check marks, and H0..H3 as one radio group.
    struct Option {
        QAction* item;
        const char* caption;
        bool checked;
        bool radio;
    };
    const Option options[] = {{form.F2, "簡易表示(&F)", false, false},
                              {form.H0, "100% 表示(&1)", true, true},
                              {form.H1, "前半 50% 表示(&2)", false, true},
                              {form.H2, "中間 50% 表示(&3)", false, true},
                              {form.H3, "後半 50% 表示(&4)", false, true},
                              {form.S1, "救急フォルダに保存(&S)", false, false},
                              {form.T1, "本文を TOP で受信(&T)", false, false}};
    for (const Option& o : options) {
        ASSERT_NE(o.item, nullptr) << o.caption;
        EXPECT_EQ(U(o.item->text()), o.caption);
        EXPECT_TRUE(o.item->isCheckable()) << o.caption;
        EXPECT_EQ(o.item->isChecked(), o.checked) << o.caption;
        EXPECT_EQ(o.item->actionGroup() != nullptr, o.radio) << o.caption;
    }
    form.H2->trigger();
    EXPECT_TRUE(form.H2->isChecked());
    EXPECT_FALSE(form.H0->isChecked());
    form.H2->trigger();  // the checked one stays checked
    EXPECT_TRUE(form.H2->isChecked());
    // Each item is wired once: one click, one change of its mark.
    form.S1->trigger();
    EXPECT_TRUE(form.S1->isChecked());
    form.T1->trigger();
    EXPECT_TRUE(form.T1->isChecked());
    EXPECT_TRUE(form.H2->isChecked());

    const QList<QAction*> extension = form.F1->actions();
    ASSERT_EQ(extension.size(), 3);
    EXPECT_EQ(U(extension[0]->text()), "受信→切断(&J)");
    EXPECT_EQ(U(extension[1]->text()), "削除→切断(&D)");
    EXPECT_EQ(U(extension[2]->text()), "受信→削除→切断(&A)");

    const QList<QAction*> popup = form.PopupMenu1->actions();
    // The header viewer's two items follow them all (DiagnosticsTest), then
    // the sort submenu and the width reset.
    ASSERT_EQ(popup.size(), 15);
    EXPECT_TRUE(popup[12]->isSeparator());
    EXPECT_EQ(popup[13], window.SortMenu()->menuAction());
    EXPECT_EQ(U(popup[13]->text()), "並べ替え(&T)");
    EXPECT_EQ(popup[14], window.ResetWidthsItem());
    EXPECT_EQ(U(popup[14]->text()), "列の幅を元に戻す(&W)");
    EXPECT_EQ(U(popup[0]->text()), "＋範囲選択(&O)");
    EXPECT_EQ(U(popup[1]->text()), "－選択解除(&N)");
    EXPECT_TRUE(popup[2]->isSeparator());
    EXPECT_EQ(U(popup[3]->text()), "±選択反転(&R)");
    // The ticking rules come after the form's own items, each with an
    // access key of its own.
    EXPECT_TRUE(popup[4]->isSeparator());
    EXPECT_EQ(U(popup[5]->text()), "＋表示中をすべて選択(&S)");
    EXPECT_EQ(U(popup[6]->text()), "＋未知 (no) をすべて選択(&U)");
    EXPECT_EQ(U(popup[7]->text()), "＋同じ差出人を選択(&M)");
    EXPECT_EQ(U(popup[8]->text()), "－すべて選択解除(&Z)");
    EXPECT_EQ(window.ListView1()->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Every item of every menu, the bar's, the pop-up menu and their submenus,
// can be reached by the keyboard: it has an access key, and no two items of
// one menu share a key. The connect items are numbered at start-up.
TEST_F(MainWindowTest, EveryMenuItemHasAnAccessKeyOfItsOwn) {
    Tmfdkestra window;
    std::vector<QMenu*> menus;
    for (QAction* top : window.ui()->MainMenu1->actions())
        if (top->menu()) menus.push_back(top->menu());
    menus.push_back(window.ui()->PopupMenu1);
    for (std::size_t m = 0; m < menus.size(); ++m)
        for (QAction* item : menus[m]->actions())
            if (item->menu()) menus.push_back(item->menu());
    int items = 0;
    for (QMenu* menu : menus) {
        std::set<QChar> keys;
        for (QAction* item : menu->actions()) {
            // The connect items get their "&1." … with their accounts.
            const auto& connectItems = window.SlotMenuItems;
            if (item->isSeparator() ||
                std::find(connectItems.begin(), connectItems.end(), item) != connectItems.end())
                continue;
            ++items;
            const QString text = item->text();
            const qsizetype at = text.indexOf(u'&');
            ASSERT_TRUE(at >= 0 && at + 1 < text.size()) << U(text);
            EXPECT_TRUE(keys.insert(text[at + 1].toUpper()).second)
                << U(menu->title()) << ": " << U(text);
        }
    }
    EXPECT_GE(items, 30);  // the submenus were walked too
    // The menu bar's own items too.
    std::set<QChar> bar;
    for (QAction* top : window.ui()->MainMenu1->actions()) {
        const qsizetype at = top->text().indexOf(u'&');
        ASSERT_GE(at, 0) << U(top->text());
        EXPECT_TRUE(bar.insert(top->text()[at + 1].toUpper()).second) << U(top->text());
    }
}

TEST_F(MainWindowTest, ListTimerAndStartUpEffects) {
    Tmfdkestra window;
    QTreeView* list = window.ListView1();
    const char* captions[] = {"No.", "日付", "サイズ", "差出人", "件名", "既知"};
    const int widths[] = {48, 84, 56, 144, 175, 40};
    QHeaderView* header = list->header();
    ASSERT_EQ(header->count(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(U(list->model()->headerData(c, Qt::Horizontal).toString()), captions[c]);
        // The date column as wide as a whole date and time, at least as
        // designed; the subject gives up what it takes.
        if (c == 1 || c == 4)
            EXPECT_EQ(header->sectionSize(c),
                      window.DefaultColumnWidths()[static_cast<std::size_t>(c)]);
        else
            EXPECT_EQ(header->sectionSize(c), widths[c]) << c;
    }
    EXPECT_GE(header->sectionSize(1), widths[1]);
    // The columns together as wide as designed: nothing scrolls sideways at
    // the form's size.
    int total = 0;
    int designed = 0;
    for (int c = 0; c < 6; ++c) {
        total += window.DefaultColumnWidths()[static_cast<std::size_t>(c)];
        designed += widths[c];
    }
    EXPECT_EQ(total, designed);
    EXPECT_FALSE(header->stretchLastSection());
    EXPECT_EQ(
        list->model()->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignHorizontal_Mask,
        Qt::AlignRight);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->palette().color(QPalette::Active, QPalette::Text), QColor(128, 128, 128));

    EXPECT_EQ(window.Timer1()->interval(), 45000);
    EXPECT_FALSE(window.Timer1()->isActive());

    EXPECT_EQ(cues_, std::vector<std::string>{"SE0"});
    EXPECT_TRUE(platform::DialogCentringInstalled());
    for (const char* sub : {"TEMP", "SAVE", "LOG", "LOG/999999"}) EXPECT_TRUE(Exists(sub)) << sub;
    const std::string folder = dir_.path().toStdString() + "/";
    EXPECT_EQ(window.SaveFolderPath, folder + "SAVE/");
    EXPECT_EQ(window.EmergencyFolderPath, folder + "LOG/999999/");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowTest, ShownAtTheFormSizeCentredOnTheDesktop) {
    Tmfdkestra window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect outer = window.frameGeometry();
    EXPECT_EQ(outer.size(), QSize(584, 441));
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(outer.x(), desktop.x() + (desktop.width() - 584) / 2);
    EXPECT_EQ(outer.y(), desktop.y() + (desktop.height() - 441) / 2);
}

// A hovered item with a tip would have Qt show the tip in the status bar,
// over the program's own text.
TEST_F(MainWindowTest, MenuHoverLeavesTheStatusTextAlone) {
    Tmfdkestra window;
    window.show();
    window.ui()->G1->setStatusTip(QStringLiteral("a tip of the item"));
    window.ui()->G1->showStatusText(&window);
    EXPECT_TRUE(window.StatusBar1()->currentMessage().isEmpty())
        << window.StatusBar1()->currentMessage().toStdString();
    EXPECT_EQ(platform::Cp932ToUtf8(window.StatusText()), "接続待機中 ...");
}

TEST_F(MainWindowTest, CloseWhileConnectedIsRefusedWithAWarningOnlyWhenActive) {
    Tmfdkestra window;
    window.EnterState(WindowActivity::kConnected);

    // Not the active application: refused without a word.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }));
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(boxes_.empty());

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([] { return AppState() == Qt::ApplicationActive; }));
    ASSERT_EQ(QApplication::activeWindow(), &window);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(platform::Cp932ToUtf8(boxes_[0].text),
              "\"切断\" を実行してから \"終了\" して下さい。");
    EXPECT_EQ(platform::Cp932ToUtf8(boxes_[0].caption), "デバック用メールデータ受信");
    EXPECT_EQ(boxes_[0].flags, 0x40030u);

    // X1 does nothing at all while connected, not even the box.
    window.ui()->X1->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(platform::DialogCentringInstalled());

    // Not connected: X1 closes, and closing removes the centring.
    window.EnterState(WindowActivity::kNotConnected);
    window.ui()->X1->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_FALSE(platform::DialogCentringInstalled());
}

TEST_F(MainWindowTest, StartsWhenTheWorkingFoldersCannotBeMade) {
    // Root may write into a read-only folder; a program folder below a plain
    // file refuses every new folder to everyone.
    const QString file = dir_.path() + "/plain";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString readOnly = dir_.path() + "/readonly";
    ASSERT_EQ(::mkdir(readOnly.toLocal8Bit().constData(), 0555), 0);
    for (const QString& folder : {file, readOnly}) {
        UseProgramFolder(folder.toStdString());
        cues_.clear();
        Tmfdkestra window;
        EXPECT_EQ(platform::Cp932ToUtf8(window.StatusText()), "接続待機中 ...");
        EXPECT_EQ(cues_, std::vector<std::string>{"SE0"}) << folder.toStdString();
        EXPECT_TRUE(boxes_.empty());
        platform::RemoveDialogCentring();
    }
    ::chmod(readOnly.toLocal8Bit().constData(), 0755);
}

TEST_F(MainWindowTest, ExistingWorkingFoldersAreKept) {
    const std::string base = dir_.path().toStdString();
    for (const char* sub : {"TEMP", "SAVE", "LOG", "LOG/999999"})
        ASSERT_TRUE(platform::CreateDirectory(base + "/" + sub));
    QFile keep(dir_.path() + "/SAVE/keep.eml");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("x");
    keep.close();
    Tmfdkestra window;
    EXPECT_TRUE(QFile::exists(dir_.path() + "/SAVE/keep.eml"));
}

TEST_F(MainWindowTest, RefusedAdministratorEndsStartUpWithCode1BeforeAnySound) {
    QFile ini(dir_.path() + "/mfdmain.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[OTHER]\r\nADMIN_PASS=1\r\n");
    ini.close();
    std::vector<int> exits;
    platform::SetExitProcessForTesting([&](int code) { exits.push_back(code); });
    // Cancels the password dialog as soon as it is up.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<Tmfdpass*>(QApplication::activeModalWidget()))
            dialog->Button2()->click();
    });
    cancel.start(10);
    {
        Tmfdkestra window;
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_TRUE(cues_.empty());
        EXPECT_FALSE(platform::DialogCentringInstalled());
    }
    platform::SetExitProcessForTesting({});
    EXPECT_FALSE(QFile::exists(dir_.path() + "/kestra.ini"));
}

}  // namespace
