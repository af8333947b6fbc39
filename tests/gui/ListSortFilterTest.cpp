// Sorting by a column header, the filter field and ticking by rule in the
// real window's list, and a batch run on a sorted, filtered list against a
// scripted POP3 peer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "support/ProgramFolderFixture.h"
#include "support/ScriptedServer.h"
#include "support/TestRows.h"
#include "ui_MainWindow.h"

namespace {

using platform::Cp932;
using platform::Cp932ToUtf8;
using testing_support::ScriptedServer;
using Step = ScriptedServer::Step;

// Texts are given in UTF-8 and stored as the listing stores them, in CP932.
MessageRow Row(int number, const char* date, const char* size, const char* sender,
               const char* subject, const char* known = "no") {
    return testing_support::TestRow(std::to_string(number), Cp932(date), Cp932(size), Cp932(sender),
                                    Cp932(subject), known);
}

class ListWindow : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
        RecordBoxes();
        window_ = std::make_unique<Tmfdkestra>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Ctrl+F and Esc are shortcuts of the active window.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        list()->setEnabled(true);
    }
    void TearDown() override {
        if (window_->SessionSocket) MailClose(window_->SessionSocket);
        window_.reset();
        ProgramFolderFixture::TearDown();
    }

    QTreeView* list() { return window_->ListView1(); }
    MessageListModel* model() { return window_->ListModel(); }
    QHeaderView* header() { return list()->header(); }

    void Fill(const std::vector<MessageRow>& rows) {
        for (const MessageRow& row : rows) model()->AddRow(row);
    }

    // The message numbers in the order the list shows them.
    std::vector<int> Shown() {
        std::vector<int> numbers;
        const QAbstractItemModel* view = list()->model();
        for (int r = 0; r < view->rowCount(); ++r)
            numbers.push_back(view->index(r, 0).data().toInt());
        return numbers;
    }
    std::vector<int> Ticked() {
        std::vector<int> numbers;
        for (int i = 0; i < model()->Count(); ++i)
            if (model()->Row(i).checked) numbers.push_back(std::stoi(model()->Row(i).caption));
        return numbers;
    }
    void Tick(std::initializer_list<int> rows) {
        for (int row : rows) model()->SetChecked(row, true);
    }

    void ClickHeader(int column) {
        const QPoint at(
            header()->sectionViewportPosition(column) + header()->sectionSize(column) / 2,
            header()->height() / 2);
        QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Ctrl+F, then the text as an input method commits it.
    void Filter(const QString& text) {
        QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
        QLineEdit* field = window_->FilterField();
        ASSERT_FALSE(field->isHidden());
        field->selectAll();
        field->insert(text);
    }
    void EscapeFilter() { QTest::keyClick(window_->FilterField(), Qt::Key_Escape); }

    std::unique_ptr<Tmfdkestra> window_;
};

}  // namespace

