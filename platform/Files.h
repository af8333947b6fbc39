// File and folder helpers. Paths are CP932 byte strings, like every other
// text of the program; they are turned into UTF-8 only here, at the call to
// the operating system. A path may use "/" or "\" as separator.
//
// None of these functions throws. Thread-safe, except that
// SetProgramFolderForTesting must be called before other threads start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder of the running executable, ending with "/". Computed once.
std::string ProgramFolder();
// Tests run the program's logic in a folder of their own.
void SetProgramFolderForTesting(const std::string& folderWithSlash);

// The UTF-8 path the operating system sees.
std::string NativePath(std::string_view cp932Path);

bool FileExists(std::string_view path);       // a file; a folder does not count
bool DirectoryExists(std::string_view path);
// Creates one directory (no parents). False when it could not be made.
bool CreateDirectory(std::string_view path);
// Removes a file. False when nothing was removed.
bool DeleteFile(std::string_view path);
// Renames `from` to `to` and never replaces an existing file at `to`:
// false when `to` is taken or the move failed, and `from` is then untouched.
bool MoveFileNoReplace(std::string_view from, std::string_view to);

// Whole file as bytes. False when it cannot be read.
bool ReadFileBytes(std::string_view path, std::string& out);
// Writes the file through a temporary file in the same folder and renames
// it into place, so that a failure never leaves a half-written file.
bool WriteFileAtomic(std::string_view path, std::string_view bytes);
// Creates or truncates the file and writes the bytes in place.
bool WriteFileBytes(std::string_view path, std::string_view bytes);

// The file's lines (CR LF, LF or CR). False when it cannot be read.
bool LoadLines(std::string_view path, std::vector<std::string>& lines);
// Writes the lines, each ended by CR LF, atomically.
bool SaveLines(std::string_view path, const std::vector<std::string>& lines);

}  // namespace platform
