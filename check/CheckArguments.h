// The command line of mfd-check:
//
//   mfd-check check ACCOUNT [-w RANGE] [-c RANGE] [--age-warning RANGE]
//                           [--age-critical RANGE] [-t SECONDS]
//                           [--cannot-check STATE] [-v]
//   mfd-check list ACCOUNT [--format tsv|csv|json] [-t SECONDS] [-v]
//   mfd-check --help | --version
//
// ACCOUNT is the host product's account 1..10 ("a" also names the tenth, as
// the connect menu numbers it) or its local mailbox L1..L10. Long options
// also take their value after "=", short ones right after the letter
// ("-w5").
//
// Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "check/CheckStatus.h"
#include "check/ListOutput.h"

enum class CheckCommand { kCheck, kList, kHelp, kVersion };

// The whole run's deadline when -t gives none: below the 60 s after which
// Nagios and Icinga end a check themselves, so that the check's own answer
// is the one they show.
inline constexpr int kDefaultDeadlineSeconds = 50;

struct CheckOptions {
    CheckCommand command = CheckCommand::kHelp;
    int slot = 0;       // the connect slot (settings/AccountTable.h)
    std::string label;  // "account 1", "mailbox 1"
    CheckThresholds thresholds;
    ListFormat format = ListFormat::kTsv;
    // -t: the whole run, from the start to the status line, in seconds.
    int deadlineSeconds = kDefaultDeadlineSeconds;
    // --cannot-check: the state when the server could not be checked (not
    // reached, not found, no answer in time, login refused, TLS failed or
    // not trusted). Problems on this side (the command line, the folder,
    // its files, an account not set up) are UNKNOWN whatever this says.
    PluginState cannotCheck = PluginState::kCritical;
    // -v: the session's protocol log on stderr, passwords masked.
    bool verbose = false;
};

// False when the command line is not one of the forms above; `why` then
// says what is wrong, in English.
bool ParseArguments(const std::vector<std::string>& args, CheckOptions& options, std::string& why);

// The text of --help.
std::string UsageText();
