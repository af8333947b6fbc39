#include "session/ListingRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "pop3/ProtocolLog.h"
#include "pop3/StatusLine.h"
#include "session/Aside.h"
#include "session/HostFiles.h"
#include "workers/Workers.h"

namespace {

std::string ResponseCode(std::string_view reply);

// Ends the listing: the session closed (with QUIT only while in step) and
// forgotten.
ListingResult Ended(ListingEnd end, ListingResult result, MailSession& session) {
    result.end = end;
    if (session) {
        result.facts = FactsOf(*session, result.server);
        if (result.serverReply.empty() &&
            pop3::StatusOf(session->LastReply()) == pop3::Status::kErr)
            result.serverReply = session->LastReply();
        if (!session->InStep()) {
            result.whyOutOfStep = session->WhyOutOfStep();
            // A stop that cut a reply short is still the user's stop.
            if (session->StopRequested()) result.end = ListingEnd::kStopped;
        }
        if (result.end == ListingEnd::kStopped) {
            // The user asked for an end, not for one more wait: nothing of
            // the listing needs committing, so no QUIT waits for its answer.
            session->RecordNote(platform::Cp932("中止したため、QUIT を送らずに接続を閉じました。"));
            session->Shut();
        } else {
            MailClose(session);
        }
        session.reset();
    }
    return result;
}

// The messages of the range whose header the listing will ask for, in
// order, as far as the tables and the log tell without asking the server: a
// dry run of the row steps over a copy of the listing's state. It stops at
// the first message whose size or ID only the server could tell.
std::vector<int> PlanHeaderNumbers(const ListingData& listing, const ViewRange& range) {
    ListingData copy = listing;
    std::vector<int> planned;
    bool asksServer = false;
    MailOperations dryRun;
    dryRun.getSize = [&](int) {
        asksServer = true;
        return 0;
    };
    dryRun.getUid = [&](int, std::string&) {
        asksServer = true;
        return -1;
    };
    dryRun.getHeader = [&](int number, MailHeader&, std::size_t) {
        planned.push_back(number);
        return 0;
    };
    for (int number = std::max(range.first, 1); number <= std::min(range.last, listing.count);
         ++number) {
        MessageRow row;
        BuildRow(copy, number, dryRun, row);
        if (asksServer) {
            if (!planned.empty() && planned.back() == number) planned.pop_back();
            break;
        }
    }
    return planned;
}

}  // namespace

namespace {

long long MsSince(std::chrono::steady_clock::time_point since) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - since)
                                      .count());
}

// One listing, stage by stage. Each stage either leaves the next one to go
// on (nullopt) or says how the listing ends.
class ListingRunner {
  public:
    ListingRunner(const ListingRequest& request, MailSession& session, ListingView& view)
        : request_(request), session_(session), view_(view) {}

    ListingResult Run() {
        listing_.errorMark =
            ReadErrorMarkFile(FileNumberOfSlot(request_.slot), &result_.errorMarkFile);
        struct Step {
            ListingStage stage;
            Stage (ListingRunner::*run)();
        };
        for (const Step step : {Step{ListingStage::kConnecting, &ListingRunner::Open},
                                Step{ListingStage::kLoggingIn, &ListingRunner::AskCapabilities},
                                Step{ListingStage::kLoggingIn, &ListingRunner::LogIn},
                                Step{ListingStage::kTables, &ListingRunner::FetchTables},
                                Step{ListingStage::kRows, &ListingRunner::PlanHeaders},
                                Step{ListingStage::kRows, &ListingRunner::ListRows}}) {
            if (step.stage != result_.stage || step.run == &ListingRunner::Open) {
                result_.stage = step.stage;
                view_.Entered(step.stage);
            }
            if (const std::optional<ListingEnd> end = (this->*step.run)()) return End(*end);
        }
        return Finish();
    }

  private:
    using Stage = std::optional<ListingEnd>;

    void Note(const std::string& text) {
        if (request_.protocolLog) request_.protocolLog->Add(pop3::LogEntry::Kind::kNote, text);
    }