// Each column's rows are chosen so that comparing the texts byte by byte
// (or by code point) gives another order than the column's own.
TEST_F(ListWindow, HeaderClicksSortEachColumnReverseAndReturnToListedOrder) {
    Fill({Row(1, "2016/03/01 00:00:00", "100", "さとう", "件名う", "no"),
          Row(2, "*016/12/01 00:00:00", "* 10", "いとう", "件名あ", "yes"),
          Row(3, "**17/01/01 00:00:00", "9", "カトウ", "件名イ", "no !"),
          Row(10, "2016/02/01 00:00:00", "2", "あべ", "件名え", "yes !")});
    const std::vector<int> listed{1, 2, 3, 10};
    ASSERT_EQ(Shown(), listed);

    struct Case {
        int column;
        std::vector<int> ascending;
    };
    const Case cases[] = {
        {MessageListModel::ColNumber, {1, 2, 3, 10}},   // not 1, 10, 2, 3
        {MessageListModel::ColDate, {10, 1, 2, 3}},     // marks read as the century
        {MessageListModel::ColSize, {10, 3, 2, 1}},     // numbers, "* " ignored
        {MessageListModel::ColSender, {10, 2, 3, 1}},   // katakana among hiragana
        {MessageListModel::ColSubject, {2, 3, 1, 10}},  // イ between あ and う
        {MessageListModel::ColKnown, {1, 3, 2, 10}},
    };
    for (const Case& c : cases) {
        ClickHeader(c.column);
        EXPECT_EQ(Shown(), c.ascending) << c.column;
        EXPECT_EQ(header()->sortIndicatorSection(), c.column);
        EXPECT_EQ(header()->sortIndicatorOrder(), Qt::AscendingOrder);

        ClickHeader(c.column);
        const std::vector<int> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(Shown(), descending) << c.column;
        EXPECT_EQ(header()->sortIndicatorOrder(), Qt::DescendingOrder);

        ClickHeader(c.column);
        EXPECT_EQ(Shown(), listed) << c.column;
        EXPECT_EQ(header()->sortIndicatorSection(), -1);
    }

    // Another column's click starts that column afresh, ascending.
    ClickHeader(MessageListModel::ColSize);
    ClickHeader(MessageListModel::ColSize);
    ClickHeader(MessageListModel::ColSender);
    EXPECT_EQ(Shown(), (std::vector<int>{10, 2, 3, 1}));

    // A row a batch marks keeps its place in the date order, and rows that
    // arrive while sorted take theirs.
    ClickHeader(MessageListModel::ColDate);
    model()->SetDate(0, "*016/03/01 00:00:00");
    model()->AddRow(Row(11, "2016/01/15 00:00:00", "1", "x", "y"));
    EXPECT_EQ(Shown(), (std::vector<int>{11, 10, 1, 2, 3}));
    // A message without a date stays first when a batch marks it, before
    // one from the last century.
    model()->AddRow(Row(12, "0000/00/00 00:00:00", "1", "x", "y"));
    model()->AddRow(Row(13, "1999/12/31 23:59:59", "1", "x", "y"));
    model()->SetDate(5, "**00/00/00 00:00:00");
    EXPECT_EQ(Shown(), (std::vector<int>{12, 13, 11, 10, 1, 2, 3}));

    // A size longer than any integer still sorts as a number, last, and
    // leading zeros do not count.
    model()->AddRow(Row(14, "2016/01/15 00:00:00", "123456789012345678901234567890", "x", "y"));
    model()->AddRow(Row(15, "2016/01/15 00:00:00", "0099", "x", "y"));
    ClickHeader(MessageListModel::ColSize);
    EXPECT_EQ(Shown(), (std::vector<int>{12, 13, 11, 10, 3, 2, 15, 1, 14}));
}

TEST_F(ListWindow, JapaneseFilterNarrowsToSenderOrSubjectAndEscRestores) {
    Fill({Row(1, "2016/01/01 00:00:00", "1", "ｻﾄｳ <sato@example.jp>", "会議の件"),
          Row(2, "2016/01/01 00:00:00", "1", "佐藤 <x@example.jp>", "ＡＢＣ社 見積"),
          Row(3, "2016/01/01 00:00:00", "1", "いとう", "abc 御中"),
          Row(4, "2016/01/01 00:00:00", "1", "Suzuki", "お知らせ")});
    const std::string status = window_->StatusText();
    QLineEdit* field = window_->FilterField();
    QLabel* count = window_->FilterCount();
    // Until asked for, the designed layout: no field, no count.
    EXPECT_TRUE(field->isHidden());
    EXPECT_TRUE(count->isHidden());

    Tick({2});  // message 3
    struct Case {
        const char* text;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"サトウ", {1}},         // half-width katakana in the sender
        {"ａｂｃ", {2, 3}},      // full-width and half-width, either case
        {"ABC", {2, 3}},         //
        {"佐藤", {2}},           //
        {"お知らせ", {4}},       // subject
        {"SUZUKI", {4}},         // sender, case ignored
        {"example.jp", {1, 2}},  //
        {"該当なし", {}},        //
    };
    for (const Case& c : cases) {
        Filter(QString::fromUtf8(c.text));
        EXPECT_TRUE(field->hasFocus()) << c.text;
        EXPECT_EQ(Shown(), c.shown) << c.text;
        EXPECT_FALSE(count->isHidden());
        EXPECT_EQ(count->text(), QStringLiteral("%1 / 4").arg(c.shown.size())) << c.text;
        // A hidden row keeps its tick.
        EXPECT_EQ(Ticked(), (std::vector<int>{3})) << c.text;
    }

    // Space on the filtered list ticks the model's row under the view's row.
    Filter(QStringLiteral("abc"));
    list()->setFocus();
    list()->selectionModel()->setCurrentIndex(
        list()->model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(Ticked(), (std::vector<int>{2, 3}));
    // Ctrl+C copies the rows shown, in the order shown.
    ClickHeader(MessageListModel::ColSubject);
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QGuiApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(copied.size(), 3);
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("3\t"))) << copied[0].toStdString();
    EXPECT_TRUE(copied[1].startsWith(QStringLiteral("2\t"))) << copied[1].toStdString();
    window_->ShowListedOrder();

    // Esc in the field: the field goes, every row is back, the status text
    // was never touched; Ctrl+F brings the same text back.
    Filter(QString::fromUtf8("佐藤"));
    EscapeFilter();
    EXPECT_TRUE(field->isHidden());
    EXPECT_TRUE(count->isHidden());
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(window_->StatusText(), status);
    EXPECT_EQ(window_->HiddenTickedCount(), 0);
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Shown(), (std::vector<int>{2}));
    EXPECT_EQ(window_->HiddenTickedCount(), 1);
    EscapeFilter();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4}));
}

