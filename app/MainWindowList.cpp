// The list's interaction: ticks from the keyboard, the mouse and the pop-up
// menu, selecting and copying rows, and the help key. The window's
// constructor routes the list's events here.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTreeView>
#include <algorithm>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "platform/CodePage.h"
#include "platform/gui/Shell.h"
#include "ui_MainWindow.h"

namespace {

// The selected rows in list order.
std::vector<int> SelectedRows(const QTreeView* list) {
    std::vector<int> rows;
    const QItemSelectionModel* selection = list->selectionModel();
    if (!selection) return rows;
    for (const QItemSelectionRange& range : selection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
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
        const int focused = current.isValid() ? current.row() : -1;
        const std::vector<int> rows = SelectedRows(list);
        if (rows.size() > 1)
            for (int row : rows)
                if (row != focused) Invert(model, row);
        if (focused >= 0 && focused < model->Count()) Invert(model, focused);
        return true;
    }
    return false;
}

void Tmfdkestra::ListView1DblClick() {
    const std::vector<int> rows = SelectedRows(ListView1());
    if (rows.size() == 1) Invert(ListModel(), rows.front());
}

void Tmfdkestra::PopupMenu1Popup() {
    const QItemSelectionModel* selection = ListView1()->selectionModel();
    const bool any = selection && selection->hasSelection();
    for (QAction* action : {ui_->O1, ui_->N1, ui_->R1}) action->setEnabled(any);
}

void Tmfdkestra::O1Click() {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    std::vector<int> rows = SelectedRows(ListView1());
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
    const std::vector<int> rows = SelectedRows(ListView1());
    if (rows.empty()) return;
    const MessageListModel* model = ListModel();
    QString text;
    for (int index : rows) {
        const MessageRow& row = model->Row(index);
        text += CopyCell(row.caption) + u'\t' + CopyCell(row.date) + u'\t' + CopyCell(row.size) +
                u'\t' + CopyCell(row.sender) + u'\t' + CopyCell(row.subject) + u'\t' +
                CopyCell(row.known) + u'\n';
    }
    QGuiApplication::clipboard()->setText(text);
}