    // The connection and the greeting (and TLS, for a secured account).
    Stage Open() {
        const AccountSlot& account = request_.account;
        result_.server = account.host + ":" + std::to_string(account.port);
        Note(platform::Cp932("接続 ： ") + result_.server);
        const auto started = std::chrono::steady_clock::now();
        session_ = MailOpen(account.host, account.port, request_.security, result_.secured,
                            request_.protocolLog, request_.stop);
        result_.openFailure = result_.secured.failure;
        result_.pin = request_.security.pin;
        result_.timings.connectMs = MsSince(started);
        if (session_) return std::nullopt;
        if (result_.openFailure == OpenFailure::kStopped) {
            Note(platform::Cp932("接続を中止しました。"));
            result_.facts.server = result_.server;
            return ListingEnd::kStopped;
        }
        Note(platform::Cp932("接続に失敗しました ： ") + OpenFailureText(result_.secured));
        result_.facts.server = result_.server;
        return ListingEnd::kConnectFailed;
    }

    // CAPA before the login: what the server offers to anyone. A server
    // that does not know CAPA is listed as before; one that fails on it
    // is not listed at all.
    Stage AskCapabilities() {
        loginStarted_ = std::chrono::steady_clock::now();
        const bool answered = MailCapabilitiesBeforeLogin(session_);
        if (!session_->InStep()) {
            result_.timings.loginMs = MsSince(loginStarted_);
            return ListingEnd::kLoginFailed;
        }
        if (!answered) return std::nullopt;
        if (request_.security.mode == MailSecurityMode::kNone && MailOffers(session_, "STLS")) {
            // Once per session, and never in the way: the user chose the
            // account's security and may have reasons.
            result_.stlsOfferedInClear = true;
            const std::string warning = StlsOfferedWarning();
            session_->RecordNote(warning);
            view_.Warn(warning);
        }
        pipelinedLogin_ = MailOffers(session_, "PIPELINING");
        return std::nullopt;
    }

    // The login, plain once more when APOP is refused, and STAT. Over a
    // server that takes commands ahead of their replies, the tables' and
    // CAPA's commands go with the login in one write.
    Stage LogIn() {
        const AccountSlot& account = request_.account;
        listing_.idMode = account.uidlNon != 1;
        idCommand_ = IsMailboxSlot(request_.slot) ? "OIDL" : "UIDL";
        int count = Login(account.apop);
        if (!MailSucceeded(count) && account.apop && session_->InStep()) {
            result_.apopTried = true;
            count = Login(0);
        }
        result_.timings.loginMs = MsSince(loginStarted_);
        listingStarted_ = std::chrono::steady_clock::now();
        if (!MailSucceeded(count)) {
            // Refused as too soon after the last login: CAPA, which may be
            // asked before a login, tells how long the server wants between
            // two.
            if (ResponseCode(session_->LastReply()) == "LOGIN-DELAY") {
                result_.serverReply = session_->LastReply();
                result_.loginDelaySeconds = MailLoginDelay(session_);
            }
            return ListingEnd::kLoginFailed;
        }
        if (count == 0) return ListingEnd::kEmpty;
        result_.count = count;
        if (count > kMostMessagesListed) {
            result_.serverReply = session_->Words().statReply;
            // The size list asked ahead is as long as the claim: it is left
            // unread, and the session with it.
            ahead_.reset();
            return ListingEnd::kTooMany;
        }
        listing_.count = count;
        return std::nullopt;
    }

    int Login(int apop) {
        const AccountSlot& account = request_.account;
        if (!pipelinedLogin_) return MailLogin(session_, account.user, account.password, apop);
        std::vector<std::string> after = {"LIST"};
        if (listing_.idMode) after.push_back(idCommand_);
        after.push_back("CAPA");
        ahead_ = std::make_unique<RepliesAhead>(session_);
        return MailLoginAhead(session_, account.user, account.password, apop, after, *ahead_);
    }

