/*
 * Reads a row's texts back as numbers: the message number from its caption (0 unless it is 1 to
 * INT_MAX) and the size in KB.
 */
#include "session/MessageRow.h"

#include <climits>

#include "platform/Text.h"

int MessageNumberOf(const MessageRow& row) {
    long long parsed = 0;
    if (!platform::ParseDecimal(row.caption, parsed) || parsed <= 0 || parsed > INT_MAX) return 0;
    return static_cast<int>(parsed);
}

bool SizeKbOf(std::string_view sizeText, long long& kb) {
    std::string text(sizeText);
    platform::RemoveAll(text, "* ");
    return platform::ParseDecimal(text, kb);
}
