// INI files with the rules of the Windows profile functions, on bytes in the
// system code page (CP932):
//   - section and key names match without regard to ASCII case, blanks
//     around names and values are ignored, the first section and the first
//     key of a name win;
//   - a missing file, section or key gives the caller's default;
//   - a string value is at most 2047 bytes (cut at a character boundary), a
//     value enclosed in a pair of matching quotes loses them;
//   - an integer is decimal, or hexadecimal after "0x"/"0X" (up to 32 bits);
//     anything else gives the default;
//   - a boolean is an integer, non-zero meaning on.
// Lines starting with ";" are comments; lines end with CR LF, LF or CR.
//
// Writing changes only the value of the key it names (or adds the key at the
// end of its section, or the section at the end of the file), so every other
// byte of the file - comments, other sections, Japanese text, line ends -
// stays as it was. Changes are kept in memory until Save(). A file that is
// there but could not be read is never written: its keys are not known, and
// a write would replace them with only the ones set here.
//
// An IniFile is a plain value object; use it from one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace platform {

class IniFile {
  public:
    // Reads the file at `path` (CP932) once; a missing or unreadable file
    // reads as empty, and ReadFault() tells which.
    explicit IniFile(std::string path);

    // How the read went: kNone read, kGone no file there, anything else a
    // file that is there but could not be read (ReadFileBytes's causes).
    FileFault ReadFault() const { return readFault_; }
    // The file is there and was not read: its values are not known.
    bool Unread() const { return readFault_ != FileFault::kNone && readFault_ != FileFault::kGone; }

    // The longest string value the profile functions hand out.
    static constexpr std::size_t kMaxValueBytes = 2047;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // Whether the key is there at all, whatever its value.
    bool HasKey(std::string_view section, std::string_view key) const;

    // Changes the text in memory; Save() writes it.
    void SetString(std::string_view section, std::string_view key, std::string_view value);
    void SetInteger(std::string_view section, std::string_view key, int value);

    // Writes the whole text back atomically. False when the file could not
    // be written, or was not read (Unread()); the file on disk is then as it
    // was.
    bool Save() const;

    // SetString + Save, like the profile function that writes one key.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);

    const std::string& Path() const { return path_; }
    const std::string& Bytes() const { return bytes_; }

    // Parses a value by the integer rule; false when it is not a number.
    static bool ParseInteger(std::string_view text, int& value);

  private:
    struct Line {
        std::size_t begin;  // first byte of the line
        std::size_t end;    // one past its last byte, before the line end
        std::size_t next;   // first byte of the next line
    };
    void Index();
    // Index of the "[section]" line of the first section named `section`,
    // or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key line in the section whose header is line `header`, or
    // npos. `valueBegin` receives the offset just after the "=".
    std::size_t FindKey(std::size_t header, std::string_view key, std::size_t& valueBegin) const;
    std::string LineEnd() const;

    std::string path_;
    std::string bytes_;
    std::vector<Line> lines_;
    FileFault readFault_ = FileFault::kNone;
};

}  // namespace platform