    // The size and ID tables, 256 bytes planned per message.
    Stage FetchTables() {
        // A log, a table or a plan of a hundred thousand lines takes longer
        // to go through than the window may go without handling its events.
        RunAside([&] {
            listing_.log =
                KnownLogIndex(ReadKnownLog(FileNumberOfSlot(request_.slot), &result_.knownLog));
        });
        listing_.logUnknown = result_.knownLog.Unknown();
        range_ = ComputeViewRange(request_.portion, listing_.count);
        const std::size_t planned = static_cast<std::size_t>(listing_.count) * 256;
        std::string body;
        if (RunSizeList(session_, body, planned, Ahead("LIST")) != kWorkerOk || !session_->InStep())
            return ListingEnd::kSizeFailed;
        RunAside([&] { listing_.sizes = ListingTable(body); });
        if (listing_.idMode) {
            body.clear();
            if (RunIdList(session_, body, planned, idCommand_, Ahead(idCommand_)) != kWorkerOk)
                listing_.idMode = false;
            else
                RunAside([&] { listing_.ids = ListingTable(body); });
            // Without IDs the listing goes on; without a session in step it
            // cannot.
            if (!session_->InStep()) return ListingEnd::kSizeFailed;
        }
        listing_.simpleDisplay = request_.simpleDisplay;
        view_.TablesFetched(listing_.count);
        return std::nullopt;
    }

    // Whether `command`'s reply is the next one ahead; it is then taken by
    // the caller.
    bool Ahead(const std::string& command) {
        if (!ahead_ || !ahead_->IsNext(command)) return false;
        ahead_->Taken();
        return true;
    }

    // Over a server that takes commands ahead of their replies, the headers
    // are asked for in a pipeline: the same commands in the same order, but
    // without a round trip each.
    Stage PlanHeaders() {
        std::vector<int> planned;
        if (!listing_.simpleDisplay)
            RunAside([&] { planned = PlanHeaderNumbers(listing_, range_); });
        // CAPA sent with the login is read whatever the plan.
        const bool capaAhead = ahead_ && ahead_->IsNext("CAPA");
        if (planned.size() >= 2 || capaAhead) {
            const bool canPipeline = MailCanPipeline(session_, ahead_.get());
            if (!session_->InStep()) return ListingEnd::kHeaderFailed;
            if (canPipeline && planned.size() >= 2) {
                pipeline_ = std::make_unique<HeaderPipeline>(session_, std::move(planned));
                // The first replies travel while the window draws the first
                // progress line.
                if (!pipeline_->Start()) return ListingEnd::kHeaderFailed;
            }
        }
        ahead_.reset();
        return std::nullopt;
    }

    Stage ListRows() {
        MailOperations mail;
        mail.getSize = [this](int n) { return MailGetSize(session_, n); };
        mail.getUid = [this](int n, std::string& uid) {
            return MailGetUid(session_, n, uid, kUniqueIdMax + 1);
        };
        mail.getHeader = [this](int n, MailHeader& header, std::size_t capacity) {
            if (pipeline_ && pipeline_->IsNext(n)) return pipeline_->Take(n, header, capacity);
            return MailGetHeader(session_, n, header, capacity);
        };
        if (!request_.noPauses) mail.pauseAfterHeader = [] { platform::SleepMs(1); };
        const int count = listing_.count;
        for (int i = 1; i <= count; ++i) {
            view_.ShowProgress(i, count);
            if (view_.StopRequested()) return ListingEnd::kStopped;
            if (!range_.Contains(i)) continue;
            MessageRow row;
            const RowStepResult step = BuildRow(listing_, i, mail, row);
            if (step == RowStepResult::SizeFailed) return ListingEnd::kSizeFailed;
            if (step == RowStepResult::HeaderFailed) return ListingEnd::kHeaderFailed;
            // A row built from a session that fell out of step on the way (a
            // failed ID request, say) may not be the message it names.
            if (!session_->InStep()) return ListingEnd::kHeaderFailed;
            (row.known.rfind("yes", 0) == 0 ? result_.knownRows : result_.unknownRows) += 1;
            view_.AddRow(std::move(row));
            ++result_.rowsListed;
        }
        if (view_.StopRequested()) return ListingEnd::kStopped;
        return std::nullopt;
    }

    ListingResult Finish() {
        result_.timings.listingMs = MsSince(listingStarted_);
        result_.facts = FactsOf(*session_, result_.server);
        if (range_.first <= 1 && range_.last >= listing_.count) {
            int gone = 0;
            for (std::size_t e = 0; e < listing_.log.EntryCount(); ++e)
                if (!listing_.log.Matched(e)) ++gone;
            result_.logEntriesGone = gone;
        }
        return std::move(result_);
    }

