#include "check/CheckArguments.h"

#include "platform/Text.h"

namespace {

// ACCOUNT: "1".."10" or "a", "L1".."L10" (either case).
bool ParseAccount(const std::string& text, int& slot, std::string& label) {
    std::string number = text;
    bool mailbox = false;
    if (!number.empty() && (number[0] == 'L' || number[0] == 'l')) {
        mailbox = true;
        number.erase(0, 1);
    }
    long long value = 0;
    if (number == "a" || number == "A")
        value = 10;
    else if (!platform::ParseDecimal(number, value) || number.find_first_of("+- ") == 0)
        return false;
    if (value < 1 || value > 10) return false;
    slot = static_cast<int>(value) - 1 + (mailbox ? 10 : 0);
    label = (mailbox ? "mailbox " : "account ") + std::to_string(value);
    return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, CheckOptions& options, std::string& why) {
    options = CheckOptions{};
    why.clear();
    if (args.empty()) {
        why = "no command given";
        return false;
    }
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
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        }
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
            options.timeoutSeconds = static_cast<int>(seconds);
        } else {
            why = "unknown option: " + args[i];
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

std::string UsageText() {
    return "mfd-check: watches a mailbox of the host product without a window.\n"
           "\n"
           "  mfd-check check ACCOUNT [-w RANGE] [-c RANGE] [--age-warning RANGE]\n"
           "                          [--age-critical RANGE] [-t SECONDS]\n"
           "  mfd-check list ACCOUNT [--format tsv|csv|json] [-t SECONDS]\n"
           "\n"
           "ACCOUNT      the host product's account 1..10 (a = 10), or L1..L10 for the\n"
           "             local mailbox of that account\n"
           "-w, -c       warning and critical ranges for the count of messages the host\n"
           "             product's log does not know (\"5\": more than 5 alerts)\n"
           "--age-warning, --age-critical\n"
           "             ranges for the age of the oldest of them, in seconds or with a\n"
           "             unit: 90s, 30m, 2h, 1d, 1w\n"
           "-t SECONDS   a reply time-out shorter than TIME_OUT of mfdmain.ini; the run\n"
           "             ends within the time-out and a short margin\n"
           "--format     tsv (default), csv or json\n"
           "\n"
           "Ranges follow the Monitoring Plugins guidelines: N, N:, ~:N, N:M, @N:M.\n"
           "Exit codes: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (no connection, login\n"
           "refused, certificate not trusted, time-out, any other failure).\n"
           "The mailbox is only read: no DELE, no RETR, no TOP of a known message.\n";
}
