// Local date and time texts.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// "yyyy/mm/dd hh:nn:ss" (24-hour) of `when` in local time; of now without
// an argument. Always 19 characters.
std::string LocalDateTimeText(std::time_t when);
std::string NowDateTimeText();

// Pauses the calling thread.
void SleepMs(int milliseconds);

}  // namespace platform
