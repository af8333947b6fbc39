// The command line of mfd-check:
//
//   mfd-check check ACCOUNT [-w RANGE] [-c RANGE] [--age-warning RANGE]
//                           [--age-critical RANGE] [-t SECONDS]
//   mfd-check list ACCOUNT [--format tsv|csv|json] [-t SECONDS]
//   mfd-check --help | --version
//
// ACCOUNT is the host product's account 1..10 ("a" also names the tenth, as
// the connect menu numbers it) or its local mailbox L1..L10. Long options
// also take their value after "=".
//
// Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "check/CheckStatus.h"
#include "check/ListOutput.h"

enum class CheckCommand { kCheck, kList, kHelp, kVersion };

struct CheckOptions {
    CheckCommand command = CheckCommand::kHelp;
    int slot = 0;       // the connect slot: 0..9 accounts, 10..19 local mailboxes
    std::string label;  // "account 1", "mailbox 1"
    CheckThresholds thresholds;
    ListFormat format = ListFormat::kTsv;
    int timeoutSeconds = 0;  // 0: the account's own (TIME_OUT)
};

// False when the command line is not one of the forms above; `why` then
// says what is wrong, in English.
bool ParseArguments(const std::vector<std::string>& args, CheckOptions& options, std::string& why);

// The text of --help.
std::string UsageText();
