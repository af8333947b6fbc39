// What the window shows beyond the form's own values: message numbers that
// never get cut, the date's tooltip, the column widths the user leaves, long
// connect captions, and why the connect menu is empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <random>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/ProtocolLogPane.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/gui/MessageBox.h"
#include "settings/AddonSettings.h"
#include "settings/Scramble.h"
#include "support/ProgramFolderFixture.h"
#include "support/TestRows.h"
#include "support/Unprivileged.h"
#include "ui_MainWindow.h"

namespace {

using platform::Cp932;

// The option the view paints a cell with, as its delegate completes it.
class OptionProbe : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::initStyleOption;
};

// Whether the style has room for the cell's whole text. The style cuts
// ("…") a text wider than the text rectangle less its margins.
bool TextWhole(QTreeView* list, const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.font = list->font();
    option.fontMetrics = QFontMetrics(list->font());
    OptionProbe().initStyleOption(&option, index);
    option.rect = list->visualRect(index);
    QStyle* style = list->style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return option.fontMetrics.horizontalAdvance(option.text) <= text.width() - 2 * margin;
}

MessageRow Row(const std::string& number, const std::string& date = testing_support::kTestRowDate) {
    return testing_support::TestRow(number, date);
}

class WindowDisplay : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
        RecordBoxes();
    }

    static std::vector<int> Widths(Tmfdkestra& window) {
        std::vector<int> widths;
        for (int c = 0; c < MessageListModel::ColumnCount; ++c)
            widths.push_back(window.ListView1()->header()->sectionSize(c));
        return widths;
    }
};

TEST_F(WindowDisplay, EveryMessageNumberUpTo999999ShowsWhole) {
    Tmfdkestra window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeView* list = window.ListView1();
    MessageListModel* model = window.ListModel();
    QHeaderView* header = list->header();
    EXPECT_EQ(header->sectionSize(0), 48);

    // For each count of digits: every digit repeated (fonts whose digits
    // differ in width), and the smallest number of that length. Numbers come
    // one row at a time, as a listing adds them, or all at once.
    int previous = 0;
    for (int digits = 1; digits <= 6; ++digits) {
        std::vector<MessageRow> rows;
        rows.push_back(Row("1" + std::string(static_cast<std::size_t>(digits - 1), '0')));
        for (char d = '1'; d <= '9'; ++d)
            rows.push_back(Row(std::string(static_cast<std::size_t>(digits), d)));
        model->Clear();
        EXPECT_EQ(header->sectionSize(0), 48) << digits;
        if (digits % 2 == 0) {
            for (const MessageRow& row : rows) model->AddRow(row);
        } else {
            model->AddRows(rows);
        }
        for (int r = 0; r < model->Count(); ++r)
            EXPECT_TRUE(TextWhole(list, list->model()->index(r, 0))) << model->Row(r).caption;
        // The column never narrows below the design and grows with the numbers.
        EXPECT_GE(header->sectionSize(0), 48) << digits;
        EXPECT_GE(header->sectionSize(0), previous) << digits;
        previous = header->sectionSize(0);
    }
    EXPECT_GT(previous, 48);
    // Short numbers again: the designed width, since nobody dragged it.
    model->Clear();
    model->AddRows({Row("1"), Row("2")});
    EXPECT_EQ(header->sectionSize(0), 48);
    EXPECT_EQ(window.UserColumnWidths(), window.DefaultColumnWidths());
}

TEST_F(WindowDisplay, TheFullDateSenderAndSubjectAreTheirCellsTooltips) {
    Tmfdkestra window;
    MessageListModel* model = window.ListModel();
    MessageRow first = Row("1", "2016/01/02 12:34:56");
    first.sender = platform::Cp932("長い名前の差出人 <sender@example.jp>");
    first.subject = platform::Cp932("とても長い件名で列の幅には収まりません");
    model->AddRows({first, Row("2", "")});
    auto tip = [&](int row, int column) { return model->index(row, column).data(Qt::ToolTipRole); };
    EXPECT_EQ(tip(0, MessageListModel::ColDate).toString(), QStringLiteral("2016/01/02 12:34:56"));
    EXPECT_EQ(tip(0, MessageListModel::ColSender).toString(),
              QString::fromUtf8("長い名前の差出人 <sender@example.jp>"));
    EXPECT_EQ(tip(0, MessageListModel::ColSubject).toString(),
              QString::fromUtf8("とても長い件名で列の幅には収まりません"));
    EXPECT_FALSE(tip(1, MessageListModel::ColDate).isValid());
    EXPECT_FALSE(tip(0, MessageListModel::ColSize).isValid());
}

