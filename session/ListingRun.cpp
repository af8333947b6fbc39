#include "session/ListingRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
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
        MailClose(session);
        session.reset();
    }
    return result;
}

// The messages of the range whose header the listing will ask for, in
// order, as far as the tables and the log tell without asking the server: a
// dry run of the row steps over a copy of the listing's state. It stops at
// the first message whose size or ID only the server could tell.
std::vector<int> PlanHeaders(const ListingData& listing, const ViewRange& range) {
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

ListingResult RunListing(const ListingRequest& request, MailSession& session, ListingView& view) {
    ListingResult result;
    const AccountSlot& account = request.account;
    const int fileNumber = FileNumberOfSlot(request.slot);
    ListingData listing;
    listing.errorMark = ReadErrorMarkFile(fileNumber);

    // Session and login; plain login once more when APOP is refused.
    result.server = account.host + ":" + std::to_string(account.port);
    const std::shared_ptr<pop3::ProtocolLog>& log = request.protocolLog;
    if (log) log->Add(pop3::LogEntry::Kind::kNote, platform::Cp932("接続 ： ") + result.server);
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMs = [](std::chrono::steady_clock::time_point since) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - since)
                                          .count());
    };
    session = MailOpen(account.host, account.port, request.security, result.secured, log);
    result.openFailure = result.secured.failure;
    result.pin = request.security.pin;
    result.timings.connectMs = elapsedMs(started);
    if (!session) {
        if (log)
            log->Add(pop3::LogEntry::Kind::kNote, platform::Cp932("接続に失敗しました ： ") +
                                                      OpenFailureText(result.openFailure));
        result.facts.server = result.server;
        return Ended(ListingEnd::kConnectFailed, result, session);
    }
    const auto loginStarted = std::chrono::steady_clock::now();
    int count = MailLogin(session, account.user, account.password, account.apop);
    if (count < 0 && account.apop && session->InStep()) {
        result.apopTried = true;
        count = MailLogin(session, account.user, account.password, 0);
    }
    result.timings.loginMs = elapsedMs(loginStarted);
    const auto listingStarted = std::chrono::steady_clock::now();
    if (count < 0) {
        // Refused as too soon after the last login: CAPA, which may be asked
        // before a login, tells how long the server wants between two.
        if (ResponseCode(session->LastReply()) == "LOGIN-DELAY") {
            result.serverReply = session->LastReply();
            result.loginDelaySeconds = MailLoginDelay(session);
        }
        return Ended(ListingEnd::kLoginFailed, result, session);
    }
    if (count == 0) return Ended(ListingEnd::kEmpty, result, session);
    result.count = count;
    if (count > kMostMessagesListed) {
        result.serverReply = session->Words().statReply;
        return Ended(ListingEnd::kTooMany, result, session);
    }
    listing.count = count;

    // A log, a table or a plan of a hundred thousand lines takes longer to
    // go through than the window may go without handling its events.
    RunAside([&] { listing.log = KnownLogIndex(ReadKnownLog(fileNumber)); });
    listing.idMode = account.uidlNon != 1;
    const ViewRange range = ComputeViewRange(request.portion, count);

    // The size and ID tables, 256 bytes planned per message.
    const std::size_t planned = static_cast<std::size_t>(count) * 256;
    std::string body;
    if (RunSizeList(session, body, planned) != kWorkerOk || !session->InStep())
        return Ended(ListingEnd::kSizeFailed, result, session);
    RunAside([&] { listing.sizes = ListingTable(body); });
    if (listing.idMode) {
        body.clear();
        if (RunIdList(session, body, planned, request.slot < 10 ? "UIDL" : "OIDL") != kWorkerOk)
            listing.idMode = false;
        else
            RunAside([&] { listing.ids = ListingTable(body); });
        // Without IDs the listing goes on; without a session in step it
        // cannot.
        if (!session->InStep()) return Ended(ListingEnd::kSizeFailed, result, session);
    }
    body = std::string();
    listing.simpleDisplay = request.simpleDisplay;
    view.TablesFetched(count);

    // Over a server that takes commands ahead of their replies, the headers
    // are asked for in a pipeline: the same commands in the same order, but
    // without a round trip each.
    std::unique_ptr<HeaderPipeline> pipeline;
    if (!listing.simpleDisplay) {
        std::vector<int> planned;
        RunAside([&] { planned = PlanHeaders(listing, range); });
        if (planned.size() >= 2) {
            const bool canPipeline = MailCanPipeline(session);
            if (!session->InStep()) return Ended(ListingEnd::kHeaderFailed, result, session);
            if (canPipeline)
                pipeline = std::make_unique<HeaderPipeline>(session, std::move(planned));
        }
    }
    // Replies still in flight are dropped with the pipeline, before the close.
    auto end = [&](ListingEnd how) {
        pipeline.reset();
        return Ended(how, result, session);
    };

    MailOperations mail;
    mail.getSize = [&session](int n) { return MailGetSize(session, n); };
    mail.getUid = [&session](int n, std::string& uid) {
        return MailGetUid(session, n, uid, kUniqueIdMax + 1);
    };
    mail.getHeader = [&session, &pipeline](int n, MailHeader& header, std::size_t capacity) {
        if (pipeline && pipeline->IsNext(n)) return pipeline->Take(n, header, capacity);
        return MailGetHeader(session, n, header, capacity, 0);
    };
    if (!request.noPauses) mail.pauseAfterHeader = [] { platform::SleepMs(1); };

    for (int i = 1; i <= count; ++i) {
        view.ShowProgress(i, count);
        if (view.StopRequested()) return end(ListingEnd::kStopped);
        if (!range.Contains(i)) continue;
        MessageRow row;
        const RowStepResult step = BuildRow(listing, i, mail, row);
        if (step == RowStepResult::SizeFailed) return end(ListingEnd::kSizeFailed);
        if (step == RowStepResult::HeaderFailed) return end(ListingEnd::kHeaderFailed);
        // A row built from a session that fell out of step on the way (a
        // failed ID request, say) may not be the message it names.
        if (!session->InStep()) return end(ListingEnd::kHeaderFailed);
        (row.known.rfind("yes", 0) == 0 ? result.knownRows : result.unknownRows) += 1;
        view.AddRow(std::move(row));
    }
    if (view.StopRequested()) return end(ListingEnd::kStopped);
    result.timings.listingMs = elapsedMs(listingStarted);
    result.facts = FactsOf(*session, result.server);
    if (range.first <= 1 && range.last >= count) {
        result.logEntriesGone = 0;
        for (std::size_t e = 0; e < listing.log.EntryCount(); ++e)
            if (!listing.log.Matched(e)) ++result.logEntriesGone;
    }
    return result;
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
const char* OpenFailureExplained(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::kNoHost:
            return "サーバー名かポート番号が設定されていません。";
        case OpenFailure::kNameNotFound:
            return "サーバー名が見つかりません (名前を確認してください)。";
        case OpenFailure::kRefused:
            return "接続を拒否されました (サーバーが動いていないか、ポート番号が違います)。";
        case OpenFailure::kTimedOut:
            return "時間内に応答がありませんでした。";
        case OpenFailure::kUnreachable:
            return "サーバーのあるネットワークに届きません。";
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
        case OpenFailure::kNone:
        case OpenFailure::kOther:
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

std::string OpenFailureText(OpenFailure failure) {
    return platform::Cp932(OpenFailureExplained(failure));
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
        add(OpenFailureExplained(result.openFailure));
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
        if (code == "LOGIN-DELAY" && result.loginDelaySeconds >= 0)
            detail += "\n" + LoginDelayText(result.loginDelaySeconds);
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
    std::snprintf(text, sizeof text,
                  platform::Cp932("サーバー %d 件 / ログで既知 %d 件 / 未知 %d 件").c_str(),
                  result.count, result.knownRows, result.unknownRows);
    std::string shown = text;
    if (result.logEntriesGone >= 0) {
        std::snprintf(text, sizeof text, platform::Cp932(" / サーバーにないログ %d 件").c_str(),
                      result.logEntriesGone);
        shown += text;
    }
    return shown;
}
