#include "app/MessageListProxy.h"

#include <QLocale>
#include <string>

#include "app/MessageListModel.h"
#include "platform/CodePage.h"

namespace {

// Size in KB; the multipart mark "* " in front does not count.
long long SizeKey(const std::string& size) {
    long long value = 0;
    for (char c : size)
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    return value;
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
                if (at < senderKeys_.size() || at < subjectKeys_.size() || at < filterForms_.size())
                    ForgetKeys();
            });
}

void MessageListProxy::ForgetKeys() {
    senderKeys_.clear();
    subjectKeys_.clear();
    filterForms_.clear();
}

const std::pair<QString, QString>& MessageListProxy::FilterFormOf(int row) const {
    const auto at = static_cast<std::size_t>(row);
    if (filterForms_.size() <= at) filterForms_.resize(static_cast<std::size_t>(source_->Count()));
    if (!filterForms_[at]) {
        const MessageRow& r = source_->Row(row);
        filterForms_[at].emplace(FilterForm(platform::ToQString(r.sender)),
                                 FilterForm(platform::ToQString(r.subject)));
    }
    return *filterForms_[at];
}

const QCollatorSortKey& MessageListProxy::CollationKey(int column, int row) const {
    const bool sender = column == MessageListModel::ColSender;
    auto& keys = sender ? senderKeys_ : subjectKeys_;
    const auto at = static_cast<std::size_t>(row);
    if (keys.size() <= at) keys.resize(static_cast<std::size_t>(source_->Count()));
    if (!keys[at]) {
        const MessageRow& r = source_->Row(row);
        keys[at].emplace(collator_.sortKey(platform::ToQString(sender ? r.sender : r.subject)));
    }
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
    const MessageRow& a = source_->Row(left.row());
    const MessageRow& b = source_->Row(right.row());
    switch (left.column()) {
        case MessageListModel::ColNumber:
            return SizeKey(a.caption) < SizeKey(b.caption);
        case MessageListModel::ColDate:
            return DateKey(a.date) < DateKey(b.date);
        case MessageListModel::ColSize:
            return SizeKey(a.size) < SizeKey(b.size);
        case MessageListModel::ColSender:
        case MessageListModel::ColSubject:
            return CollationKey(left.column(), left.row())
                       .compare(CollationKey(left.column(), right.row())) < 0;
        default:
            return a.known < b.known;
    }
}

bool MessageListProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (needle_.isEmpty() || sourceParent.isValid()) return true;
    if (sourceRow < 0 || sourceRow >= source_->Count()) return false;
    const auto& [sender, subject] = FilterFormOf(sourceRow);
    return sender.contains(needle_) || subject.contains(needle_);
}
