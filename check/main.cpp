// mfd-check: a mailbox of the host product watched without a window, for
// monitoring systems (check) and scripts (list), on the window's own
// listing. Placed in the host product's folder beside mfdkestra, it reads
// the same settings and files there and writes nothing.
//
// States follow the Monitoring Plugins guidelines: a server that could not
// be checked (refused, not found, no answer in time, login refused, TLS
// failed or not trusted) is the service's state, CRITICAL unless
// --cannot-check says otherwise; UNKNOWN is kept for problems on this side
// (the command line, the folder and its files, an account not set up).
// Exit codes: check 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; list 0 listed,
// 3 not. A wrong command line is 3 for both.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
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
#include "platform/Mutex.h"
#include "platform/Socket.h"
#include "pop3/ProtocolLog.h"
#include "session/HostFiles.h"
#include "session/Listing.h"

namespace {

constexpr int kUnknownExit = static_cast<int>(PluginState::kUnknown);
constexpr platform::ConsoleStream Out = platform::ConsoleStream::kOut;
constexpr platform::ConsoleStream Err = platform::ConsoleStream::kErr;

// The status line goes out this long before the deadline: enough to write
// it and end the process, whatever the machine is doing.
constexpr std::chrono::milliseconds kAnswerAhead{150};
// A single wait on the server ends this long before the deadline at the
// latest, so that a server falling silent is told as what it is (the
// stage it stopped in) and not only as the deadline passing.
constexpr std::chrono::milliseconds kReplyAhead{1000};
constexpr std::chrono::milliseconds kShortestReplyTimeout{500};

// -v: the session's protocol log on stderr, as it grows. The listing's
// thread writes it between rows, the deadline's watcher once more before
// its line; the lock keeps every entry whole and in order.
class VerboseLog {
  public:
    explicit VerboseLog(bool on) : log_(on ? std::make_shared<pop3::ProtocolLog>() : nullptr) {}
    const std::shared_ptr<pop3::ProtocolLog>& Log() const { return log_; }
    void Flush() EXCLUDES(mutex_) {
        if (!log_) return;
        platform::MutexLock lock(mutex_);
        std::string text;
        for (const pop3::LogEntry& entry : log_->EntriesAfter(printed_)) {
            text += platform::Cp932ToUtf8(pop3::ProtocolLog::FormatEntry(entry)) + "\n";
            printed_ = entry.sequence;
        }
        if (!text.empty()) platform::WriteConsole(Err, text);
    }

  private:
    const std::shared_ptr<pop3::ProtocolLog> log_;
    platform::Mutex mutex_;
    std::uint64_t printed_ GUARDED_BY(mutex_) = 0;
};

// The state of a listing that did not come to its end.
PluginState StateOfFailure(const ListingResult& result, PluginState cannotCheck) {
    // No server or port set up is this side's, not the server's.
    if (result.end == ListingEnd::kConnectFailed && result.openFailure == OpenFailure::kConnect &&
        result.secured.connect == platform::ConnectFailure::kNoHost)
        return PluginState::kUnknown;
    return cannotCheck;
}

// Where the run stood when its time was up (CP932).
std::string StageText(const ListingProgress& progress) {
    if (progress.quitSent.load())
        return platform::Cp932("一覧は受信済み、QUIT の応答を待っている途中");
    if (!progress.counted.load())
        return platform::Cp932("接続、ログイン、一覧の表の受信のいずれかの途中");
    const int count = progress.count.load();
    return platform::Cp932("一覧の ") + std::to_string(progress.number.load()) + "/" +
           std::to_string(count) + platform::Cp932(" 件目");
}

int Run(const CheckOptions& options, std::chrono::steady_clock::time_point started) {
    const bool check = options.command == CheckCommand::kCheck;
    const platform::ConsoleStream lineStream = check ? Out : Err;
    const auto deadline = started + std::chrono::seconds(options.deadlineSeconds);
    // From the start: a folder on a share that hangs is bounded too.
    ListingProgress progress;
    std::atomic<bool> settingsRead{false};
    VerboseLog verbose(options.verbose);
    const PluginState late = check ? options.cannotCheck : PluginState::kUnknown;
    RunLimit limit(
        deadline - kAnswerAhead,
        [&] {
            const std::string stage = settingsRead.load()
                                          ? StageText(progress)
                                          : platform::Cp932("設定ファイルを読んでいる途中");
            // QUIT may already be on its way: the line says what was done.
            const std::string ending =
                progress.quitSent.load() ? platform::Cp932(")。QUIT の応答を待たずに終了しました。")
                                         : platform::Cp932(")。QUIT を送らずに切断しました。");
            return FailureLine(
                options.label, late,
                platform::Cp932("制限時間 ") + std::to_string(options.deadlineSeconds) +
                    platform::Cp932(" 秒のうちに終わりませんでした (") + stage + ending);
        },
        lineStream, static_cast<int>(late), [&] { verbose.Flush(); });
    // A run that could not count: for list every failure is UNKNOWN.
    auto say = [&](PluginState state, const std::string& explanationCp932) {
        const PluginState shown = check ? state : PluginState::kUnknown;
        const std::string line = FailureLine(options.label, shown, explanationCp932) + "\n";
        limit.Finish(check ? line : std::string(), check ? std::string() : line);
        return static_cast<int>(shown);
    };

    const CheckSettings settings = LoadCheckSettings(platform::ProgramFolder(), options.slot);
    if (!settings.usable) return say(PluginState::kUnknown, settings.why);
    // A log that cannot be read would count every message as unknown, an
    // error mark file the marked one; neither is the server's doing.
    FileReport knownLog;
    FileReport errorMark;
    ReadKnownLog(FileNumberOfSlot(options.slot), &knownLog);
    ReadErrorMarkFile(FileNumberOfSlot(options.slot), &errorMark);
    for (const FileReport* file : {&knownLog, &errorMark}) {
        if (file->Unknown())
            return say(PluginState::kUnknown,
                       FileProblemText(*file) +
                           platform::Cp932(
                               " ホスト製品が既知のメールを数えられないため、確認していません。"));
    }
    settingsRead.store(true);

    // Each wait on the server: TIME_OUT, and never past the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - kReplyAhead - std::chrono::steady_clock::now());
    platform::SetReplyTimeout(std::clamp(
        left, kShortestReplyTimeout,
        std::chrono::milliseconds(std::chrono::seconds(std::max(settings.timeoutSeconds, 1)))));

    ListingWatch watch;
    watch.progress = &progress;
    watch.protocolLog = verbose.Log();
    if (options.verbose) watch.onRow = [&] { verbose.Flush(); };
    const MailboxListing listing = ListMailbox(settings, options.slot, watch);
    if (!listing.Listed())
        return say(StateOfFailure(listing.result, options.cannotCheck),
                   ListingProblemText(listing));
    // Unreadable since it was looked at above.
    if (listing.result.knownLog.Unknown())
        return say(PluginState::kUnknown, FileProblemText(listing.result.knownLog));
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
    // The deadline counts from here: a monitoring system times the process.
    const auto started = std::chrono::steady_clock::now();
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
        return Run(options, started);
    } catch (const std::exception& error) {
        platform::WriteConsole(Out, "MFD UNKNOWN - " + options.label + ": " + error.what() + "\n");
    } catch (...) {
        platform::WriteConsole(Out, "MFD UNKNOWN - " + options.label + "\n");
    }
    return kUnknownExit;
}
