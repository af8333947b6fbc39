// The files a received message passes through: the transfer file
// SAVE/_mfdkest.tmp, the saved message in SAVE/ named after the message's
// date (or, when it did not arrive whole, that name followed by ".partial"),
// and the cleaned copy in LOG/999999/ with the extension ".eml".
//
// The transfer file lives in SAVE/ itself, under a name no save name can
// take ("_" never occurs in one), so that moving it into place never crosses
// a file system, wherever SAVE/ is mounted or linked to.
//
// Paths and texts are CP932. Nothing here creates the folders (start-up
// does). Date texts come from the message list, ultimately from the mail
// server or the host product's log: they are untrusted, and no date text
// can make a path leave the save folder.
//
// Interface thread only (the functions are pure or file-level and keep no
// state, but they race with anyone else writing the same folders).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/Files.h"

namespace retrieval {

// Program folder + "SAVE/" and program folder + "LOG/999999/".
std::string SaveFolderPath();
std::string EmergencyFolderPath();

// The save name of a date text: every "/", ":" and " " removed, then the
// first two characters dropped, so "2016/01/02 12:34:56" gives
// "160102123456". Any other name is replaced by "000000000000", the name of a
// message without a usable date, unless it is a plain file name: only ASCII
// letters, digits, "." and "-", at most 64 bytes, neither "." nor "..", not
// ending in ".partial" (the mark of a message that did not arrive whole),
// and a name Windows keeps as it is: not ending in "." and not a device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any case, before any extension).
// So a double-byte character, a separator, a control byte or a NUL in the
// date text never reaches a path, and the name chosen is the name written.
std::string SaveBaseName(std::string_view dateText);

// Whether anything (a file or a folder) stands at `path`: a folder there
// would make the move into it fail, so it takes the name as well.
bool PathTaken(std::string_view path);

// The first free save path for `dateText` in `saveFolder` (ending with "/"):
// the base path if free, else base + ".000" ... base + ".999". Empty when all
// 1001 are taken.
std::string ChooseSavePath(std::string_view saveFolder, std::string_view dateText);

enum class StoreResult {
    Stored,      // the temp file now stands at the returned save path, flushed
                 // to the device with its name in the folder
    NoTempFile,  // nothing to store: the temp file is missing
    NoFreeName,  // every name of that date is taken
    MoveFailed,  // the move itself failed (for instance a read-only folder)
    NotDurable,  // the file stands at the returned save path, but flushing it or
                 // the save folder failed: a crash may still lose it, so the
                 // message counts as not received and must not be deleted
};

// Moves the temp file to `savePath` (chosen earlier by ChooseSavePath). An
// existing file is never replaced: when the path has been taken since it was
// chosen, the next free name of the same date is used, and `savePath` is
// updated to the path the message was stored at. Only Stored means the
// message may be deleted on the server. After the move the saved file and
// the save folder are flushed; when that fails the result is NotDurable and
// the file stays in the save folder at `savePath`. On every other failure the
// temp file is left where it was. `why` says why a move or flush failed.
StoreResult StoreMessage(std::string_view tempPath, std::string_view saveFolder,
                         std::string_view dateText, std::string& savePath,
                         platform::FileFault* why = nullptr);

// The mark of a message that did not arrive whole.
inline constexpr std::string_view kPartialSuffix = ".partial";

// Keeps a message that did not arrive whole: moves the temp file to the
// first free name of `savePath` + ".partial", `savePath` + "-1.partial", ...
// "-999.partial" (never to a plain save name), flushed like a stored message.
// On Stored or NotDurable `partialPath` is the path it now has.
StoreResult StorePartial(std::string_view tempPath, std::string_view saveFolder,
                         std::string_view savePath, std::string& partialPath,
                         platform::FileFault* why = nullptr);

// The emergency copy's file name for a saved file's path:
// "160102123456" -> "20160102123456TXT.eml", "160102123456.000" ->
// "20160102123456000.eml", "000000000000" -> "00000000000000TXT.eml".
// Only the part after the last "/" or "\" counts; when that holds anything
// but ASCII letters, digits, "." and "-", or is empty, "." or "..", it
// counts as "000000000000". Before ".eml"
// the result holds only ASCII letters, digits and "-", so it always names a
// file directly inside the folder it is joined to.
std::string EmergencyName(std::string_view savePath);

// Which lines of a saved file its emergency copy keeps: a message that
// arrived whole ends with the terminator line, which is dropped; one that
// did not has no terminator, and every line it has is kept.
enum class EmergencyLines { kWithoutLast, kAll };

// The emergency copy's content for a saved file's bytes: the lines (split at
// CR LF, LF or CR), without the last one unless `lines` is kAll, one leading
// "." removed from each, each ended by CR LF. Returns false when there is
// nothing to write (no lines at all); an empty `content` with true means an
// empty file.
bool EmergencyContent(std::string_view saved, std::string& content,
                      EmergencyLines lines = EmergencyLines::kWithoutLast);

// Writes the emergency copy of the file at `savePath` into
// `emergencyFolder`, replacing a copy of the same name. Writes nothing when
// the saved file cannot be read or is empty. Returns whether a file was
// written.
bool WriteEmergencyCopy(std::string_view savePath, std::string_view emergencyFolder,
                        EmergencyLines lines = EmergencyLines::kWithoutLast);

// Deletes the temp file if one stands there.
void RemoveTempFile(std::string_view tempPath);

// The temp file of one message's receive. What an earlier message left
// under its name goes when the scope opens, and what is still there goes
// when it closes, so no way out of a receive (a failed fetch, a store that
// failed, a message kept as ".partial") leaves it for the next message.
class TempFileScope {
  public:
    explicit TempFileScope(std::string path) : path_(std::move(path)) { RemoveTempFile(path_); }
    ~TempFileScope() { RemoveTempFile(path_); }
    TempFileScope(const TempFileScope&) = delete;
    TempFileScope& operator=(const TempFileScope&) = delete;

  private:
    const std::string path_;
};

// Deletes the transfer files an earlier run may have left, in the save
// folder and where older versions kept it (TEMP/): called once at start-up,
// before any message is fetched, so no such file is ever taken for a message.
void RemoveLeftoverTempFiles(std::string_view programFolder);

}  // namespace retrieval
