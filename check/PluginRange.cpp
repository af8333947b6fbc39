/*
 * Parses Monitoring Plugins threshold ranges into PluginRange, tests values against them and
 * writes them back for performance data. ParsePluginRange splits the text at the first colon and
 * hands each end to ParseEnd, which also turns duration units into seconds. Text writes the ends
 * through PerfNumber, so the output is always plain decimals. DurationText is a separate formatter
 * for showing seconds to people.
 */
#include "check/PluginRange.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// One end of a range: a decimal number, for durations with a unit after it.
bool ParseEnd(std::string_view text, RangeUnit unit, double& value, std::string& why) {
    double scale = 1;
    // A trailing unit letter sets the scale and is removed. Any other last character leaves the
    // text whole, and the digit scan below then rejects it. For example, "2h" gives 2 × 3600 =
    // 7200.
    if (unit == RangeUnit::kDuration && !text.empty()) {
        switch (text.back()) {
            case 's':
                scale = 1;
                break;
            case 'm':
                scale = 60;
                break;
            case 'h':
                scale = 3600;
                break;
            case 'd':
                scale = 86400;
                break;
            case 'w':
                scale = 7 * 86400;
                break;
            default:
                scale = 0;
                break;
        }
        if (scale != 0)
            text.remove_suffix(1);
        else
            scale = 1;
    }
    // strtod would also take "inf", "0x10" and leading blanks: only plain
    // decimals are ranges.
    bool digits = false;
    // A sign is allowed only as the first character. Several dots pass this scan, but strtod stops
    // at the second one, so the end-of-text check below rejects "1.2.3".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (!(c == '.' || ((c == '-' || c == '+') && i == 0))) {
            why = "not a number: " + std::string(text);
            return false;
        }
    }
    if (!digits) {
        why = "not a number: " + std::string(text);
        return false;
    }
    const std::string copy(text);
    char* stop = nullptr;
    value = std::strtod(copy.c_str(), &stop) * scale;
    // Also refuses a finite number that overflows once scaled, such as a huge count of weeks.
    if (stop != copy.c_str() + copy.size() || !std::isfinite(value)) {
        why = "not a number: " + copy;
        return false;
    }
    return true;
}

}  // namespace

bool PluginRange::Alerts(double value) const {
    // For the range "10" (0:10), the value 11 lies outside, so it alerts; with "@10" the same
    // value does not alert.
    const bool inside = (startUnbounded || value >= start) && (endUnbounded || value <= end);
    return alertInside ? inside : !inside;
}

std::string PluginRange::Text() const {
    std::string text = alertInside ? "@" : "";
    // A start of 0 with a bounded end is left out, so "0:10" comes back as "10". With no end, "0:"
    // is still written, because an empty text would be no range.
    if (startUnbounded)
        text += "~:";
    else if (start != 0 || endUnbounded)
        text += PerfNumber(start) + ":";
    if (!endUnbounded) text += PerfNumber(end);
    return text;
}

bool ParsePluginRange(std::string_view text, RangeUnit unit, PluginRange& range, std::string& why) {
    range = PluginRange{};
    why.clear();
    if (!text.empty() && text.front() == '@') {
        range.alertInside = true;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        why = "empty range";
        return false;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        // "10" is "0:10".
        if (!ParseEnd(text, unit, range.end, why)) return false;
    } else {
        const std::string_view start = text.substr(0, colon);
        const std::string_view end = text.substr(colon + 1);
        // Rejects ":" and "~:", which bound nothing.
        if ((start.empty() || start == "~") && end.empty()) {
            why = "a range without a bound: " + std::string(text);
            return false;
        }
        if (start == "~")
            range.startUnbounded = true;
        else if (!start.empty() && !ParseEnd(start, unit, range.start, why))
            return false;
        if (end.empty())
            range.endUnbounded = true;
        else if (!ParseEnd(end, unit, range.end, why))
            return false;
    }
    // "20:10" fails here; "10:10" is allowed and covers one value.
    if (!range.startUnbounded && !range.endUnbounded && range.start > range.end) {
        why = "the start of the range lies above its end: " + std::string(text);
        return false;
    }
    return true;
}

std::string PerfNumber(double value) {
    char text[64];
    // Whole numbers below 9e15 fit in a long long and print without a fraction. Other values get
    // six decimals with the trailing zeros trimmed, so 0.5 becomes "0.500000" and then "0.5".
    if (std::fabs(value) < 9e15 && value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        return text;
    }
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string shown = text;
    while (!shown.empty() && shown.back() == '0') shown.pop_back();
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    return shown;
}

std::string DurationText(long long seconds) {
    // Negative counts show as "0s". For 3725, 3725 / 3600 = 1 hour and 125 / 60 = 2 minutes,
    // giving "1h 02m"; the remaining seconds are dropped.
    if (seconds < 0) seconds = 0;
    char text[64];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%llds", seconds);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lldm %02llds", seconds / 60, seconds % 60);
    else if (seconds < 86400)
        std::snprintf(text, sizeof text, "%lldh %02lldm", seconds / 3600, seconds % 3600 / 60);
    else
        std::snprintf(text, sizeof text, "%lldd %02lldh", seconds / 86400, seconds % 86400 / 3600);
    return text;
}
