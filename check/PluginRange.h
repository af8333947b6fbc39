// Threshold ranges as the Monitoring Plugins development guidelines write
// them, and the values a check reports with them:
//
//   10      alert when the value is below 0 or above 10
//   10:     alert when below 10
//   ~:10    alert when above 10 (no lower bound)
//   10:20   alert when outside 10..20 (both ends inside)
//   @10:20  alert when inside 10..20
//
// A range of durations may give its ends with a unit: s, m, h, d or w
// ("1h" is 3600 seconds); a bare number is seconds.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

enum class RangeUnit {
    kCount,     // plain numbers
    kDuration,  // numbers of seconds, ends with an optional unit
};

struct PluginRange {
    double start = 0;
    double end = 0;
    bool startUnbounded = false;  // "~"
    bool endUnbounded = false;    // nothing after ":"
    bool alertInside = false;     // "@"

    // Whether `value` raises this range's alert.
    bool Alerts(double value) const;
    // The range as performance data carries it: the guidelines' syntax with
    // durations in seconds ("@3600:7200").
    std::string Text() const;
};

// Parses `text`. False when it is no range (an empty text, a unit on a
// count, a start above the end); `why` then says what is wrong, in English.
bool ParsePluginRange(std::string_view text, RangeUnit unit, PluginRange& range, std::string& why);

// A number as performance data writes it: no exponent, no trailing zeros
// ("3600", "0.5").
std::string PerfNumber(double value);

// A number of seconds for people: "45s", "1h 05m", "3d 02h".
std::string DurationText(long long seconds);
