// The list's interaction: ticks from the keyboard, the mouse and the pop-up
// menu, selecting and copying rows, sorting by a column, the filter field,
// and the help key. The window's constructor routes the list's events here.
//
// The view shows the model through MessageListProxy: every view row is
// mapped to the model's row before a tick or a copy touches it.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/ListColumns.h"
#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "platform/CodePage.h"
#include "platform/gui/Shell.h"
#include "ui_MainWindow.h"

namespace {

// The model's rows of the selected rows, in the order the list shows them.
std::vector<int> SelectedRows(const QTreeView* list, const MessageListProxy* proxy) {
    std::vector<int> rows;
    const QItemSelectionModel* selection = list->selectionModel();
    if (!selection) return rows;
    for (const QItemSelectionRange& range : selection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<int> source;
    source.reserve(rows.size());
    for (int row : rows) {
        const int at = proxy->SourceRow(row);
        if (at >= 0) source.push_back(at);
    }
    return source;
}

void Invert(MessageListModel* model, int row) {
    model->SetChecked(row, !model->Row(row).checked);
}

// "kestra.txt" in the working directory, opened by the desktop; a failure
// is silent.
void OpenHelpText() {
    platform::ShellOpen("kestra.txt");
}

QString CopyCell(const std::string& text) {
    QString cell = platform::ToQString(text);
    // Each row stays one line of tab-separated columns.
    for (QChar& c : cell)
        if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
    return cell;
}

}  // namespace

bool Tmfdkestra::ListView1KeyDown(QKeyEvent* event) {
    QTreeView* list = ListView1();
    if (event->key() == Qt::Key_F1) {
        FormHelp();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        list->selectAll();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopySelectedRows();
        return true;
    }
    if (event->key() == Qt::Key_Space) {
        // The view's own Space handling toggles only a check box that holds
        // the current cell, and may widen the selection; doing both parts
        // here inverts every selected row exactly once whichever column
        // the focus is in.
        MessageListModel* model = ListModel();
        const QModelIndex current = list->currentIndex();
        const int focused = current.isValid() ? ListProxy()->SourceRow(current.row()) : -1;
        const std::vector<int> rows = SelectedRows(list, ListProxy());
        if (rows.size() > 1)
            for (int row : rows)
                if (row != focused) Invert(model, row);
        if (focused >= 0 && focused < model->Count()) Invert(model, focused);
        return true;
    }
    return false;
}

void Tmfdkestra::ListView1DblClick() {
    const std::vector<int> rows = SelectedRows(ListView1(), ListProxy());
    if (rows.size() == 1) Invert(ListModel(), rows.front());
}

void Tmfdkestra::CreateSortMenu() {
    // At the pop-up menu's end: the sort that otherwise needs the mouse on
    // a header, and the widths that otherwise need it on a header's edge.
    ui_->PopupMenu1->addSeparator();
    sortMenu_ = ui_->PopupMenu1->addMenu(QString::fromUtf8("並べ替え(&T)"));
    sortMenu_->setObjectName(QStringLiteral("SortMenu"));
    auto* columns = new QActionGroup(sortMenu_);
    auto addSort = [&](const QString& caption, int column) {
        QAction* item = sortMenu_->addAction(caption);
        item->setCheckable(true);
        item->setData(column);
        columns->addAction(item);
        connect(item, &QAction::triggered, this, [this, column] {
            // Another column keeps the order the submenu shows.
            SortList(column, sortColumn_ >= 0 ? sortOrder_ : Qt::AscendingOrder);
        });
        return item;
    };
    addSort(QString::fromUtf8("一覧の順 (並べ替えなし)(&L)"), -1);
    sortMenu_->addSeparator();
    // The columns' own captions, with a key each; 既知's follows the list.
    static constexpr const char* kKeys[MessageListModel::ColumnCount] = {"N", "D", "S",
                                                                         "F", "J", "K"};
    for (int c = 0; c < MessageListModel::ColumnCount; ++c)
        addSort(QString(), c)->setProperty("accessKey", QString::fromLatin1(kKeys[c]));
    sortMenu_->addSeparator();
    auto* orders = new QActionGroup(sortMenu_);
    for (const auto& [caption, order] :
         {std::pair{"昇順(&A)", Qt::AscendingOrder}, std::pair{"降順(&Z)", Qt::DescendingOrder}}) {
        QAction* item = sortMenu_->addAction(QString::fromUtf8(caption));
        item->setCheckable(true);
        item->setData(static_cast<int>(order));
        item->setProperty("sortOrder", true);
        orders->addAction(item);
        // Named in an init-capture: clang before 16 cannot capture a
        // structured binding.
        connect(item, &QAction::triggered, this, [this, order = order] {
            if (sortColumn_ >= 0) SortList(sortColumn_, order);
        });
    }
    // The marks show the sort as it is, however it was reached.
    connect(sortMenu_, &QMenu::aboutToShow, this, &Tmfdkestra::ShowSortInMenu);
    ShowSortInMenu();

    resetWidthsItem_ = ui_->PopupMenu1->addAction(QString::fromUtf8("列の幅を元に戻す(&W)"));
    resetWidthsItem_->setObjectName(QStringLiteral("ResetWidthsItem"));
    connect(resetWidthsItem_, &QAction::triggered, this, &Tmfdkestra::ResetColumnWidths);
}

void Tmfdkestra::ShowSortInMenu() {
    for (QAction* item : sortMenu_->actions()) {
        if (item->isSeparator()) continue;
        const int value = item->data().toInt();
        if (item->property("sortOrder").isValid()) {
            item->setChecked(sortColumn_ >= 0 && value == static_cast<int>(sortOrder_));
            item->setEnabled(sortColumn_ >= 0);
            continue;
        }
        if (value >= 0)
            item->setText(ListModel()->headerData(value, Qt::Horizontal).toString() +
                          QStringLiteral("(&%1)").arg(item->property("accessKey").toString()));
        item->setChecked(value == sortColumn_);
    }
}

void Tmfdkestra::PopupMenu1Popup() {
    const QItemSelectionModel* selection = ListView1()->selectionModel();
    const bool any = selection && selection->hasSelection();
    for (QAction* action : {ui_->O1, ui_->N1, ui_->R1}) action->setEnabled(any);
    ui_->M1->setEnabled(popupRow_ >= 0 && popupRow_ < ListModel()->Count());
}

void Tmfdkestra::O1Click() {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    std::vector<int> rows = SelectedRows(ListView1(), ListProxy());
    if (rows.size() > 65536) rows.resize(65536);
    MessageListModel* model = ListModel();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (action == ui_->O1)
            model->SetChecked(*it, true);
        else if (action == ui_->N1)
            model->SetChecked(*it, false);
        else if (action == ui_->R1)
            Invert(model, *it);
    }
}

