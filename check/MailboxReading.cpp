#include "check/MailboxReading.h"

#include "platform/CodePage.h"
#include "settings/ProgramSettings.h"

namespace {

// The rows as they come; nobody stops a check but its deadline.
class CollectingView : public ListingView {
  public:
    CollectingView(std::vector<MessageRow>& rows, const ListingWatch& watch)
        : rows_(rows), watch_(watch) {}
    void ShowProgress(int number, int) override {
        if (watch_.progress) watch_.progress->number.store(number);
        if (watch_.onRow) watch_.onRow();
    }
    bool StopRequested() const override { return false; }
    void TablesFetched(int count) override {
        rows_.reserve(RowsToReserve(count));
        if (watch_.progress) {
            watch_.progress->count.store(count);
            watch_.progress->counted.store(true);
        }
    }
    void AddRow(MessageRow row) override { rows_.push_back(std::move(row)); }

  private:
    std::vector<MessageRow>& rows_;
    const ListingWatch& watch_;
};

}  // namespace

CheckSettings LoadCheckSettings(const std::string& programFolder, int slot) {
    CheckSettings settings;
    ConnectMenu menu;
    const ProgramSettings loaded =
        LoadProgramSettings(programFolder, menu, kDesignedOptions, PasswordFiles::kLeaveAsTheyAre);
    settings.timeoutSeconds = loaded.debug.timeOut;
    settings.why = SlotProblemText(loaded, slot);
    if (!settings.why.empty()) return settings;
    const std::optional<SlotSecurity> security = loaded.SecurityOf(slot);
    settings.account = loaded.accounts[static_cast<std::size_t>(slot)];
    settings.security = MailSecurityOf(*security);
    settings.usable = true;
    return settings;
}

MailboxListing ListMailbox(const CheckSettings& settings, int slot, const ListingWatch& watch) {
    MailboxListing listing;
    ListingRequest request;
    request.account = settings.account;
    request.slot = slot;
    request.portion = ViewPortion::All;
    // The oldest unknown message is told by its Date header: the simple
    // display, which fetches no header, would not know it.
    request.simpleDisplay = false;
    request.security = settings.security;
    // The pauses pace the window's listing for the user's eyes; a check
    // lists at the wire's pace.
    request.noPauses = true;
    request.protocolLog = watch.protocolLog;
    CollectingView view(listing.rows, watch);
    MailSession session;
    listing.result = RunListing(request, session, view);
    if (session) {
        if (watch.progress) watch.progress->quitSent.store(true);
        MailClose(session);
    }
    if (watch.onRow) watch.onRow();
    return listing;
}

std::string ListingProblemText(const MailboxListing& listing) {
    if (listing.Listed()) return {};
    const std::string text = ListingFailureText(listing.result);
    return text.empty() ? platform::Cp932("一覧を最後まで取得できませんでした。") : text;
}
