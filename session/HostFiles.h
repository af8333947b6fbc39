// The host product's per-account files in HOST/ beside the program, read at
// each connect and never written: the error mark file "HOST/ERRC%02d.TXT"
// and the known-message log "HOST/HOST%02d.LOG". `fileNumber` is 1..10.
// A missing, unreadable or ill-shaped file gives the empty result.
#pragma once

#include <string>
#include <vector>

struct ErrorMark {
    long value = 0;        // 0: no mark
    std::string markedId;  // the unique ID of the marked message
};

struct KnownLogEntry {
    std::string summary;  // "*" mark, date at 13..31, sender and subject from 34
    std::string id;       // the message's unique ID, the whole line
};

// Pure: over the file's lines.
ErrorMark ParseErrorMark(const std::vector<std::string>& lines);
std::vector<KnownLogEntry> ParseKnownLog(const std::vector<std::string>& lines);

// Read from program folder + "HOST/...".
ErrorMark ReadErrorMarkFile(int fileNumber);
std::vector<KnownLogEntry> ReadKnownLog(int fileNumber);
