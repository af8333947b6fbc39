// Windows half of platform/Console.h. A console shows UTF-16, whatever its
// code page: the text goes there through WriteConsoleW, so Japanese reads
// right in a console set to CP932. A pipe or a file (a monitoring agent,
// Task Scheduler's redirection) gets the UTF-8 bytes as they are.
#include "platform/Console.h"

#include <windows.h>
#undef WriteConsole

#include <climits>

#include "platform/win/WideText.h"

namespace platform {

bool WriteConsole(ConsoleStream stream, std::string_view text) {
    const HANDLE handle =
        ::GetStdHandle(stream == ConsoleStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        std::wstring wide = win::Wide(text);
        std::wstring_view left = wide;
        while (!left.empty()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(left.size() > 8192 ? 8192 : left.size());
            if (!::WriteConsoleW(handle, left.data(), chunk, &written, nullptr) || written == 0)
                return false;
            left.remove_prefix(written);
        }
        return true;
    }
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(text.size() > INT_MAX ? INT_MAX : text.size());
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace platform