    ListingResult End(ListingEnd how) {
        // Replies still in flight are read (or, failing that, dropped with
        // the session's step) before the close.
        pipeline_.reset();
        if (ahead_ && session_ && session_->InStep()) ahead_->DropAll();
        ahead_.reset();
        return Ended(how, std::move(result_), session_);
    }

    const ListingRequest& request_;
    MailSession& session_;
    ListingView& view_;
    ListingResult result_;
    ListingData listing_;
    ViewRange range_{};
    std::string idCommand_;
    bool pipelinedLogin_ = false;
    std::unique_ptr<RepliesAhead> ahead_;
    std::unique_ptr<HeaderPipeline> pipeline_;
    std::chrono::steady_clock::time_point loginStarted_;
    std::chrono::steady_clock::time_point listingStarted_;
};

}  // namespace

std::string StlsOfferedWarning() {
    return platform::Cp932(
        "注意 ： 暗号化せずに接続しています。サーバーは STLS による暗号化に対応しています "
        "(パスワードは平文で送られます)。");
}

ListingResult RunListing(const ListingRequest& request, MailSession& session, ListingView& view) {
    return ListingRunner(request, session, view).Run();
}

namespace {

// The response code of an "-ERR [CODE] ..." reply (RFC 2449, RFC 3206), in
// upper case; empty when there is none.
std::string ResponseCode(std::string_view reply) {
    if (pop3::StatusOf(reply) != pop3::Status::kErr) return {};
    reply.remove_prefix(4);
    while (!reply.empty() && reply.front() == ' ') reply.remove_prefix(1);
    if (reply.empty() || reply.front() != '[') return {};
    std::size_t close = reply.find(']');
    if (close == std::string_view::npos) return {};
    return platform::AnsiUpperCase(reply.substr(1, close - 1));
}

// What a response code means, for the user (UTF-8); null for other codes.
const char* CodeExplained(const std::string& code) {
    // A code may carry a subcode after "/"; RFC 3206's own have one.
    if (code == "IN-USE")
        return "ほかのプログラムがこのメールボックスを使用中です。しばらくしてから接続してください"
               "。";
    if (code == "LOGIN-DELAY")
        return "サーバーはログインの間隔を制限しています。前回のログインから時間をおいて接続してく"
               "ださい。";
    if (code == "SYS/TEMP")
        return "サーバー側の一時的な障害です。しばらくしてから接続してください。";
    if (code == "SYS/PERM") return "サーバー側の障害です。サーバーの管理者に確認してください。";
    if (code == "AUTH") return "認証に失敗しました。ユーザー名とパスワードを確認してください。";
    return nullptr;
}

// "ログインできるのは 15 分に 1 回までです (CAPA の LOGIN-DELAY 900)。" (CP932)
std::string LoginDelayText(int seconds) {
    char interval[64];
    if (seconds >= 60 && seconds % 60 == 0)
        std::snprintf(interval, sizeof interval, "%d 分", seconds / 60);
    else if (seconds >= 60)
        std::snprintf(interval, sizeof interval, "%d 秒 (約 %d 分)", seconds,
                      seconds / 60 + (seconds % 60 >= 30 ? 1 : 0));
    else
        std::snprintf(interval, sizeof interval, "%d 秒", seconds);
    return platform::Cp932("ログインできるのは " + std::string(interval) +
                           "に 1 回までです (CAPA の LOGIN-DELAY " + std::to_string(seconds) +
                           ")。");
}

// Why there was no connection, for the user (UTF-8).
const char* ConnectFailureExplained(platform::ConnectFailure failure) {
    switch (failure) {
        case platform::ConnectFailure::kNoHost:
            return "サーバー名かポート番号が設定されていません。";
        case platform::ConnectFailure::kNameNotFound:
            return "サーバー名が見つかりません (名前を確認してください)。";
        case platform::ConnectFailure::kRefused:
            return "接続を拒否されました (サーバーが動いていないか、ポート番号が違います)。";
        case platform::ConnectFailure::kTimedOut:
            return "時間内に応答がありませんでした。";
        case platform::ConnectFailure::kUnreachable:
            return "サーバーのあるネットワークに届きません。";
        case platform::ConnectFailure::kNone:
        case platform::ConnectFailure::kOther:
            break;
    }
    return "サーバーに接続できませんでした。";
}

// Why MailOpen found no session, for the user (UTF-8).
const char* OpenFailureExplained(const MailOpenReport& report) {
    switch (report.failure) {
        case OpenFailure::kConnect:
            return ConnectFailureExplained(report.connect);
        case OpenFailure::kNoGreeting:
            return "接続しましたが、サーバーが POP3 の挨拶 (+OK) を返しませんでした。";
        case OpenFailure::kTlsFailed:
            return "TLS による暗号化を開始できませんでした。パスワードは送っていません。";
        case OpenFailure::kStlsNotOffered:
            return "サーバーが STLS (暗号化) に対応していません。パスワードは送っていません。接続の"
                   "暗号化の設定を確認してください。";
        case OpenFailure::kStlsRefused:
            return "サーバーが STLS (暗号化の開始) を拒否しました。パスワードは送っていません。";
        case OpenFailure::kCertificateUntrusted:
            return "サーバーの証明書を信頼できないため、接続を中止しました。"
                   "パスワードは送っていません。";
        case OpenFailure::kCertificateChanged:
            return "サーバーの証明書が、このアカウントで信頼済みとして登録した証明書と違うため、"
                   "接続を中止しました。パスワードは送っていません。";
        case OpenFailure::kStopped:
            return "接続を中止しました。";
        case OpenFailure::kNone:
            break;
    }
    return "サーバーに接続できませんでした。";
}

// The TLS lines of a failed secured connect: the reason, and the
// certificate as far as the handshake showed it (CP932).
std::string SecuredFailureDetail(const ListingResult& result) {
    const MailOpenReport& report = result.secured;
    std::string text;
    auto add = [&](const char* labelUtf8, const std::string& value) {
        text += "\n" + platform::Cp932(labelUtf8) + value;
    };
    if (!report.detail.empty()) add("理由 ： ", report.detail);
    if (!report.tlsEstablished) return text;
    if (result.openFailure == OpenFailure::kCertificateChanged) {
        add("登録済みの指紋 (SHA-256) ： ", platform::NormalisedFingerprint(result.pin));
        add("今回の指紋 (SHA-256) ： ", report.tls.certificate.sha256);
        text += "\n" + platform::Cp932(
                           "証明書が正しく更新されたと確かめられた場合は、[設定] の [接続の暗号化] "
                           "で登録を解除してから接続し直してください。");
    } else if (result.openFailure == OpenFailure::kCertificateUntrusted) {
        text += "\n" + CertificateRefusalText(report.tls);
    }
    return text;
}

}  // namespace

