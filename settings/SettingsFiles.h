// How each file the program reads went: read, not there, there but not
// readable, or read but not what such a file holds. Missing, unreadable and
// unparseable are three answers, never one: a file that could not be read
// is never taken for an empty one or for its defaults.
//
// Pure over what the platform reports; any thread. Texts are CP932.
#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {
class IniFile;
}

enum class FileReadState {
    kRead,
    kMissing,      // nothing at that name
    kUnreadable,   // there, but opening or reading it failed
    kUnparseable,  // read, but no INI text in the system code page
};

struct FileReport {
    FileReadState state = FileReadState::kRead;
    std::string path;  // as text for messages (CP932), never used as a path
    // kUnreadable: why, as the system said it.
    platform::FileFault fault = platform::FileFault::kNone;
    // kUnparseable: what is wrong with the text (CP932).
    std::string whyUnparseable;
    // kRead: the text is UTF-8, not CP932; it was read as it stands, so its
    // names show garbled.
    bool utf8 = false;

    bool Read() const { return state == FileReadState::kRead; }
    // There, and what it says is not known: nothing may rest on defaults
    // in its place, and nothing may write it back.
    bool Unknown() const {
        return state == FileReadState::kUnreadable || state == FileReadState::kUnparseable;
    }
};

// The report of a read of `path` (the system's bytes) that gave `fault`
// (kNone: read), and, when read, what the text `bytes` looks like when it
// must be an INI file: NUL bytes, a UTF-16 byte-order mark, or lines of
// which none is a "[section]" make it unparseable; valid UTF-8 with
// characters beyond ASCII (or its byte-order mark) marks it utf8. An empty
// file is read and holds nothing.
FileReport ReportIniRead(std::string_view path, platform::FileFault fault, std::string_view bytes);

// The same for a plain text file of lines, where only the read can fail.
FileReport ReportTextRead(std::string_view path, platform::FileFault fault);

// The reason of an unreadable file in plain Japanese, without the file's
// name: "アクセスが拒否されたか、ほかのプログラムが使用中です" and so on.
std::string ReadFaultText(platform::FileFault fault);

// One sentence that names the file and says what is wrong with it; empty
// for a file that was read (a UTF-8 one included: see Utf8Text).
//   missing:     "<path> が見つかりません。"
//   unreadable:  "<path> を読み込めませんでした (<reason>)。"
//   unparseable: "<path> は設定ファイルとして読めません (<what>)。"
std::string FileProblemText(const FileReport& report);

// For a file read as UTF-8: "<path> は UTF-8 で保存されているため、…"; empty
// otherwise.
std::string Utf8Text(const FileReport& report);

// Whether what `ini` says is known: the file was read whole as INI text,
// or is not there (its defaults hold). Only then may the program rely on
// its values or write its own keys into it; a file that is there and could
// not be read or parsed stays as it is.
bool IniKnown(const platform::IniFile& ini);
