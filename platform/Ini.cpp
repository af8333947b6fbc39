/*
 * Loads an INI file's bytes once, lets callers read and change them, and writes them back. Index
 * splits the bytes into Line records. FindSection and FindKey walk those records, and every getter
 * is built on them. SetString edits bytes_ in place and calls Index again, so the line offsets
 * always match the bytes. Save writes the whole buffer, replacing the file, and WriteString and
 * WriteInteger call it after each change.
 */
#include "platform/Ini.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/Files.h"
#include "platform/Text.h"

namespace platform {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    return EqualsNoCase(a, b);
}

// The name of a "[name]" line, or false when the line is no section header.
// "]" can be the trail byte of a double-byte character, so it is looked for
// at character boundaries only.
bool SectionName(std::string_view line, std::string_view& name) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    std::size_t close = AnsiPos("]", line);
    // AnsiPos is 1-based with 0 for not found: "[Mail]" leaves "Mail]", the "]" is found at 5, and
    // the name is "Mail". With no "]" the rest of the line is the name.
    name = TrimBlanks(close == 0 ? line : line.substr(0, close - 1));
    return true;
}

// Text up to the first line break: a value must never split its line.
std::string_view OneLine(std::string_view value) {
    std::size_t cut = value.find_first_of("\r\n");
    return cut == std::string_view::npos ? value : value.substr(0, cut);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    // A file that cannot be read acts as empty, and ReadFileBytes reports the failure through
    // readFault_.
    if (!ReadFileBytes(path_, bytes_, &readFault_)) bytes_.clear();
    Index();
}

