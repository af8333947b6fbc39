#include "platform/Clock.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace platform {

std::string LocalDateTimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(text).substr(0, 19);
}

std::string NowDateTimeText() {
    return LocalDateTimeText(std::time(nullptr));
}

void SleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