std::string OpenFailureText(const MailOpenReport& report) {
    return platform::Cp932(OpenFailureExplained(report));
}

std::string ListingFailureText(const ListingResult& result) {
    const char* first = nullptr;
    switch (result.end) {
        case ListingEnd::kListed:
        case ListingEnd::kStopped:
            return {};
        case ListingEnd::kConnectFailed:
            first = "接続に失敗しました。";
            break;
        case ListingEnd::kLoginFailed:
        case ListingEnd::kTooMany:
            first = "メール数の確認に失敗しました。";
            break;
        case ListingEnd::kEmpty:
            first = "サーバー上にメールが存在しません。";
            break;
        case ListingEnd::kSizeFailed:
            first = "メールサイズの確認に失敗しました。";
            break;
        case ListingEnd::kHeaderFailed:
            first = "メールヘッダーの受信に失敗しました。";
            break;
    }
    std::string text = platform::Cp932(first);
    if (result.end == ListingEnd::kEmpty) return text;
    std::string detail;
    auto add = [&](const char* utf8) { detail += "\n" + platform::Cp932(utf8); };
    if (result.end == ListingEnd::kConnectFailed) {
        add(OpenFailureExplained(result.secured));
        detail += " (" + result.server + ")";
        detail += SecuredFailureDetail(result);
    }
    if (result.end == ListingEnd::kTooMany) {
        char line[256];
        std::snprintf(
            line, sizeof line,
            platform::Cp932("サーバーが示したメール数 (%s 件) は、一覧にできる上限 "
                            "(%s 件) を超えているため、一覧を取得しませんでした。")
                .c_str(),
            pop3::ProtocolLog::GroupedNumber(static_cast<std::uint64_t>(result.count)).c_str(),
            pop3::ProtocolLog::GroupedNumber(kMostMessagesListed).c_str());
        detail += "\n" + std::string(line);
    }
    const std::string code = ResponseCode(result.serverReply);
    if (const char* explained = CodeExplained(code)) {
        add(explained);
        if (code == "LOGIN-DELAY" && result.loginDelaySeconds)
            detail += "\n" + LoginDelayText(*result.loginDelaySeconds);
    } else if (result.end == ListingEnd::kLoginFailed && result.whyOutOfStep.empty() &&
               !result.serverReply.empty()) {
        add(result.apopTried
                ? "ログインが拒否されました。APOP でも通常のログインでも拒否されました "
                  "(ユーザー名かパスワードが違う可能性があります)。"
                : "ログインが拒否されました (ユーザー名かパスワードが違う可能性があります)。");
    }
    if (!result.whyOutOfStep.empty()) {
        add("接続が信頼できない状態になったため、QUIT を送らずに切断しました。");
        detail += "\n" + platform::Cp932("理由 ： ") + result.whyOutOfStep;
    }
    if (!result.serverReply.empty())
        detail += "\n" + platform::Cp932("サーバーの応答 ： ") + result.serverReply;
    if (!detail.empty()) text += "\n" + detail;
    return text;
}