void IniFile::Index() {
    lines_.clear();
    std::size_t i = 0;
    while (i < bytes_.size()) {
        std::size_t begin = i;
        while (i < bytes_.size() && bytes_[i] != '\r' && bytes_[i] != '\n') ++i;
        std::size_t end = i;
        if (i < bytes_.size()) {
            if (bytes_[i] == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n') ++i;
            ++i;
        }
        // Each Line holds its text start, its text end before the break, and the start of the next
        // line. A lone CR, a lone LF or a CRLF each count as one break, so "a\r\nb" gives {0,1,3}
        // and {3,4,4}. A final break adds no empty line.
        lines_.push_back({begin, end, i});
    }
}

std::size_t IniFile::FindSection(std::string_view section) const {
    section = TrimBlanks(section);
    for (std::size_t n = 0; n < lines_.size(); ++n) {
        std::string_view name;
        std::string_view text(bytes_.data() + lines_[n].begin, lines_[n].end - lines_[n].begin);
        if (SectionName(text, name) && SameName(name, section)) return n;
    }
    // When two sections share a name, the first one wins.
    return std::string::npos;
}

std::size_t IniFile::FindKey(std::size_t header, std::string_view key,
                             std::size_t& valueBegin) const {
    key = TrimBlanks(key);
    for (std::size_t n = header + 1; n < lines_.size(); ++n) {
        std::string_view text(bytes_.data() + lines_[n].begin, lines_[n].end - lines_[n].begin);
        std::string_view name;
        // A key is looked for only until the next section header. The first matching key wins.
        if (SectionName(text, name)) break;
        std::string_view trimmed = TrimBlanks(text);
        if (trimmed.empty() || trimmed.front() == ';') continue;
        // "=" (0x3D) is never the trail byte of a double-byte character.
        std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        if (SameName(TrimBlanks(text.substr(0, eq)), key)) {
            // This is an offset into bytes_, so it is only good until the next edit.
            valueBegin = lines_[n].begin + eq + 1;
            return n;
        }
    }
    return std::string::npos;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    std::size_t header = FindSection(section);
    std::size_t valueBegin = 0;
    std::size_t line = header == std::string::npos ? header : FindKey(header, key, valueBegin);
    // The default is cut to kMaxValueBytes just like a stored value.
    if (line == std::string::npos) return CutToBytes(defaultValue, kMaxValueBytes);
    std::string_view value =
        TrimBlanks(std::string_view(bytes_.data() + valueBegin, lines_[line].end - valueBegin));
    // One pair of matching quotes is removed: "'x'" gives x. A lone quote is kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return CutToBytes(value, kMaxValueBytes);
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
    const std::size_t header = FindSection(section);
    std::size_t valueBegin = 0;
    return header != std::string::npos && FindKey(header, key, valueBegin) != std::string::npos;
}

bool IniFile::ParseInteger(std::string_view text, int& value) {
    text = TrimBlanks(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        std::uint32_t v = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
        // Every digit must be used: "0x1G" is rejected.
        if (error != std::errc() || end != digits.data() + digits.size()) return false;
        // Hexadecimal fills all 32 bits: 0xFFFFFFFF is -1.
        value = static_cast<int>(v);
        return true;
    }
    long long v = 0;
    // A decimal value must fit in 32 bits, so 2147483648 is rejected.
    if (!ParseDecimal(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    int value = 0;
    // A missing key reads as "". When the text does not parse, defaultValue is returned.
    return ParseInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any nonzero integer counts as true, so "2" and "-1" are true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::string IniFile::LineEnd() const {
    for (const Line& line : lines_) {
        // New lines copy the first line ending in the file, so a file with only LF line ends stays
        // that way.
        if (line.next > line.end) return bytes_.substr(line.end, line.next - line.end);
    }
    return "\r\n";
}

void IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
    section = TrimBlanks(OneLine(section));
    key = TrimBlanks(OneLine(key));
    // Cutting at the first line break stops a key or value from adding lines to the file.
    value = OneLine(value);
    const std::string eol = LineEnd();
    const std::string entry = std::string(key) + "=" + std::string(value);

    std::size_t header = FindSection(section);
    if (header == std::string::npos) {
        // Without this step, a file with no final line break would glue the new header onto its
        // last line.
        if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') bytes_ += eol;
        bytes_ += "[" + std::string(section) + "]" + eol + entry + eol;
        Index();
        return;
    }

    std::size_t valueBegin = 0;
    std::size_t line = FindKey(header, key, valueBegin);
    if (line != std::string::npos) {
        // Only the text after "=" is replaced. The key's spelling and any spacing before "=" stay
        // as they were.
        bytes_.replace(valueBegin, lines_[line].end - valueBegin, value);
        // The old offsets in lines_ are stale after any insert or replace, so the file is indexed
        // again.
        Index();
        return;
    }

    // A new key goes after the last entry of its section (or right after the
    // header), ahead of any blank lines or comments that lead to the next one.
    std::size_t last = header;
    for (std::size_t n = header + 1; n < lines_.size(); ++n) {
        std::string_view text(bytes_.data() + lines_[n].begin, lines_[n].end - lines_[n].begin);
        std::string_view name;
        if (SectionName(text, name)) break;
        std::string_view trimmed = TrimBlanks(text);
        // Blank lines and ";" comments do not move the insertion point. A comment before the next
        // section stays with that section.
        if (!trimmed.empty() && trimmed.front() != ';') last = n;
    }
    if (lines_[last].next > lines_[last].end) {
        bytes_.insert(lines_[last].next, entry + eol);
    } else {
        // The last line of the file without its line end: keep it that way.
        bytes_.insert(lines_[last].next, eol + entry);
    }
    Index();
}

void IniFile::SetInteger(std::string_view section, std::string_view key, int value) {
    SetString(section, key, std::to_string(value));
}

bool IniFile::Save() const {
    if (Unread()) return false;
    return WriteFileAtomic(path_, bytes_);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    SetString(section, key, value);
    // Each call writes the whole file, so a series of changes is cheaper done with SetString and
    // one Save.
    return Save();
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    SetInteger(section, key, value);
    return Save();
}

}  // namespace platform