// The pop-up menu's 並べ替え submenu sorts without the mouse, and marks
// the sort the list has, however it was reached; 列の幅を元に戻す puts every
// column back.
TEST_F(ListWindow, SortSubmenuSortsByKeyAndShowsTheCurrentSort) {
    Fill({Row(1, "2016/03/01 00:00:00", "100", "さとう", "件名う", "no"),
          Row(2, "2016/12/01 00:00:00", "10", "いとう", "件名あ", "yes"),
          Row(3, "2017/01/01 00:00:00", "9", "カトウ", "件名イ", "no !")});
    QMenu* sort = window_->SortMenu();
    // The checked items of the submenu as it shows now, by caption.
    auto marked = [&] {
        emit sort->aboutToShow();
        std::vector<std::string> captions;
        for (QAction* item : sort->actions())
            if (item->isChecked()) captions.push_back(item->text().toStdString());
        return captions;
    };
    auto item = [&](const char* caption) -> QAction* {
        for (QAction* action : sort->actions())
            if (action->text() == QString::fromUtf8(caption)) return action;
        ADD_FAILURE() << caption;
        return nullptr;
    };
    EXPECT_EQ(marked(), std::vector<std::string>{"一覧の順 (並べ替えなし)(&L)"});
    EXPECT_FALSE(item("降順(&Z)")->isEnabled());

    // By the keyboard, as a user would: the menu key (the platform turns it
    // into a context menu event from the keyboard), then the items' keys.
    list()->setFocus();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(4, 4),
                              list()->viewport()->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(list()->viewport(), &menuKey);
    QMenu* popup = window_->ui()->PopupMenu1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
    QTest::keyClick(popup, Qt::Key_T);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sort->isVisible(); }));
    QTest::keyClick(sort, Qt::Key_J);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }));
    EXPECT_EQ(Shown(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(header()->sortIndicatorSection(), MessageListModel::ColSubject);
    EXPECT_EQ(marked(), (std::vector<std::string>{"件名(&J)", "昇順(&A)"}));

    item("降順(&Z)")->trigger();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Another column keeps the order chosen.
    item("サイズ(&S)")->trigger();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(marked(), (std::vector<std::string>{"サイズ(&S)", "降順(&Z)"}));
    // A header click shows in the menu too.
    ClickHeader(MessageListModel::ColDate);
    EXPECT_EQ(marked(), (std::vector<std::string>{"日付(&D)", "昇順(&A)"}));
    item("一覧の順 (並べ替えなし)(&L)")->trigger();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(header()->sortIndicatorSection(), -1);

    // Widths dragged anywhere come back to the defaults.
    for (int c = 0; c < MessageListModel::ColumnCount; ++c) header()->resizeSection(c, 30 + c);
    window_->ResetWidthsItem()->trigger();
    for (int c = 0; c < MessageListModel::ColumnCount; ++c) {
        if (c == MessageListModel::ColSubject)
            EXPECT_GE(header()->sectionSize(c), window_->DefaultColumnWidths()[4]);
        else
            EXPECT_EQ(header()->sectionSize(c),
                      window_->DefaultColumnWidths()[static_cast<std::size_t>(c)])
                << c;
    }
    EXPECT_EQ(window_->UserColumnWidths(), window_->DefaultColumnWidths());
}

// A name written with the old or variant form of a kanji is found by the
// common form and the other way round; other kanji stay apart.
TEST_F(ListWindow, FilterFindsNamesWrittenWithVariantKanji) {
    Fill({Row(1, "2016/01/01 00:00:00", "1", "髙橋 <a@example.jp>", "見積"),
          Row(2, "2016/01/01 00:00:00", "1", "山﨑", "德永さんの件"),
          Row(3, "2016/01/01 00:00:00", "1", "渡邊", "渡邉 → 渡辺"),
          Row(4, "2016/01/01 00:00:00", "1", "高田", "斉藤・齋藤・濱田"),
          Row(5, "2016/01/01 00:00:00", "1", "斎藤", "ｻｲﾄｳ")});
    struct Case {
        const char* text;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"高橋", {1}},     // the common form finds the variant
        {"髙橋", {1}},     // and the variant the variant
        {"髙", {1, 4}},    // the variant finds the common form
        {"山崎", {2}},     //
        {"徳永", {2}},     //
        {"渡辺", {3}},     // 邊, 邉 and 辺 are one
        {"渡邉", {3}},     //
        {"浜田", {4}},     //
        {"斎藤", {4, 5}},  // 齋 is 斎's old form
        {"斉藤", {4}},     // 斉 is another name, not 斎
        {"高崎", {}},      //
    };
    for (const Case& c : cases) {
        Filter(QString::fromUtf8(c.text));
        EXPECT_EQ(Shown(), c.shown) << c.text;
    }
}

