// Local date and time texts.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// "yyyy/mm/dd hh:nn:ss" (24-hour) of `when` in local time; of now without
// an argument. Always 19 characters.
std::string LocalDateTimeText(std::time_t when);
std::string NowDateTimeText();
// The inverse of LocalDateTimeText: the moment a "yyyy/mm/dd hh:nn:ss"
// text names in local time. False when the text is not of that form or
// names no real date ("0000/00/00 00:00:00", a 13th month).
bool ParseLocalDateTimeText(std::string_view text, std::time_t& when);

// "hh:nn:ss.zzz" (24-hour, milliseconds) of `when` in local time. Always 12
// characters. Any thread.
std::string LocalTimeMsText(std::chrono::system_clock::time_point when);
// "yyyymmdd-hhnnss" of now in local time, for file names.
std::string NowFileStampText();

// Pauses the calling thread.
void SleepMs(int milliseconds);

}  // namespace platform
