// The files a received message passes through: the transfer file in TEMP/,
// the saved message in SAVE/ named after the message's date, and the
// cleaned copy in LOG/999999/ with the extension ".eml".
//
// Paths and texts are CP932. Nothing here creates the folders (start-up
// does). Date texts come from the message list and ultimately from the mail
// server: they are untrusted, and no date text can make a path leave the
// save folder.
//
// Interface thread only (the functions are pure or file-level and keep no
// state, but they race with anyone else writing the same folders).
#pragma once

#include <string>
#include <string_view>

namespace retrieval {

// Program folder + "SAVE/" and program folder + "LOG/999999/".
std::string SaveFolderPath();
std::string EmergencyFolderPath();

// The save name of a date text: every "/", ":" and " " removed, then the
// first two characters dropped, so "2016/01/02 12:34:56" gives
// "160102123456". A name that could not stand as a plain file name in the
// save folder (empty, "." or "..", holding a path separator or a control
// byte) is replaced by "000000000000", the name of a message without a
// usable date.
std::string SaveBaseName(std::string_view dateText);

// Whether anything (a file or a folder) stands at `path`: a folder there
// would make the move into it fail, so it takes the name as well.
bool PathTaken(std::string_view path);

// The first free save path for `dateText` in `saveFolder` (ending with "/"):
// the base path if free, else base + ".000" ... base + ".999". Empty when all
// 1001 are taken.
std::string ChooseSavePath(std::string_view saveFolder, std::string_view dateText);

enum class StoreResult {
    Stored,      // the temp file now stands at the returned save path
    NoTempFile,  // nothing to store: the temp file is missing
    NoFreeName,  // every name of that date is taken
    MoveFailed,  // the move itself failed (for instance a read-only folder)
};

// Moves the temp file to `savePath` (chosen earlier by ChooseSavePath). An
// existing file is never replaced: when the path has been taken since it was
// chosen, the next free name of the same date is used, and `savePath` is
// updated to the path the message was stored at. On any failure the temp
// file is left where it was.
StoreResult StoreMessage(std::string_view tempPath, std::string_view saveFolder,
                         std::string_view dateText, std::string& savePath);

// The emergency copy's file name for a saved file's path:
// "160102123456" -> "20160102123456TXT.eml", "160102123456.000" ->
// "20160102123456000.eml", "000000000000" -> "00000000000000TXT.eml".
std::string EmergencyName(std::string_view savePath);

// The emergency copy's content for a saved file's bytes: the lines (split at
// CR LF, LF or CR) without the last one (the terminator line), one leading
// "." removed from each, each ended by CR LF. Returns false when there is
// nothing to write (no lines at all); an empty `content` with true means an
// empty file.
bool EmergencyContent(std::string_view saved, std::string& content);

// Writes the emergency copy of the file at `savePath` into
// `emergencyFolder`, replacing a copy of the same name. Writes nothing when
// the saved file cannot be read or is empty. Returns whether a file was
// written.
bool WriteEmergencyCopy(std::string_view savePath, std::string_view emergencyFolder);

// Deletes the temp file if one stands there.
void RemoveTempFile(std::string_view tempPath);

}  // namespace retrieval