TEST_F(ListWindow, RuleTicksActOnTheRowsShownAndUntickAllReachesHiddenRows) {
    Fill({Row(1, "2016/01/01 00:00:00", "1", "a@example.jp", "会議", "no"),
          Row(2, "2016/01/01 00:00:00", "1", "b@example.jp", "会議", "yes"),
          Row(3, "2016/01/01 00:00:00", "1", "a@example.jp", "会議", "no !"),
          Row(4, "2016/01/01 00:00:00", "1", "a@example.jp", "連絡", "yes !"),
          Row(5, "2016/01/01 00:00:00", "1", "a@example.jp", "会議", "no"),
          Row(6, "2016/01/01 00:00:00", "1", "b@example.jp", "連絡", "no")});
    const Ui::Tmfdkestra& form = *window_->ui();

    // The pop-up menu over no row: nothing to take a sender from.
    emit list()->customContextMenuRequested(QPoint(5, list()->viewport()->height() - 2));
    EXPECT_FALSE(form.M1->isEnabled());
    form.PopupMenu1->close();

    form.U1->trigger();
    EXPECT_EQ(Ticked(), (std::vector<int>{1, 3, 5, 6}));
    form.Z1->trigger();
    EXPECT_EQ(Ticked(), std::vector<int>{});

    // Sorted by sender, filtered to the subject "会議": the menu
    // over the row of 5 ticks the shown rows of its sender only.
    ClickHeader(MessageListModel::ColSender);
    Filter(QString::fromUtf8("会議"));
    ASSERT_EQ(Shown(), (std::vector<int>{1, 3, 5, 2}));
    const QRect cell = list()->visualRect(list()->model()->index(2, 3));
    emit list()->customContextMenuRequested(cell.center());
    EXPECT_TRUE(form.M1->isEnabled());
    form.PopupMenu1->close();
    form.M1->trigger();
    EXPECT_EQ(Ticked(), (std::vector<int>{1, 3, 5}));

    form.Z1->trigger();
    form.V1->trigger();
    EXPECT_EQ(Ticked(), (std::vector<int>{1, 2, 3, 5}));

    // Untick all leaves nothing ticked, hidden rows included.
    Tick({3, 5});  // model rows 3 and 5: messages 4 and 6, hidden
    EXPECT_EQ(window_->HiddenTickedCount(), 2);
    form.Z1->trigger();
    EXPECT_EQ(Ticked(), std::vector<int>{});
}

namespace {

std::vector<Step> Login(int count) {
    return {ScriptedServer::Send("+OK ready\r\n"),
            ScriptedServer::Login("+OK " + std::to_string(count) + " 900\r\n")};
}

void AddRetr(std::vector<Step>& script, int number) {
    script.push_back(ScriptedServer::Expect("RETR " + std::to_string(number)));
    script.push_back(ScriptedServer::Send(
        "+OK message follows\r\nSubject: " + std::to_string(number) + "\r\n\r\nbody\r\n.\r\n"));
}

}  // namespace

