#include "app/MessageListProxy.h"

#include <QLocale>
#include <string>

#include "app/ListColumns.h"
#include "app/MessageListModel.h"
#include "platform/CodePage.h"

namespace {

// A number's digits in order; the multipart mark "* " in front does not
// count. Compared as digit strings without leading zeros, so that no count
// of digits overflows.
std::string NumberKey(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    return digits;
}

bool NumberLess(const std::string& a, const std::string& b) {
    const std::string x = NumberKey(a), y = NumberKey(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// "yyyy/mm/dd hh:nn:ss" compares as text. The batch's marks "*" and "**"
// cover the century's first characters; they read as "20" again, so that a
// received message keeps its place among the others. A message without a
// date is listed as "0000/00/00 00:00:00": month 00 keeps it first.
std::string DateKey(std::string date) {
    const bool undated = date.size() >= 7 && date.compare(5, 2, "00") == 0;
    const char* kCentury = undated ? "00" : "20";
    for (std::size_t i = 0; i < 2 && i < date.size() && date[i] == '*'; ++i) date[i] = kCentury[i];
    return date;
}

}  // namespace

MessageListProxy::MessageListProxy(MessageListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent),
      source_(source),
      collator_(QLocale(QLocale::Japanese, QLocale::Japan)) {
    setSourceModel(source);
    // Rows of a listing, and marks of a batch, take their places as they come.
    setDynamicSortFilter(true);
    collator_.setNumericMode(true);
    // Rows are only ever appended; anything else starts the keys afresh.
    connect(source, &QAbstractItemModel::modelReset, this, &MessageListProxy::ForgetKeys);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &MessageListProxy::ForgetKeys);
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) {
                const auto at = static_cast<std::size_t>(first);
                bool keyed = at < filterForms_.size();
                for (const auto& keys : collationKeys_) keyed = keyed || at < keys.size();
                if (keyed) ForgetKeys();
            });
}

void MessageListProxy::ForgetKeys() {
    for (auto& keys : collationKeys_) keys.clear();
    filterForms_.clear();
}

const QString& MessageListProxy::FilterFormOf(int row) const {
    const auto at = static_cast<std::size_t>(row);
    if (filterForms_.size() <= at) filterForms_.resize(static_cast<std::size_t>(source_->Count()));
    if (!filterForms_[at]) {
        const MessageRow& r = source_->Row(row);
        QString form;
        for (int column = 0; column < kListColumnCount; ++column) {
            if (!kListColumns[static_cast<std::size_t>(column)].filtered) continue;
            if (!form.isEmpty()) form += u'\n';
            form += FilterForm(platform::ToQString(ColumnText(r, column)));
        }
        filterForms_[at].emplace(std::move(form));
    }
    return *filterForms_[at];
}

const QCollatorSortKey& MessageListProxy::CollationKey(int column, int row) const {
    auto& keys = collationKeys_[static_cast<std::size_t>(column)];
    const auto at = static_cast<std::size_t>(row);
    if (keys.size() <= at) keys.resize(static_cast<std::size_t>(source_->Count()));
    if (!keys[at])
        keys[at].emplace(
            collator_.sortKey(platform::ToQString(ColumnText(source_->Row(row), column))));
    return *keys[at];
}

void MessageListProxy::SetFilterText(const QString& text) {
    const QString needle = FilterForm(text);
    if (needle == needle_) return;
    needle_ = needle;
    invalidateRowsFilter();
}

int MessageListProxy::SourceRow(int viewRow) const {
    const QModelIndex at = mapToSource(index(viewRow, 0));
    return at.isValid() ? at.row() : -1;
}

int MessageListProxy::ViewRow(int sourceRow) const {
    if (sourceRow < 0 || sourceRow >= source_->Count()) return -1;
    const QModelIndex at = mapFromSource(source_->index(sourceRow, 0));
    return at.isValid() ? at.row() : -1;
}

QString MessageListProxy::FilterForm(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

bool MessageListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column();
    if (column < 0 || column >= kListColumnCount) return false;
    const std::string& a = ColumnText(source_->Row(left.row()), column);
    const std::string& b = ColumnText(source_->Row(right.row()), column);
    switch (kListColumns[static_cast<std::size_t>(column)].sort) {
        case ColumnSort::kNumber:
            return NumberLess(a, b);
        case ColumnSort::kDate:
            return DateKey(a) < DateKey(b);
        case ColumnSort::kCollated:
            return CollationKey(column, left.row()).compare(CollationKey(column, right.row())) < 0;
        case ColumnSort::kText:
            break;
    }
    return a < b;
}

bool MessageListProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (needle_.isEmpty() || sourceParent.isValid()) return true;
    if (sourceRow < 0 || sourceRow >= source_->Count()) return false;
    return FilterFormOf(sourceRow).contains(needle_);
}