TEST_F(WindowDisplay, DraggedWidthsComeBackAtTheNextStartAndTheOtherKeysStayByteForByte) {
    // Everything the program writes at close is already there with the same
    // values, so the file must keep each of these bytes.
    const std::string original =
        Cp932("; 手で書いた設定\r\n") +
        "[Mirefold Kestra]\r\nVersion=2.2\r\n"
        "[OPTION]\r\nF2=0\r\nH0=1\r\nH1=0\r\nH2=0\r\nH3=0\r\nS1=1\r\nT1=0\r\n"
        "MBOX_ADDR=127.0.0.2\r\nMBOX_PORT=1110\r\n" +
        Cp932("MEMO=値\r\n");
    Write("kestra.ini", original);
    const std::vector<int> dragged = {48, 150, 70, 100, 90, 60};
    {
        Tmfdkestra window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QHeaderView* header = window.ListView1()->header();
        // A drag on the header ends in the same resize a user's hand makes.
        for (int c = 1; c < MessageListModel::ColumnCount; ++c)
            header->resizeSection(c, dragged[static_cast<std::size_t>(c)]);
        // Long numbers widen the No. column; that width is not the user's.
        window.ListModel()->AddRows({Row("999999")});
        EXPECT_GT(header->sectionSize(0), 48);
        EXPECT_TRUE(window.close());
    }
    const std::string written = Read("kestra.ini");
    ASSERT_GE(written.size(), original.size());
    EXPECT_EQ(written.substr(0, original.size()), original);
    const platform::IniFile ini(folder_ + "kestra.ini");
    for (int c = 0; c < kListColumnCount; ++c)
        EXPECT_EQ(ini.ReadInteger(kColumnSection,
                                  AddonKeyName(kColumnKeys[static_cast<std::size_t>(c)]), -1),
                  dragged[static_cast<std::size_t>(c)])
            << c;

    {
        Tmfdkestra window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // As dragged, but for the subject, which fills what room is left.
        const std::vector<int> shown = Widths(window);
        EXPECT_GE(shown[MessageListModel::ColSubject], dragged[MessageListModel::ColSubject]);
        std::vector<int> others = shown;
        others[MessageListModel::ColSubject] = dragged[MessageListModel::ColSubject];
        EXPECT_EQ(others, dragged);
        EXPECT_EQ(
            std::vector<int>(window.UserColumnWidths().begin(), window.UserColumnWidths().end()),
            dragged);
        EXPECT_TRUE(window.close());
    }
    // Closed again without a drag: nothing changes at all.
    EXPECT_EQ(Read("kestra.ini"), written);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowDisplay, DamagedWidthsFallBackToTheDesign) {
    Write("kestra.ini", std::string("[") + kColumnSection +
                            "]\r\nWIDTH_0=0\r\nWIDTH_1=abc\r\nWIDTH_2=-5\r\nWIDTH_3=99999\r\n"
                            "WIDTH_4=0x64\r\n");
    Tmfdkestra window;
    const int date = window.DefaultColumnWidths()[MessageListModel::ColDate];
    EXPECT_GE(date, 84);
    EXPECT_EQ(Widths(window), (std::vector<int>{48, date, 56, 144, 100, 40}));
}

TEST_F(WindowDisplay, TheDateColumnShowsTheWholeDateAndTimeByDefault) {
    Tmfdkestra window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeView* list = window.ListView1();
    // Every digit in every place, and the batch's marks over the century.
    std::vector<MessageRow> rows;
    for (char d = '0'; d <= '9'; ++d) {
        std::string date = "2000/00/00 00:00:00";
        for (char& c : date)
            if (c == '0') c = d;
        rows.push_back(Row("1", date));
    }
    rows.push_back(Row("2", "*016/12/28 23:59:59"));
    rows.push_back(Row("3", "**16/12/28 23:59:59"));
    window.ListModel()->AddRows(rows);
    for (int r = 0; r < window.ListModel()->Count(); ++r)
        EXPECT_TRUE(TextWhole(list, list->model()->index(r, MessageListModel::ColDate)))
            << window.ListModel()->Row(r).date;
}