void Tmfdkestra::FormHelp() {
    OpenHelpText();
}

void Tmfdkestra::CopySelectedRows() {
    const std::vector<int> rows = SelectedRows(ListView1(), ListProxy());
    if (rows.empty()) return;
    const MessageListModel* model = ListModel();
    QString text;
    for (int index : rows) {
        const MessageRow& row = model->Row(index);
        for (int column = 0; column < kListColumnCount; ++column)
            text +=
                CopyCell(ColumnText(row, column)) + (column + 1 < kListColumnCount ? u'\t' : u'\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

void Tmfdkestra::RuleTickClick() {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    MessageListModel* model = ListModel();
    const MessageListProxy* proxy = ListProxy();
    if (action == ui_->Z1) {
        // Hidden rows too: after "untick all" nothing is left for a batch.
        for (int row = 0; row < model->Count(); ++row) model->SetChecked(row, false);
        return;
    }
    // The ticking rules act on the rows shown: what the filter hides stays
    // as it is.
    std::string sender;
    if (action == ui_->M1) {
        if (popupRow_ < 0 || popupRow_ >= model->Count()) return;
        sender = model->Row(popupRow_).sender;
    }
    for (int row = 0; row < model->Count(); ++row) {
        if (!proxy->Shows(row)) continue;
        const MessageRow& r = model->Row(row);
        bool tick = false;
        if (action == ui_->V1)
            tick = true;
        else if (action == ui_->U1)
            tick = r.known == "no" || r.known == "no !";
        else if (action == ui_->M1)
            tick = r.sender == sender;
        if (tick) model->SetChecked(row, true);
    }
}

void Tmfdkestra::ListHeaderClicked(int column) {
    if (column < 0 || column >= MessageListModel::ColumnCount) return;
    if (column != sortColumn_)
        SortList(column, Qt::AscendingOrder);
    else if (sortOrder_ == Qt::AscendingOrder)
        SortList(column, Qt::DescendingOrder);
    else
        ShowListedOrder();
}

void Tmfdkestra::SortList(int column, Qt::SortOrder order) {
    if (column < 0 || column >= MessageListModel::ColumnCount) {
        ShowListedOrder();
        return;
    }
    sortColumn_ = column;
    sortOrder_ = order;
    // The header has already turned its indicator its own way; ours wins.
    ListView1()->header()->setSortIndicator(sortColumn_, sortOrder_);
    ListProxy()->sort(sortColumn_, sortOrder_);
    const QModelIndex current = ListView1()->currentIndex();
    if (current.isValid()) ListView1()->scrollTo(current);
}

void Tmfdkestra::ShowListedOrder() {
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    ListView1()->header()->setSortIndicator(-1, Qt::AscendingOrder);
    ListProxy()->sort(-1);
}

void Tmfdkestra::ShowFilter() {
    if (filterField_->isHidden()) {
        // Its clear button looks its icon up in the icon theme, which the
        // window's first paint should not wait for.
        filterField_->setClearButtonEnabled(true);
        filterField_->show();
        filterCount_->show();
        ListProxy()->SetFilterText(filterField_->text());
        UpdateFilterCount();
    }
    filterField_->setFocus(Qt::ShortcutFocusReason);
    filterField_->selectAll();
}

void Tmfdkestra::HideFilter() {
    if (filterField_->isHidden()) return;
    const bool hadFocus = filterField_->hasFocus();
    filterField_->hide();
    filterCount_->hide();
    // The text stays in the field for the next Ctrl+F; the rows all show.
    ListProxy()->SetFilterText(QString());
    if (hadFocus && ListView1()->isEnabled()) ListView1()->setFocus();
    const QModelIndex current = ListView1()->currentIndex();
    if (current.isValid()) ListView1()->scrollTo(current);
}

int Tmfdkestra::HiddenTickedCount() const {
    const MessageListProxy* proxy = ListProxy();
    if (!proxy->Filtering()) return 0;
    const MessageListModel* model = ListModel();
    int hidden = 0;
    for (int row = 0; row < model->Count(); ++row)
        if (model->Row(row).checked && !proxy->Shows(row)) ++hidden;
    return hidden;
}

void Tmfdkestra::UpdateTickCount() {
    const int rows = ListModel()->Count();
    // A batch's bar and progress line take its room while it runs.
    tickCount_->setVisible(rows > 0 && state_.activity != WindowActivity::kBatch);
    tickCount_->setText(
        QString::fromUtf8("チェック %1 / %2 件").arg(ListModel()->CheckedCount()).arg(rows));
}

void Tmfdkestra::UpdateFilterCount() {
    if (!filterCount_ || filterCount_->isHidden()) return;
    filterCount_->setText(
        QStringLiteral("%1 / %2").arg(ListProxy()->rowCount()).arg(ListModel()->Count()));
}

bool Tmfdkestra::FilterFieldKey(QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Esc belongs to the field while it has the focus: it closes the
        // field, and stops nothing (the window's Esc stops at once, without
        // a question, so one key must not do both).
        event->accept();
        return true;
    }
    HideFilter();
    return true;
}
