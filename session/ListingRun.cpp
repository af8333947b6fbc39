#include "session/ListingRun.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "session/HostFiles.h"
#include "workers/Workers.h"

namespace {

// Ends the listing: the session closed (with QUIT only while in step) and
// forgotten.
ListingResult Ended(ListingEnd end, ListingResult result, MailSession& session) {
    result.end = end;
    if (session) {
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

}  // namespace

ListingResult RunListing(const ListingRequest& request, MailSession& session, ListingView& view) {
    ListingResult result;
    const AccountSlot& account = request.account;
    const int fileNumber = FileNumberOfSlot(request.slot);
    ListingData listing;
    listing.errorMark = ReadErrorMarkFile(fileNumber);

    // Session and login; plain login once more when APOP is refused.
    session = MailOpen(account.host, account.port);
    if (!session) return Ended(ListingEnd::kConnectFailed, result, session);
    int count = MailLogin(session, account.user, account.password, account.apop);
    if (count < 0 && account.apop && session->InStep())
        count = MailLogin(session, account.user, account.password, 0);
    if (count < 0) return Ended(ListingEnd::kLoginFailed, result, session);
    if (count == 0) return Ended(ListingEnd::kEmpty, result, session);
    listing.count = count;
    result.count = count;

    listing.log = KnownLogIndex(ReadKnownLog(fileNumber));
    listing.idMode = account.uidlNon != 1;
    const ViewRange range = ComputeViewRange(request.portion, count);

    // The size and ID tables, 256 bytes planned per message.
    const std::size_t planned = static_cast<std::size_t>(count) * 256;
    std::string body;
    if (RunSizeList(session, body, planned) != kWorkerOk || !session->InStep())
        return Ended(ListingEnd::kSizeFailed, result, session);
    listing.sizes = ListingTable(body);
    if (listing.idMode) {
        IdListCommand = request.slot < 10 ? "UIDL" : "OIDL";
        body.clear();
        if (RunIdList(session, body, planned) != kWorkerOk)
            listing.idMode = false;
        else
            listing.ids = ListingTable(body);
        // Without IDs the listing goes on; without a session in step it
        // cannot.
        if (!session->InStep()) return Ended(ListingEnd::kSizeFailed, result, session);
    }
    body = std::string();
    listing.simpleDisplay = request.simpleDisplay;
    view.TablesFetched(count);

    MailOperations mail;
    mail.getSize = [&session](int n) { return MailGetSize(session, n); };
    mail.getUid = [&session](int n, std::string& uid) {
        return MailGetUid(session, n, uid, kUniqueIdMax + 1);
    };
    mail.getHeader = [&session](int n, MailHeader& header, std::size_t capacity) {
        return MailGetHeader(session, n, header, capacity, 0);
    };
    mail.pauseAfterHeader = [] { platform::SleepMs(1); };

    for (int i = 1; i <= count; ++i) {
        view.ShowProgress(i, count);
        if (view.StopRequested()) return Ended(ListingEnd::kStopped, result, session);
        if (!range.Contains(i)) continue;
        MessageRow row;
        const RowStepResult step = BuildRow(listing, i, mail, row);
        if (step == RowStepResult::SizeFailed)
            return Ended(ListingEnd::kSizeFailed, result, session);
        if (step == RowStepResult::HeaderFailed)
            return Ended(ListingEnd::kHeaderFailed, result, session);
        // A row built from a session that fell out of step on the way (a
        // failed ID request, say) may not be the message it names.
        if (!session->InStep()) return Ended(ListingEnd::kHeaderFailed, result, session);
        view.AddRow(std::move(row));
    }
    if (view.StopRequested()) return Ended(ListingEnd::kStopped, result, session);
    return result;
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
    if (!result.whyOutOfStep.empty()) {
        text += "\n\n" + platform::Cp932("接続が信頼できない状態になったため、QUIT を送らずに切断しました。");
        text += "\n" + platform::Cp932("理由 ： ") + result.whyOutOfStep;
    }
    return text;
}