TEST_F(WindowDisplay, ALongAccountNameIsShortenedInTheMiddleAndWholeInTheTooltip) {
    // A damaged display name, longer than any value the file can give.
    std::string name;
    for (int i = 0; i < 1000; ++i) name += Cp932("長い名前") + "ab";
    Write("mfdmain.ini",
          "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u\r\n"
          "POP3Password=" +
              ScramblePassword("p") + "\r\nPOP3Display=" + name + "\r\n");
    Tmfdkestra window;
    QAction* item = window.ui()->AC01;
    ASSERT_TRUE(item->isVisible());
    const std::string full = Tmfdkestra::FullCaption(item);
    const std::string kept = platform::CutToBytes(name, platform::IniFile::kMaxValueBytes);
    EXPECT_EQ(full, platform::CutToBytes("&1. " + kept + " <pop.example.jp>" + Cp932(" 接続"),
                                         kMaxCaptionBytes));

    // Both ends of the caption stay, the middle gives way.
    const QString shown = item->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("&1. "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(platform::ToQString(full).right(3))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    const QFontMetrics metrics(window.ui()->C1->font());
    EXPECT_LE(metrics.horizontalAdvance(QString(shown).remove(0, 1)),
              Tmfdkestra::kConnectCaptionWidth);
    EXPECT_EQ(item->toolTip(), platform::ToQString(full.substr(1)));
    EXPECT_TRUE(window.ui()->C1->toolTipsVisible());
    // The menu stays about as wide as its longest caption may be.
    EXPECT_LE(window.ui()->C1->sizeHint().width(), Tmfdkestra::kConnectCaptionWidth + 150);

    // A short caption shows as it is.
    Write("mfdmain.ini",
          "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u\r\n"
          "POP3Password=" +
              ScramblePassword("p") + "\r\n");
    Tmfdkestra again;
    EXPECT_EQ(again.ui()->AC01->text().toStdString(), "&1. <pop.example.jp> 接続");
    EXPECT_EQ(again.ui()->AC01->toolTip().toStdString(), "1. <pop.example.jp> 接続");
}

TEST_F(WindowDisplay, AnEmptyConnectMenuSaysWhyInThePlaceholdersTooltip) {
    std::mt19937 random(12);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random() % 256);
    const std::string notFound = "mfdmain.ini が見つかりません";
    const std::string noAccount = "mfdmain.ini に接続できるアカウントがありません";
    const std::string unreadable = "mfdmain.ini を読み込めませんでした";
    const std::string unparseable = "mfdmain.ini は設定ファイルとして読めません";
    struct Case {
        const char* what;
        std::string file;  // empty: no file at all
        bool asFolder;     // a folder in the file's place: it cannot be read
        std::string says;
    } cases[] = {
        {"missing", "", false, notFound},
        {"unreadable", "", true, unreadable},
        {"random bytes", noise, false, unparseable},
        {"only a hidden account", "[HOST_1]\r\nPOP3HostName==x\r\nPOP3UserName=u\r\n", false,
         noAccount},
        // Each account left out says why, below the first line.
        {"no password, a port that is no number",
         "[HOST_1]\r\nPOP3HostName=h\r\nPOP3UserName=u\r\n[HOST_2]\r\nPOP3HostName=h2\r\n"
         "POP3UserName=u2\r\nPOP3Password=" +
             ScramblePassword("p") + "\r\nPORT_NO=abc\r\n",
         false,
         "\nアカウント 1: パスワード (POP3Password) がありません。\nアカウント 2: ポート番号 "
         "(PORT_NO=abc) が 1 から 65535 までの数ではありません。"},
    };
    for (const Case& c : cases) {
        platform::DeleteFile(folder_ + "mfdmain.ini");
        ::rmdir((folder_ + "mfdmain.ini").c_str());
        if (c.asFolder) {
            ASSERT_TRUE(platform::CreateDirectory(folder_ + "mfdmain.ini"));
        }
        if (!c.file.empty()) Write("mfdmain.ini", c.file);
        Tmfdkestra window;
        QAction* placeholder = window.ui()->AC01;
        EXPECT_TRUE(placeholder->isVisible()) << c.what;
        EXPECT_FALSE(placeholder->isEnabled()) << c.what;
        EXPECT_EQ(placeholder->text().toStdString(), "（アカウント未登録）") << c.what;
        const std::string tip = placeholder->toolTip().toStdString();
        EXPECT_NE(tip.find(c.says), std::string::npos) << c.what << ": " << tip;
        EXPECT_NE(tip.find(dir_.path().toStdString()), std::string::npos) << c.what << ": " << tip;
        // The empty list says the same, and what to do.
        const std::string note = window.EmptyListNote()->text().toStdString();
        EXPECT_FALSE(window.EmptyListNote()->isHidden()) << c.what;
        EXPECT_EQ(note.rfind(tip, 0), 0u) << c.what << ": " << note;
        EXPECT_NE(note.find("起動し直してください"), std::string::npos) << c.what;
        // The status bar keeps the not-connected text.
        EXPECT_EQ(platform::Cp932ToUtf8(window.StatusText()), "接続待機中 ...") << c.what;
    }
    // A file the user may not read, for real: named with its reason, and
    // the account it holds is not taken from it.
    platform::DeleteFile(folder_ + "mfdmain.ini");
    ::rmdir((folder_ + "mfdmain.ini").c_str());
    Write("mfdmain.ini",
          "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u\r\n"
          "POP3Password=" +
              ScramblePassword("p") + "\r\n");
    ASSERT_TRUE(testing_support::OpenFolderToTestUser(folder_));
    ASSERT_TRUE(testing_support::MakeUnreadable(folder_ + "mfdmain.ini"));
    {
        testing_support::UnprivilegedFiles asUser;
        Tmfdkestra window;
        const std::string tip = window.ui()->AC01->toolTip().toStdString();
        EXPECT_EQ(window.ui()->AC01->text().toStdString(), "（アカウント未登録）");
        EXPECT_NE(tip.find(folder_ + "mfdmain.ini を読み込めませんでした (読み取りの権限がないか"),
                  std::string::npos)
            << tip;
    }
    EXPECT_TRUE(testing_support::MakeReadable(folder_ + "mfdmain.ini"));
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace

// The window comes back where and as large as the user left it, maximised
// or not, with the protocol log pane at its height.
TEST_F(WindowDisplay, PlaceSizeAndPaneHeightComeBackAtTheNextStart) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect chosen(screen.x() + 30, screen.y() + 40, screen.width() / 2 + 100,
                       screen.height() / 2 + 150);
    {
        Tmfdkestra window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(chosen);
        window.LogPaneItem()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.LogPane()->isVisible(); }));
        window.resizeDocks({window.LogPane()}, {150}, Qt::Vertical);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.LogPane()->height() == 150; }))
            << window.LogPane()->height();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry() == chosen; }));
        EXPECT_TRUE(window.close());
    }
    const platform::IniFile ini(folder_ + "kestra.ini");
    EXPECT_EQ(ini.ReadInteger("WINDOW", "WIDTH", -1), chosen.width());
    EXPECT_EQ(ini.ReadInteger("WINDOW", "LOG_PANE_HEIGHT", -1), 150);
    {
        Tmfdkestra window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.geometry(), chosen);
        ASSERT_TRUE(window.LogPane()->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.LogPane()->height() == 150; }))
            << window.LogPane()->height();
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
        EXPECT_TRUE(window.close());
    }
    {
        Tmfdkestra window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
        // Restored, it goes back to the size it had before.
        window.showNormal();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == chosen; }))
            << window.geometry().x() << "," << window.geometry().y() << " "
            << window.geometry().width() << "x" << window.geometry().height();
        EXPECT_TRUE(window.close());
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowDisplay, APlaceOffEveryScreenIsPutBackOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Write("kestra.ini", "[WINDOW]\r\nLEFT=" + std::to_string(screen.right() + 4000) +
                            "\r\nTOP=-3000\r\nWIDTH=500\r\nHEIGHT=350\r\n");
    Tmfdkestra window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(screen.contains(window.geometry()))
        << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.size(), QSize(500, 350));
}

// A wider window gives its room to the subject, not to an empty strip right
// of 既知; narrowed again, the subject has the width the user left it.
TEST_F(WindowDisplay, TheSubjectColumnFillsAWidenedWindow) {
    Tmfdkestra window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeView* list = window.ListView1();
    QHeaderView* header = list->header();
    auto total = [&] {
        int sum = 0;
        for (int width : Widths(window)) sum += width;
        return sum;
    };
    window.resize(window.width() + 400, window.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return total() == list->viewport()->width(); }))
        << total() << " of " << list->viewport()->width();
    EXPECT_GT(header->sectionSize(MessageListModel::ColSubject), 100 + 300);
    EXPECT_EQ(window.UserColumnWidths(), window.DefaultColumnWidths());  // not the user's doing

    window.resize(400, window.height());
    const int subject = window.DefaultColumnWidths()[MessageListModel::ColSubject];
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionSize(MessageListModel::ColSubject) == subject; }));
}