std::string AwaitedText(ListingStage stage) {
    switch (stage) {
        case ListingStage::kConnecting:
            return platform::Cp932("サーバーへの接続と挨拶を待っています");
        case ListingStage::kLoggingIn:
            return platform::Cp932("ログインの応答を待っています");
        case ListingStage::kTables:
            return platform::Cp932("メールサイズと ID の一覧を待っています");
        case ListingStage::kRows:
            return platform::Cp932("ヘッダーを受信しています");
    }
    return {};
}

std::string StoppedListingText(const ListingResult& result) {
    std::string what;
    switch (result.stage) {
        case ListingStage::kConnecting:
            what = "接続の途中で中止しました";
            break;
        case ListingStage::kLoggingIn:
            what = "ログインの途中で中止しました";
            break;
        case ListingStage::kTables:
            what = "一覧の取得の途中で中止しました";
            break;
        case ListingStage::kRows:
            what =
                "一覧の取得を中止しました ： " + std::to_string(result.rowsListed) + " 件まで表示";
            break;
    }
    return platform::Cp932("接続待機中 ... (" + what + ")");
}

std::size_t RowsToReserve(int count) {
    constexpr std::size_t kRowsReservedAtMost = 1 << 17;
    return std::min(static_cast<std::size_t>(std::max(count, 0)), kRowsReservedAtMost);
}

MailSecurity MailSecurityOf(const SlotSecurity& slot) {
    MailSecurity security;
    switch (slot.mode) {
        case SlotSecurityMode::kStls:
            security.mode = MailSecurityMode::kStls;
            break;
        case SlotSecurityMode::kTls:
            security.mode = MailSecurityMode::kTls;
            break;
        case SlotSecurityMode::kNone:
            break;
    }
    security.pin = slot.pin;
    return security;
}

std::string ComparisonText(const ListingResult& result) {
    char text[256];
    // An error mark file that could not be read marks nothing, which the
    // rows alone would not tell.
    const std::string markUnknown = result.errorMarkFile.Unknown()
                                        ? " / " + FileProblemText(result.errorMarkFile) +
                                              platform::Cp932(" エラーの印 (!) は付けていません。")
                                        : std::string();
    if (result.knownLog.Unknown()) {
        std::snprintf(text, sizeof text, platform::Cp932("サーバー %d 件 / ").c_str(),
                      result.count);
        return text + FileProblemText(result.knownLog) +
               platform::Cp932(" ホスト製品が既知のメールかどうかは分かりません (既知の欄は ?)。") +
               markUnknown;
    }
    std::snprintf(text, sizeof text,
                  platform::Cp932("サーバー %d 件 / ログで既知 %d 件 / 未知 %d 件").c_str(),
                  result.count, result.knownRows, result.unknownRows);
    std::string shown = text;
    if (result.logEntriesGone) {
        std::snprintf(text, sizeof text, platform::Cp932(" / サーバーにないログ %d 件").c_str(),
                      *result.logEntriesGone);
        shown += text;
    }
    return shown + markUnknown;
}
