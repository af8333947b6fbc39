// Inside platform/ on Windows only: UTF-8, the program's text for paths and
// names, to and from the UTF-16 the system's calls take.
#pragma once

#include <string>
#include <string_view>

namespace platform::win {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace platform::win
