// The rows of a listing as text for scripts: tab-separated values, CSV
// (RFC 4180) or JSON (RFC 8259), UTF-8, one message per line after a line
// that names the columns (JSON: one array, one object per line).
//
// Columns, in order: number, date, size, sender, subject, known, uid — the
// list's columns as the window shows them (size in KB with "* " before a
// multipart message; known "yes", "yes !", "no", "no !"), and the unique ID
// (empty when the server gave none).
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/MessageRow.h"

enum class ListFormat { kTsv, kCsv, kJson };

// "tsv", "csv" or "json"; false for anything else.
bool ParseListFormat(std::string_view text, ListFormat& format);

// The whole output, every line ended by "\n". TSV has no way to quote: a
// tab or line break inside a field becomes a blank there. CSV quotes a
// field that holds a comma, a quote or a line break. JSON escapes what RFC
// 8259 asks and keeps every other character.
std::string FormatRows(const std::vector<MessageRow>& rows, ListFormat format);
