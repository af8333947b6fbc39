// What the monitoring check makes of a listed mailbox: the counts it
// watches, the state its thresholds give, and the one status line with
// performance data that monitoring systems read (the Monitoring Plugins
// development guidelines: "LABEL STATE - text | 'label'=value[unit];warn;crit").
//
// "Unknown" is what the host product has not fetched: a row the listing
// built from the message's header because the host product's log does not
// know it ("no"). The message the host product's error mark names ("!") is
// counted on its own, whatever its row says, and never as unknown.
//
// Pure; any thread. Texts out are UTF-8.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "check/PluginRange.h"
#include "session/MessageRow.h"

// The exit codes of the guidelines.
enum class PluginState { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
const char* StateName(PluginState state);

struct MailboxCounts {
    int messages = 0;  // on the server
    int unknown = 0;   // not in the host product's log
    int marked = 0;    // named by the host product's error mark
    // Seconds since the date of the oldest unknown message; 0 when there is
    // none. Rows without a date (no Date header) cannot tell, and do not.
    long long oldestUnknownSeconds = 0;
    int undatedUnknown = 0;  // unknown rows without a date
    // The mailbox's size in bytes from the server's STAT reply; none when it
    // gave none.
    std::optional<long long> bytes;
};

// Counts `rows` (all of the mailbox) at `now`; `statReply` is the server's
// "+OK count bytes". A message dated after `now` is 0 seconds old.
MailboxCounts CountMailbox(const std::vector<MessageRow>& rows, const std::string& statReply,
                           std::time_t now);

struct CheckThresholds {
    std::optional<PluginRange> unknownWarning;
    std::optional<PluginRange> unknownCritical;
    std::optional<PluginRange> ageWarning;
    std::optional<PluginRange> ageCritical;
};

// CRITICAL when a critical range alerts, else WARNING when a warning range
// does, else OK.
PluginState EvaluateCounts(const MailboxCounts& counts, const CheckThresholds& thresholds);

// "MFD OK - account 1: 25 messages, 0 unknown | messages=25 unknown=0;5;20
// marked=0 oldest_unknown=0s;3600;86400 size=1234567B".
std::string StatusLine(const std::string& label, PluginState state, const MailboxCounts& counts,
                       const CheckThresholds& thresholds);

// A run that could not count: "MFD CRITICAL - account 1: " and
// `explanation` (CP932) on one line, its line breaks become blanks; no
// performance data, since nothing was measured.
std::string FailureLine(const std::string& label, PluginState state,
                        const std::string& explanationCp932);

// A CP932 text of several lines as one UTF-8 line for the status line: runs
// of blanks and line breaks become one blank, and a "|" (which would start
// the performance data) becomes "/".
std::string OneLine(const std::string& cp932);
