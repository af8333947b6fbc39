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

// Kanji that Japanese names are written with in an old or variant form as
// often as in the common one: 髙橋 and 高橋 are the same family name to the
// person searching. Each variant folds to its common form. The pairs are
// the variant/common pairs of Unicode's Unihan data (kZVariant,
// kSemanticVariant) and the JIS X 0213 forms that name searches commonly
// treat as one, limited to characters frequent in family and given names;
// forms that are distinct names in their own right stay apart (斎 and 斉
// each keep their own old form). Only characters that CP932 holds matter:
// nothing else reaches a row.
struct KanjiVariant {
    char32_t variant;
    char32_t common;
};
constexpr KanjiVariant kKanjiVariants[] = {
    {U'髙', U'高'}, {U'﨑', U'崎'}, {U'嵜', U'崎'}, {U'德', U'徳'}, {U'邊', U'辺'}, {U'邉', U'辺'},
    {U'濱', U'浜'}, {U'澤', U'沢'}, {U'齋', U'斎'}, {U'齊', U'斉'}, {U'廣', U'広'}, {U'國', U'国'},
    {U'櫻', U'桜'}, {U'嶋', U'島'}, {U'嶌', U'島'}, {U'槇', U'槙'}, {U'眞', U'真'}, {U'瀨', U'瀬'},
    {U'惠', U'恵'}, {U'龍', U'竜'}, {U'冨', U'富'}, {U'曾', U'曽'}, {U'淵', U'渕'}, {U'藪', U'薮'},
    {U'條', U'条'}, {U'圓', U'円'}, {U'彌', U'弥'}, {U'籠', U'篭'}, {U'峯', U'峰'},
};

char32_t CommonKanji(char32_t c) {
    for (const KanjiVariant& pair : kKanjiVariants)
        if (pair.variant == c) return pair.common;
    return c;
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
    const QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    // Every variant in the table is in the Basic Multilingual Plane, and so
    // is its common form: one UTF-16 unit each way.
    QString form = folded;
    for (QChar& c : form) c = QChar(static_cast<char16_t>(CommonKanji(c.unicode())));
    return form;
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
