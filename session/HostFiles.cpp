/*
 * Reads the host product's per-account files in HOST/ and turns their lines into an error mark or
 * a list of known-log entries. Each reader builds the path from a pattern and the file number,
 * loads the lines through HostFileLines, and passes them to the pure parser, so a failed load
 * reaches the parser as no lines and gives the empty result.
 */
#include "session/HostFiles.h"

#include <climits>
#include <cstdio>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// The text of `line` from 1-based character 12 on.
std::string FromColumn12(const std::string& line) {
    // Counted in bytes: a line of 11 bytes or fewer gives the empty text.
    return line.size() > 11 ? line.substr(11) : "";
}

std::string HostFilePath(const char* pattern, int fileNumber) {
    char name[64];
    // With "ERRC%02d.TXT" and file number 3 this gives "ERRC03.TXT".
    std::snprintf(name, sizeof name, pattern, fileNumber);
    return platform::ProgramFolder() + "HOST/" + name;
}

}  // namespace

ErrorMark ParseErrorMark(const std::vector<std::string>& lines) {
    ErrorMark mark;
    if (lines.size() < 4) return mark;
    long long value = 0;
    // Parsed as long long, then range-checked so the cast to long cannot overflow; out of range
    // leaves the mark empty.
    if (!platform::ParseDecimal(FromColumn12(lines[2]), value) || value < LONG_MIN ||
        value > LONG_MAX)
        return mark;
    mark.value = static_cast<long>(value);
    // The marked ID is compared with 255-character IDs only.
    mark.markedId = platform::CutToBytes(FromColumn12(lines[3]), 255);
    return mark;
}

std::vector<KnownLogEntry> ParseKnownLog(const std::vector<std::string>& lines) {
    std::vector<std::string> filled;
    for (const std::string& line : lines) {
        if (!line.empty()) filled.push_back(line);
    }
    std::vector<KnownLogEntry> entries;
    // Empty lines were dropped, so the rest pair up as summary then ID; an odd last line is
    // ignored, so five filled lines give two entries.
    for (std::size_t i = 0; i + 1 < filled.size(); i += 2) {
        entries.push_back(KnownLogEntry{filled[i], filled[i + 1]});
    }
    return entries;
}

namespace {

// The file's lines, or none; `report` says which.
std::vector<std::string> HostFileLines(const std::string& path, FileReport* report) {
    std::vector<std::string> lines;
    platform::FileFault fault = platform::FileFault::kNone;
    // Lines a failed load left behind are cleared so they are never parsed.
    if (!platform::LoadLines(path, lines, &fault)) lines.clear();
    if (report) *report = ReportTextRead(path, fault);
    return lines;
}

}  // namespace

ErrorMark ReadErrorMarkFile(int fileNumber, FileReport* report) {
    return ParseErrorMark(HostFileLines(HostFilePath("ERRC%02d.TXT", fileNumber), report));
}

std::vector<KnownLogEntry> ReadKnownLog(int fileNumber, FileReport* report) {
    return ParseKnownLog(HostFileLines(KnownLogPath(fileNumber), report));
}

std::string KnownLogPath(int fileNumber) {
    return HostFilePath("HOST%02d.LOG", fileNumber);
}
