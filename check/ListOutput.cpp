/*
 * Renders listing rows as TSV, CSV or JSON. Fields turns each MessageRow into seven UTF-8 strings,
 * and SeparatedLine joins them with the field escaper of the format. FormatRows writes a header
 * line and then the rows, or one JSON array with an object per row keyed by kColumns. Index i
 * pairs kColumns[i] with Fields()[i], so the two must stay in the same order.
 */
#include "check/ListOutput.h"

#include <array>
#include <cstdio>

#include "platform/CodePage.h"

namespace {

constexpr std::array<const char*, 7> kColumns = {"number",  "date",  "size", "sender",
                                                 "subject", "known", "uid"};

// A row's fields in column order, UTF-8.
std::array<std::string, 7> Fields(const MessageRow& row) {
    // The caption and the known column are passed through without CP932 conversion; the other
    // fields are converted.
    return {row.caption, platform::Cp932ToUtf8(row.date), platform::Cp932ToUtf8(row.size),
            platform::Cp932ToUtf8(row.sender), platform::Cp932ToUtf8(row.subject), row.known,
            // Unique IDs are printable ASCII by RFC 1939; a server's own
            // bytes beyond that pass through the same conversion.
            platform::Cp932ToUtf8(row.uniqueId)};
}

// TSV has no quoting, so a tab, CR or LF inside a field becomes a space and cannot split the line.
std::string TsvField(const std::string& text) {
    std::string field = text;
    for (char& c : field)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return field;
}

std::string CsvField(const std::string& text) {
    // Fields with no comma, quote or line break are written as they are. Otherwise inner quotes
    // are doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string SeparatedLine(const std::array<std::string, 7>& fields, ListFormat format) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += format == ListFormat::kTsv ? '\t' : ',';
        line += format == ListFormat::kTsv ? TsvField(fields[i]) : CsvField(fields[i]);
    }
    return line + "\n";
}

}  // namespace

bool ParseListFormat(std::string_view text, ListFormat& format) {
    if (text == "tsv")
        format = ListFormat::kTsv;
    else if (text == "csv")
        format = ListFormat::kCsv;
    else if (text == "json")
        format = ListFormat::kJson;
    else
        return false;
    return true;
}

std::string FormatRows(const std::vector<MessageRow>& rows, ListFormat format) {
    std::string out;
    // TSV and CSV share one path and differ only in the separator and the field escaper.
    if (format != ListFormat::kJson) {
        std::array<std::string, 7> header;
        for (std::size_t i = 0; i < kColumns.size(); ++i) header[i] = kColumns[i];
        out += SeparatedLine(header, format);
        for (const MessageRow& row : rows) out += SeparatedLine(Fields(row), format);
        return out;
    }
    out += "[\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::array<std::string, 7> fields = Fields(rows[r]);
        std::string object = "{";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) object += ", ";
            object += JsonString(kColumns[i]) + ": ";
            // The number is a number; everything else is text.
            object += i == 0 ? fields[i] : JsonString(fields[i]);
        }
        // Every object but the last gets a comma. With no rows, the output is "[\n]\n".
        out += object + (r + 1 < rows.size() ? "},\n" : "}\n");
    }
    return out + "]\n";
}
