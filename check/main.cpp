// mfd-check: a mailbox of the host product watched without a window, for
// monitoring systems (check) and scripts (list), on the window's own
// listing. Placed in the host product's folder beside mfdkestra, it reads
// the same settings and files there and writes nothing.
//
// Exit codes: check 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; list 0 listed,
// 3 not. A wrong command line is 3 for both.
#include <chrono>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "check/CheckArguments.h"
#include "check/CheckStatus.h"
#include "check/ListOutput.h"
#include "check/MailboxReading.h"
#include "check/RunLimit.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Socket.h"

namespace {

constexpr int kUnknownExit = static_cast<int>(PluginState::kUnknown);
constexpr platform::ConsoleStream Out = platform::ConsoleStream::kOut;
constexpr platform::ConsoleStream Err = platform::ConsoleStream::kErr;

// The run's limit beyond the reply time-out: enough for the close and the
// output after a wait that used the whole time-out.
std::chrono::seconds Margin(int timeoutSeconds) {
    return std::chrono::seconds(timeoutSeconds < 20 ? 2 : timeoutSeconds / 10);
}

int Run(const CheckOptions& options) {
    const bool check = options.command == CheckCommand::kCheck;
    auto failed = [&](const std::string& explanationCp932) {
        const std::string line = UnknownLine(options.label, explanationCp932) + "\n";
        platform::WriteConsole(check ? Out : Err, line);
        return kUnknownExit;
    };
    const CheckSettings settings = LoadCheckSettings(platform::ProgramFolder(), options.slot);
    if (!settings.usable) return failed(settings.why);

    int timeout = settings.timeoutSeconds;
    if (options.timeoutSeconds > 0 && options.timeoutSeconds < timeout)
        timeout = options.timeoutSeconds;
    platform::SetReplyTimeout(std::chrono::seconds(timeout));
    const std::chrono::seconds runLimit = std::chrono::seconds(timeout) + Margin(timeout);
    const std::string overdue = UnknownLine(
        options.label, platform::Cp932("制限時間 ") + std::to_string(runLimit.count()) +
                           platform::Cp932(" 秒 (応答の待ち時間 ") + std::to_string(timeout) +
                           platform::Cp932(" 秒と余裕) のうちに終わらなかったため、QUIT "
                                           "を送らずに切断しました。"));
    RunLimit limit(runLimit, overdue, check ? Out : Err, kUnknownExit);

    const MailboxListing listing = ListMailbox(settings, options.slot);
    if (!listing.Listed()) {
        const std::string line = UnknownLine(options.label, ListingProblemText(listing)) + "\n";
        limit.Finish(check ? line : std::string(), check ? std::string() : line);
        return kUnknownExit;
    }
    if (!check) {
        limit.Finish(FormatRows(listing.rows, options.format), {});
        return 0;
    }
    const MailboxCounts counts =
        CountMailbox(listing.rows, listing.result.facts.statReply, std::time(nullptr));
    const PluginState state = EvaluateCounts(counts, options.thresholds);
    limit.Finish(StatusLine(options.label, state, counts, options.thresholds) + "\n", {});
    return static_cast<int>(state);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    CheckOptions options;
    std::string why;
    if (!ParseArguments(args, options, why)) {
        platform::WriteConsole(Out, "MFD UNKNOWN - " + why + "\n");
        platform::WriteConsole(Err, UsageText());
        return kUnknownExit;
    }
    switch (options.command) {
        case CheckCommand::kHelp:
            platform::WriteConsole(Out, UsageText());
            return 0;
        case CheckCommand::kVersion:
            platform::WriteConsole(Out, "mfd-check 2.2\n");
            return 0;
        case CheckCommand::kCheck:
        case CheckCommand::kList:
            break;
    }
    // Whatever goes wrong, a monitoring system gets a state it understands.
    try {
        return Run(options);
    } catch (const std::exception& error) {
        platform::WriteConsole(Out, "MFD UNKNOWN - " + options.label + ": " + error.what() + "\n");
    } catch (...) {
        platform::WriteConsole(Out, "MFD UNKNOWN - " + options.label + "\n");
    }
    return kUnknownExit;
}
