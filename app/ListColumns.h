// The list's six columns in one table: what each shows of a row, its
// caption, alignment, how it sorts, and whether the filter looks at it.
// The model, the sort proxy and the copy all read this table; the designed
// widths, which kestra.ini keeps, are settings' own (kDesignedColumnWidths).
#pragma once

#include <array>
#include <string>

#include "session/MessageRow.h"
#include "settings/AddonSettings.h"

enum class ColumnSort {
    kNumber,    // the digits as a number ("* 12" is 12)
    kDate,      // "yyyy/mm/dd hh:nn:ss" as text, the batch's marks read as the century
    kCollated,  // by the Japanese collation
    kText,      // byte order
};

struct ListColumn {
    const char* caption;  // UTF-8; the last one's is replaced for local mailboxes
    bool alignRight;
    ColumnSort sort;
    bool filtered;  // the filter field matches its text
    std::string MessageRow::*text;
};

inline constexpr std::array<ListColumn, kListColumnCount> kListColumns = {{
    {"No.", false, ColumnSort::kNumber, false, &MessageRow::caption},
    {"日付", false, ColumnSort::kDate, false, &MessageRow::date},
    {"サイズ", true, ColumnSort::kNumber, false, &MessageRow::size},
    {"差出人", false, ColumnSort::kCollated, true, &MessageRow::sender},
    {"件名", false, ColumnSort::kCollated, true, &MessageRow::subject},
    {"既知", false, ColumnSort::kText, false, &MessageRow::known},
}};

// The text `column` shows of `row`; empty for a column that is not in the
// table.
inline const std::string& ColumnText(const MessageRow& row, int column) {
    static const std::string none;
    if (column < 0 || column >= kListColumnCount) return none;
    return row.*kListColumns[static_cast<std::size_t>(column)].text;
}
