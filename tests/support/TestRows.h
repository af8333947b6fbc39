// Message rows for tests, as a listing makes them: every field a plain
// value unless the test says otherwise.
#pragma once

#include <string>

#include "session/MessageRow.h"

namespace testing_support {

inline constexpr const char* kTestRowDate = "2016/01/02 12:34:56";

inline MessageRow TestRow(std::string caption, std::string date = kTestRowDate,
                          std::string size = "1", std::string sender = "a@example.com",
                          std::string subject = "s", std::string known = "no", bool checked = false,
                          std::string uniqueId = {}) {
    MessageRow row;
    row.caption = std::move(caption);
    row.date = std::move(date);
    row.size = std::move(size);
    row.sender = std::move(sender);
    row.subject = std::move(subject);
    row.known = std::move(known);
    row.checked = checked;
    row.uniqueId = std::move(uniqueId);
    return row;
}

}  // namespace testing_support
