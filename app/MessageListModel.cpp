/*
 * Presents the message rows as a flat Qt table whose columns follow kListColumns: each row yields
 * its text, a check box in the number column, tooltips, alignment and, while colouring is on, grey
 * or red highlights. Rows arrive through AddRow or AddRows, change through SetChecked and SetDate,
 * and leave only all at once through Clear. Alongside the rows the model keeps a count of checked
 * rows and the longest caption length, updated at each of those steps, so callers need not rescan
 * the list. The known column's header text can be replaced at run time.
 */
#include "app/MessageListModel.h"

#include <QBrush>
#include <algorithm>
#include <iterator>

#include "app/ListColumns.h"
#include "platform/CodePage.h"

namespace {

// Columns index kListColumns directly, so both counts must agree.
static_assert(MessageListModel::ColumnCount == kListColumnCount);

// The column must lie within the model's columns; it goes unchecked into kListColumns.
QVariant AlignmentOf(int column) {
    const bool right = kListColumns[static_cast<std::size_t>(column)].alignRight;
    return QVariant::fromValue((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

}  // namespace

MessageListModel::MessageListModel(QObject* parent)
    : QAbstractTableModel(parent),
      knownCaption_(QString::fromUtf8(kListColumns[ColKnown].caption)) {}

// Only the invisible root has children: the table is flat.
int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // A row past the end answers with no data rather than reading outside rows_.
    if (!index.isValid() || index.row() >= Count()) return {};
    const MessageRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return platform::ToQString(ColumnText(row, index.column()));
        case Qt::ToolTipRole:
            // The date column is too narrow for the time of day, and a long
            // sender or subject is cut at its column's edge.
            if ((index.column() == ColDate || index.column() == ColSender ||
                 index.column() == ColSubject) &&
                !ColumnText(row, index.column()).empty())
                return platform::ToQString(ColumnText(row, index.column()));
            return {};
        case Qt::CheckStateRole:
            if (index.column() == ColNumber) return row.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::TextAlignmentRole:
            return AlignmentOf(index.column());
        case Qt::BackgroundRole:
            // Grey marks rows whose known value is "yes", with or without the " !" mark, and only
            // while colouring is on.
            if (colouring_ && (row.known == "yes" || row.known == "yes !"))
                return QBrush(QColor(240, 240, 240));
            return {};
        case Qt::ForegroundRole:
            if (colouring_) {
                // Red goes to any known value carrying " !", or to an "[MFD-Error-Report]" subject
                // whose sender contains "Unknown".
                bool red = row.known == "yes !" || row.known == "no !" || row.known == "? !" ||
                           (row.subject.find("[MFD-Error-Report]") != std::string::npos &&
                            row.sender.find("Unknown") != std::string::npos);
                if (red) return QBrush(QColor(255, 0, 0));
            }
            return {};
        default:
            return {};
    }
}

// Only the number column's check box is editable; going through SetChecked keeps checkedCount_
// right and notifies the view.
bool MessageListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= Count() || role != Qt::CheckStateRole ||
        index.column() != ColNumber)
        return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColNumber) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole)
        return section == ColKnown ? knownCaption_ : ColumnCaption(section);
    if (role == Qt::TextAlignmentRole) return AlignmentOf(section);
    return {};
}

// Zeroes both counters and frees the memory as well as the rows.
void MessageListModel::Clear() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    longestCaption_ = 0;
    checkedCount_ = 0;
    endResetModel();
}

// Returns the new row's index; with 4 rows present, the row lands at 4.
int MessageListModel::AddRow(const MessageRow& row) {
    int at = Count();
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(row);
    longestCaption_ = std::max(longestCaption_, row.caption.size());
    if (row.checked) ++checkedCount_;
    endInsertRows();
    return at;
}

// One insert notice covers the batch: with 5 rows and 3 added, rows 5 to 7. An empty batch returns
// first, since it would give a last row before the first.
void MessageListModel::AddRows(std::vector<MessageRow> rows) {
    if (rows.empty()) return;
    int at = Count();
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(rows.size()) - 1);
    for (const MessageRow& row : rows) {
        longestCaption_ = std::max(longestCaption_, row.caption.size());
        if (row.checked) ++checkedCount_;
    }
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
}

// Setting a row to the state it already has changes nothing, so checkedCount_ always equals the
// checked rows.
void MessageListModel::SetChecked(int index, bool checked) {
    if (index < 0 || index >= Count()) return;
    MessageRow& row = rows_[static_cast<size_t>(index)];
    if (row.checked == checked) return;
    row.checked = checked;
    checkedCount_ += checked ? 1 : -1;
    QModelIndex cell = this->index(index, ColNumber);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void MessageListModel::SetDate(int index, const std::string& date) {
    if (index < 0 || index >= Count()) return;
    rows_[static_cast<size_t>(index)].date = date;
    QModelIndex cell = this->index(index, ColDate);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void MessageListModel::SetKnownCaption(const QString& caption) {
    knownCaption_ = caption;
    emit headerDataChanged(Qt::Horizontal, ColKnown, ColKnown);
}

// Repaints every cell for the two colour roles only; with no rows there is no last cell to name.
void MessageListModel::SetColouring(bool on) {
    if (colouring_ == on) return;
    colouring_ = on;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(Count() - 1, ColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

QString MessageListModel::ColumnCaption(int column) {
    return QString::fromUtf8(kListColumns[static_cast<std::size_t>(column)].caption);
}

// The designed width, not the header's present one.
int MessageListModel::ColumnWidth(int column) {
    return kDesignedColumnWidths[static_cast<std::size_t>(column)];
}
