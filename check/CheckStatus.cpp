/*
 * Turns a listed mailbox into the check's result. CountMailbox tallies the rows and reads the STAT
 * reply. EvaluateCounts maps those counts through the thresholds to a state, and StatusLine writes
 * the single line with performance data. FailureLine is the line for a run that counted nothing;
 * OneLine flattens its CP932 explanation into one UTF-8 line. The class of a row comes only from
 * its known column.
 */
#include "check/CheckStatus.h"

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace {

bool IsMarked(const MessageRow& row) {
    // Marked means known ends in "!", as in "yes !" or "no !".
    return !row.known.empty() && row.known.back() == '!';
}

bool IsUnknown(const MessageRow& row) {
    // "no !" starts with "no" but is marked, so it counts as marked and never as unknown.
    return row.known.rfind("no", 0) == 0 && !IsMarked(row);
}

// "unknown=0;5;20": the value with its unit, then the warning and critical
// ranges when there are any (empty fields before a given one stay).
std::string Perf(const char* label, const std::string& value,
                 const std::optional<PluginRange>& warning,
                 const std::optional<PluginRange>& critical) {
    std::string text = std::string(label) + "=" + value;
    // An empty warning field is kept only when a critical range follows. With critical 20 and no
    // warning the result is "unknown=3;;20"; with neither it is "unknown=3".
    if (warning || critical) text += ";" + (warning ? warning->Text() : std::string());
    if (critical) text += ";" + critical->Text();
    return text;
}

}  // namespace

const char* StateName(PluginState state) {
    switch (state) {
        case PluginState::kOk:
            return "OK";
        case PluginState::kWarning:
            return "WARNING";
        case PluginState::kCritical:
            return "CRITICAL";
        case PluginState::kUnknown:
            break;
    }
    return "UNKNOWN";
}

MailboxCounts CountMailbox(const std::vector<MessageRow>& rows, const std::string& statReply,
                           std::time_t now) {
    MailboxCounts counts;
    counts.messages = static_cast<int>(rows.size());
    for (const MessageRow& row : rows) {
        if (IsMarked(row)) ++counts.marked;
        if (!IsUnknown(row)) continue;
        ++counts.unknown;
        std::time_t dated = 0;
        // A date that cannot be parsed as local time counts the row as undated, and it then adds
        // nothing to the age.
        if (!platform::ParseLocalDateTimeText(row.date, dated)) {
            ++counts.undatedUnknown;
            continue;
        }
        // The maximum starts at 0, so a message dated after `now` has a negative difference and
        // leaves the age at 0.
        counts.oldestUnknownSeconds =
            std::max<long long>(counts.oldestUnknownSeconds, static_cast<long long>(now - dated));
    }
    long long count = -1;
    long long bytes = -1;
    // Bytes are set only when both numbers parse and bytes is not negative. "+OK 25 1234567" gives
    // 1234567, while an "-ERR" reply leaves it empty.
    if (std::sscanf(statReply.c_str(), "+OK %lld %lld", &count, &bytes) == 2 && bytes >= 0)
        counts.bytes = bytes;
    return counts;
}

PluginState EvaluateCounts(const MailboxCounts& counts, const CheckThresholds& t) {
    const double unknown = counts.unknown;
    const double age = static_cast<double>(counts.oldestUnknownSeconds);
    auto alerts = [](const std::optional<PluginRange>& range, double value) {
        return range && range->Alerts(value);
    };
    // Critical ranges are tried first, so when both a warning and a critical range alert, the
    // state is CRITICAL.
    if (alerts(t.unknownCritical, unknown) || alerts(t.ageCritical, age))
        return PluginState::kCritical;
    if (alerts(t.unknownWarning, unknown) || alerts(t.ageWarning, age))
        return PluginState::kWarning;
    return PluginState::kOk;
}

std::string StatusLine(const std::string& label, PluginState state, const MailboxCounts& counts,
                       const CheckThresholds& t) {
    std::string text = "MFD " + std::string(StateName(state)) + " - " + label + ": " +
                       std::to_string(counts.messages) + " messages, " +
                       std::to_string(counts.unknown) + " unknown";
    // The age is shown only when at least one unknown row had a date. With 3 unknown rows that are
    // all undated, there is no "(oldest ...)".
    if (counts.unknown > 0 && counts.undatedUnknown < counts.unknown)
        text += " (oldest " + DurationText(counts.oldestUnknownSeconds) + ")";
    if (counts.undatedUnknown > 0)
        text += ", " + std::to_string(counts.undatedUnknown) + " of them undated";
    if (counts.marked > 0) text += ", " + std::to_string(counts.marked) + " error-marked";
    text += " | messages=" + std::to_string(counts.messages) + " " +
            Perf("unknown", std::to_string(counts.unknown), t.unknownWarning, t.unknownCritical) +
            " marked=" + std::to_string(counts.marked) + " " +
            Perf("oldest_unknown", std::to_string(counts.oldestUnknownSeconds) + "s", t.ageWarning,
                 t.ageCritical);
    // The size field appears only when the STAT reply gave one.
    if (counts.bytes) text += " size=" + std::to_string(*counts.bytes) + "B";
    return text;
}

std::string OneLine(const std::string& cp932) {
    const std::string utf8 = platform::Cp932ToUtf8(cp932);
    std::string line;
    // Marks a pending run of blanks. It becomes one space only when a later visible character
    // arrives and the line is not empty, so leading and trailing blanks vanish.
    bool blank = false;
    for (char c : utf8) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !line.empty()) line += ' ';
        blank = false;
        // A "|" would start the performance data.
        line += c == '|' ? '/' : c;
    }
    return line;
}

std::string FailureLine(const std::string& label, PluginState state,
                        const std::string& explanationCp932) {
    return "MFD " + std::string(StateName(state)) + " - " + label + ": " +
           OneLine(explanationCp932);
}