// The batch walks the model's rows: the view's sort and filter change
// neither the messages taken nor their order, and the confirmation tells
// how many of them the filter hides.
TEST_F(ListWindow, BatchOnSortedFilteredListTakesExactlyTheTickedMessagesInOrder) {
    platform::SetReplyTimeout(std::chrono::milliseconds(2000));
    std::vector<Step> script = Login(6);
    for (int number : {1, 3, 4, 5}) AddRetr(script, number);
    script.push_back(ScriptedServer::Expect("QUIT"));
    script.push_back(ScriptedServer::Send("+OK bye\r\n"));
    ScriptedServer server(script);

    MailSession socket = MailOpen("127.0.0.1", server.Port());
    ASSERT_TRUE(socket);
    ASSERT_EQ(MailLogin(socket, "user", "pass", 0), 6);
    const std::size_t loginLines = server.Received().size();
    window_->SessionSocket = socket;
    const char* date = "2016/01/02 12:34:56";
    Fill({Row(1, date, "1", "a@example.jp", "お知らせ"),
          Row(2, date, "1", "b@example.jp", "ＡＢＣ 見積 1"),
          Row(3, date, "1", "c@example.jp", "abc 見積 2"),
          Row(4, date, "1", "d@example.jp", "会議"),
          Row(5, date, "1", "e@example.jp", "ABC 見積 3"),
          Row(6, date, "1", "f@example.jp", "abc 見積 4")});
    window_->EnterState(WindowActivity::kConnected);
    window_->ConnectedStatusText = Cp932("接続中");
    Tick({0, 2, 3, 4});

    ClickHeader(MessageListModel::ColSubject);
    ClickHeader(MessageListModel::ColSubject);
    Filter(QString::fromUtf8("ａｂｃ"));
    ASSERT_EQ(Shown(), (std::vector<int>{6, 5, 3, 2}));

    // Esc in the filter field while the batch runs: the field goes, and the
    // batch goes on (the window's Esc would stop it at once).
    bool stopAsked = true;
    QTimer::singleShot(0, window_.get(), [&] {
        window_->FilterField()->setFocus();
        QTest::keyClick(window_->FilterField(), Qt::Key_Escape);
        stopAsked = window_->State().stopAsked;
    });
    window_->ui()->G1->trigger();
    EXPECT_FALSE(stopAsked);
    EXPECT_TRUE(window_->FilterField()->isHidden());

    std::vector<std::string> lines = server.Received();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(loginLines));
    EXPECT_EQ(lines, (std::vector<std::string>{"RETR 1", "RETR 3", "RETR 4", "RETR 5"}));
    EXPECT_TRUE(server.Failures().empty());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(Cp932ToUtf8(boxes_[0].text),
              "\"受信\" を実行しても宜しいですか？\n"
              "対象のメール ： 4 件\n"
              "選択したメールのうち 2 件は絞り込みで表示されていません。");
    for (int i = 0; i < model()->Count(); ++i) {
        const bool taken = i == 0 || i == 2 || i == 3 || i == 4;
        EXPECT_EQ(model()->Row(i).date[0] == '*', taken) << i;
    }
    // The view still sorted, every row shown again; the last message taken
    // is the row selected.
    EXPECT_EQ(Shown(), (std::vector<int>{4, 1, 6, 5, 3, 2}));
    const QModelIndexList selected = list()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toInt(), 5);

    platform::SetReplyTimeout(std::chrono::milliseconds(60000));
}

// The status bar counts the ticks whichever way they change: Space on a
// selection, Ctrl+A then Space, a tick rule, untick all, a new listing.
TEST_F(ListWindow, StatusBarCountsTheTickedRows) {
    QLabel* count = window_->TickCount();
    EXPECT_TRUE(count->isHidden());
    Fill({Row(1, "2016/01/01 00:00:00", "1", "a@example.jp", "s", "no"),
          Row(2, "2016/01/01 00:00:00", "1", "b@example.jp", "s", "yes"),
          Row(3, "2016/01/01 00:00:00", "1", "a@example.jp", "s", "no")});
    auto text = [&] { return count->text().toStdString(); };
    EXPECT_FALSE(count->isHidden());
    EXPECT_EQ(text(), "チェック 0 / 3 件");

    list()->setFocus();
    list()->setCurrentIndex(list()->model()->index(1, 0));
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(text(), "チェック 1 / 3 件");
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list(), Qt::Key_Space);  // inverts each selected row
    EXPECT_EQ(text(), "チェック 2 / 3 件");
    window_->ui()->Z1->trigger();
    EXPECT_EQ(text(), "チェック 0 / 3 件");
    window_->ui()->U1->trigger();
    EXPECT_EQ(text(), "チェック 2 / 3 件");
    model()->Clear();
    EXPECT_TRUE(count->isHidden());
}
