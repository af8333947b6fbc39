/*
 * Parses mfd-check's command line into CheckOptions. The first word picks the command, and help
 * and version end parsing at once. The second word must be an ACCOUNT, and each later word is an
 * option read in one loop. An option's value comes attached ("--warning=5", "-w5") or from the
 * next word, through the take lambda. Ranges go through ParsePluginRange. Threshold and
 * --cannot-check options exist only under check and --format only under list; elsewhere they end
 * as "unknown option". The first error stops parsing and leaves its English message in `why`.
 */
#include "check/CheckArguments.h"

#include "platform/Text.h"
#include "settings/AccountTable.h"

namespace {

// A state by name (either case) or by its exit code.
bool ParseState(std::string text, PluginState& state) {
    // Uppercases ASCII letters only, so "warning" and "Warning" both match StateName's "WARNING".
    // Digits pass unchanged and are compared with the exit code, so "2" gives kCritical.
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (PluginState s :
         {PluginState::kOk, PluginState::kWarning, PluginState::kCritical, PluginState::kUnknown}) {
        // The exit code is compared as text, so "02" or " 2" match no state.
        if (text == StateName(s) || text == std::to_string(static_cast<int>(s))) {
            state = s;
            return true;
        }
    }
    return false;
}

// The options that take a value, short and long.
bool TakesValue(const std::string& name) {
    // ParseArguments asks this with the first two characters of a word, to split "-w5" into -w and
    // 5. "-v" is not listed, so "-vx" is not split and ends as an unknown option.
    for (const char* option : {"-w", "--warning", "-c", "--critical", "--age-warning",
                               "--age-critical", "--format", "-t", "--timeout", "--cannot-check"})
        if (name == option) return true;
    return false;
}

// ACCOUNT: "1".."10" or "a", "L1".."L10" (either case).
bool ParseAccount(const std::string& text, int& slot, std::string& label) {
    // Works on a copy so that the L prefix can be removed before the number is read.
    std::string number = text;
    bool mailbox = false;
    if (!number.empty() && (number[0] == 'L' || number[0] == 'l')) {
        mailbox = true;
        number.erase(0, 1);
    }
    long long value = 0;
    // "a" is taken as 10 before decimal parsing, so "La" names mailbox 10.
    if (number == "a" || number == "A")
        value = 10;
    else if (!platform::ParseDecimal(number, value) || number.find_first_of("+- ") == 0)
        return false;
    if (value < 1 || value > kHostAccountCount) return false;
    // Turns the 1-based number into a 0-based account. For example, "L3" gives value 3 and account
    // 2, so the slot is MailboxSlotOf(2) and the label is "mailbox 3".
    const int account = static_cast<int>(value) - 1;
    slot = mailbox ? MailboxSlotOf(account) : AccountSlotOf(account);
    label = (mailbox ? "mailbox " : "account ") + std::to_string(value);
    return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, CheckOptions& options, std::string& why) {
    // Resets both outputs so that nothing from an earlier call carries over, even on failure.
    options = CheckOptions{};
    why.clear();
    if (args.empty()) {
        why = "no command given";
        return false;
    }
    // Help and version are recognised only as the first word, and any words after them are
    // ignored.
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        options.command = CheckCommand::kHelp;
        return true;
    }
    if (args[0] == "-V" || args[0] == "--version") {
        options.command = CheckCommand::kVersion;
        return true;
    }
    if (args[0] == "check")
        options.command = CheckCommand::kCheck;
    else if (args[0] == "list")
        options.command = CheckCommand::kList;
    else {
        why = "unknown command: " + args[0];
        return false;
    }
    // Both check and list need ACCOUNT, always as the second word.
    if (args.size() < 2 || !ParseAccount(args[1], options.slot, options.label)) {
        why = args.size() < 2 ? "no ACCOUNT given" : "not an account (1..10, L1..L10): " + args[1];
        return false;
    }
    const bool check = options.command == CheckCommand::kCheck;
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const std::size_t equals = name.find('=');
        // Only words starting with "--" split at "=". A short word like "-w5" goes to the next
        // branch instead.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        } else if (name.size() > 2 && name[0] == '-' && name[1] != '-' &&
                   TakesValue(name.substr(0, 2))) {
            // "-w5", "-t10": the value right after the letter.
            value = name.substr(2);
            name.resize(2);
            hasValue = true;
        }
        // Returns true at once when the value came attached. Otherwise it consumes the next word
        // and advances i, so the loop does not read that word again as an option.
        auto take = [&]() {
            if (hasValue) return true;
            // The next word is the value even when it begins with "-": a
            // range may ("-w -1:").
            if (i + 1 >= args.size()) {
                why = "no value after " + name;
                return false;
            }
            value = args[++i];
            return true;
        };
        // Parses into a local and assigns only on success. A repeated option overwrites the
        // earlier range. The error names the option as typed without its "=value", e.g.
        // "--warning: ...".
        auto range = [&](std::optional<PluginRange>& into, RangeUnit unit) {
            if (!take()) return false;
            PluginRange parsed;
            std::string error;
            if (!ParsePluginRange(value, unit, parsed, error)) {
                why = name + ": " + error;
                return false;
            }
            into = parsed;
            return true;
        };
        CheckThresholds& t = options.thresholds;
        bool ok = true;
        // Each threshold option is tried only under check. Under list, "-w" matches nothing here
        // and falls through to "unknown option: -w".
        if (check && (name == "-w" || name == "--warning"))
            ok = range(t.unknownWarning, RangeUnit::kCount);
        else if (check && (name == "-c" || name == "--critical"))
            ok = range(t.unknownCritical, RangeUnit::kCount);
        else if (check && name == "--age-warning")
            ok = range(t.ageWarning, RangeUnit::kDuration);
        else if (check && name == "--age-critical")
            ok = range(t.ageCritical, RangeUnit::kDuration);
        else if (!check && name == "--format") {
            ok = take();
            if (ok && !ParseListFormat(value, options.format)) {
                why = "--format: not tsv, csv or json: " + value;
                ok = false;
            }
        } else if (name == "-t" || name == "--timeout") {
            ok = take();
            long long seconds = 0;
            if (ok && (!platform::ParseDecimal(value, seconds) || seconds < 1 || seconds > 86400)) {
                why = name + ": not a number of seconds (1..86400): " + value;
                ok = false;
            }
            options.deadlineSeconds = static_cast<int>(seconds);
        } else if (check && name == "--cannot-check") {
            ok = take();
            if (ok && !ParseState(value, options.cannotCheck)) {
                why = name + ": not ok, warning, critical or unknown: " + value;
                ok = false;
            }
        } else if (name == "-v" || name == "--verbose") {
            // -v takes no value, so "--verbose=x" fails with the same message as a missing value.
            if (hasValue) {
                why = "no value after " + name;
                ok = false;
            }
            options.verbose = true;
        } else {
            // Reports the word as given, including any "=value" part.
            why = "unknown option: " + args[i];
            ok = false;
        }
        // The first failing option ends parsing, with `why` already set.
        if (!ok) return false;
    }
    return true;
}

