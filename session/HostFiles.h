// The host product's per-account files in HOST/ beside the program, read at
// each connect and never written: the error mark file "HOST/ERRC%02d.TXT"
// and the known-message log "HOST/HOST%02d.LOG". `fileNumber` is 1..10.
// A missing, unreadable or ill-shaped file gives the empty result; the
// report given tells an unreadable file from a missing one, since no known
// messages and an unknown log mean different things to whoever counts
// them.
#pragma once

#include <string>
#include <vector>

#include "settings/SettingsFiles.h"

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

// Read from program folder + "HOST/...". `report` (when given) receives how
// the read went.
ErrorMark ReadErrorMarkFile(int fileNumber, FileReport* report = nullptr);
std::vector<KnownLogEntry> ReadKnownLog(int fileNumber, FileReport* report = nullptr);

// The known-message log's path for a file number, in the program folder.
std::string KnownLogPath(int fileNumber);
