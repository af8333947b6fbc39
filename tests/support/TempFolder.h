// mkdtemp() for the tests where the C library has none (Windows): the same
// contract, a new folder made from a pattern ending in "XXXXXX", the
// pattern's X's replaced in place; null when no folder could be made. And
// MakeTempFolder, a new folder in the system's temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cstring>

inline char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6) return nullptr;
    char* tail = pattern + length - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(tail, "XXXXXX", 6);
        if (::_mktemp_s(pattern, length + 1) != 0) return nullptr;
        if (::_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
#endif

namespace testing_support {

// A path from UTF-8 text, whatever the system's narrow encoding (on Windows
// the standard library reads a plain string in the C locale, not as UTF-8).
inline std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A new folder named `prefix`-XXXXXX in the system's temporary folder
// (TMP on Windows, TMPDIR or /tmp elsewhere); empty when none could be made.
inline std::string MakeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace testing_support