std::string UsageText() {
    // The default deadline is written in from kDefaultDeadlineSeconds, so the help text follows
    // the value that options actually start with.
    return "mfd-check: watches a mailbox of the host product without a window.\n"
           "\n"
           "  mfd-check check ACCOUNT [-w RANGE] [-c RANGE] [--age-warning RANGE]\n"
           "                          [--age-critical RANGE] [-t SECONDS]\n"
           "                          [--cannot-check STATE] [-v]\n"
           "  mfd-check list ACCOUNT [--format tsv|csv|json] [-t SECONDS] [-v]\n"
           "\n"
           "ACCOUNT      the host product's account 1..10 (a = 10), or L1..L10 for the\n"
           "             local mailbox of that account\n"
           "-w, -c       warning and critical ranges for the count of messages the host\n"
           "             product's log does not know (\"5\": more than 5 alerts)\n"
           "--age-warning, --age-critical\n"
           "             ranges for the age of the oldest of them, in seconds or with a\n"
           "             unit: 90s, 30m, 2h, 1d, 1w\n"
           "-t SECONDS   the deadline of the whole run, from the start to the status\n"
           "             line, which is printed before it passes (default " +
           std::to_string(kDefaultDeadlineSeconds) +
           ", below the\n"
           "             60 s of Nagios and Icinga); every single wait on the server is\n"
           "             also bounded by TIME_OUT of mfdmain.ini\n"
           "--cannot-check STATE\n"
           "             the state when the server cannot be checked: refused, not\n"
           "             found, no answer in time, login refused, TLS failed or not\n"
           "             trusted (ok, warning, critical or unknown; default critical)\n"
           "-v           the session's commands and replies on stderr (passwords masked)\n"
           "--format     tsv (default), csv or json\n"
           "Short options take their value after a blank or right after the letter\n"
           "(-w 5, -w5), long ones after a blank or \"=\" (--warning=5).\n"
           "\n"
           "Ranges follow the Monitoring Plugins guidelines: N, N:, ~:N, N:M, @N:M.\n"
           "Exit codes: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. The server not\n"
           "checked is CRITICAL (see --cannot-check); UNKNOWN is a problem on this side:\n"
           "the command line, the program folder, mfdmain.ini, kestra.ini or the host\n"
           "product's log that cannot be read, an account that is not set up.\n"
           "The mailbox is only read: no DELE, no RETR, no TOP of a known message.\n";
}
