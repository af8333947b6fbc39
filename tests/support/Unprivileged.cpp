// Windows half of support/Unprivileged.h: a file held open without sharing
// cannot be opened by anybody else, as when another program holds it.
#ifdef _WIN32
#include "support/Unprivileged.h"

#include <windows.h>

#include <map>

namespace testing_support {
namespace {

std::map<std::string, HANDLE>& HeldFiles() {
    static std::map<std::string, HANDLE> held;
    return held;
}

}  // namespace

bool MakeUnreadable(const std::string& path) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (size <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    HeldFiles()[path] = file;
    return true;
}

bool MakeReadable(const std::string& path) {
    const auto held = HeldFiles().find(path);
    if (held == HeldFiles().end()) return false;
    ::CloseHandle(held->second);
    HeldFiles().erase(held);
    return true;
}

}  // namespace testing_support
#endif
