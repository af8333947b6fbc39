#include "platform/Clock.h"

#ifndef _WIN32
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/SleepTrim.h"

namespace platform {

namespace {

// The broken-down local time of `when`: localtime_r, under its Windows
// name there.
void ToLocal(std::time_t when, std::tm& local) {
#ifdef _WIN32
    ::localtime_s(&local, &when);
#else
    ::localtime_r(&when, &local);
#endif
}

// A local time as "yyyy" `date` "mm" `date` "dd" `middle` "hh" `time` "nn"
// `time` "ss".
std::string LocalFields(std::time_t when, const char* date, const char* middle, const char* time) {
    std::tm local{};
    ToLocal(when, local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%s%02d%s%02d%s%02d%s%02d%s%02d", local.tm_year + 1900,
                  date, local.tm_mon + 1, date, local.tm_mday, middle, local.tm_hour, time,
                  local.tm_min, time, local.tm_sec);
    return text;
}

}  // namespace

std::string LocalDateTimeText(std::time_t when) {
    return LocalFields(when, "/", " ", ":").substr(0, 19);
}

std::string NowDateTimeText() {
    return LocalDateTimeText(std::time(nullptr));
}

bool ParseLocalDateTimeText(std::string_view text, std::time_t& when) {
    // Digits where the pattern has them, and the separators in between.
    static constexpr std::string_view kPattern = "dddd/dd/dd dd:dd:dd";
    if (text.size() != kPattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(5, 2) - 1;
    local.tm_mday = number(8, 2);
    local.tm_hour = number(11, 2);
    local.tm_min = number(14, 2);
    local.tm_sec = number(17, 2);
    local.tm_isdst = -1;
    const std::tm asked = local;
    const std::time_t converted = std::mktime(&local);
    // mktime() carries a 32nd day or a 25th hour into the next one; a text
    // that names no such moment is refused instead.
    if (converted == static_cast<std::time_t>(-1) || local.tm_year != asked.tm_year ||
        local.tm_mon != asked.tm_mon || local.tm_mday != asked.tm_mday ||
        local.tm_min != asked.tm_min)
        return false;
    when = converted;
    return true;
}

std::string LocalTimeMsText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        when - std::chrono::system_clock::from_time_t(seconds))
                        .count();
    std::tm local{};
    ToLocal(seconds, local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms < 0 ? 0 : ms % 1000));
    return std::string(text).substr(0, 12);
}

std::string NowFileStampText() {
    return LocalFields(std::time(nullptr), "", "-", "").substr(0, 15);
}

#ifndef _WIN32
// The Windows half is in platform/win/Pause.cpp.
void SleepMs(int milliseconds) {
    // The kernel may let a sleep run 50 µs long by default, to group
    // wake-ups. The pauses come one after each header, ten thousand in a
    // large listing, so that slack alone would add half a second to it.
    // What the timers still add (on a virtual machine, about as much again)
    // is trimmed off.
    thread_local const bool precise = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)precise;
    static SleepTrim trim;
    trim.Pause(std::chrono::milliseconds(milliseconds),
               [](std::chrono::nanoseconds length) { std::this_thread::sleep_for(length); });
}
#endif

}  // namespace platform
