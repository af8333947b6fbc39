#include "check/MailboxReading.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "settings/AddonSettings.h"
#include "settings/HostSettings.h"
#include "settings/SecuritySettings.h"

namespace {

// The rows as they come; nobody stops a check but its time limit.
class CollectingView : public ListingView {
  public:
    explicit CollectingView(std::vector<MessageRow>& rows) : rows_(rows) {}
    void ShowProgress(int, int) override {}
    bool StopRequested() const override { return false; }
    void TablesFetched(int count) override { rows_.reserve(RowsToReserve(count)); }
    void AddRow(MessageRow row) override { rows_.push_back(std::move(row)); }

  private:
    std::vector<MessageRow>& rows_;
};

}  // namespace

CheckSettings LoadCheckSettings(const std::string& programFolder, int slot) {
    CheckSettings settings;
    if (slot < 0 || slot >= 20) {
        settings.why = platform::Cp932("アカウントの番号が正しくありません。");
        return settings;
    }
    ConnectMenu menu;
    HostSettings host = LoadHostSettings(programFolder, menu, PasswordFiles::kLeaveAsTheyAre);
    const AddonValues addon = ReadAddonSettings(programFolder, kDesignedOptions);
    CompleteMailboxes(addon.mboxAddr, addon.mboxPort, host.accounts, menu);
    const SecurityTable security = ReadSecuritySettings(programFolder, host.accounts);

    const auto at = static_cast<std::size_t>(slot);
    settings.account = host.accounts[at];
    settings.security = MailSecurityOf(security[at]);
    settings.timeoutSeconds = host.debug.timeOut;
    // The window offers a slot in its connect menu only when it can be
    // connected; the check takes the same ones.
    settings.usable = menu[at].visible;
    if (settings.usable) return settings;
    const std::string file = platform::PathToText(programFolder) + "mfdmain.ini";
    if (!host.namesAccounts)
        settings.why = file + platform::Cp932(" が見つからないか、アカウントがありません。");
    else if (slot < 10)
        settings.why = file + platform::Cp932(" のアカウント ") + std::to_string(slot + 1) +
                       platform::Cp932(
                           " は、サーバー名・ユーザー名・パスワードがそろっていないか、"
                           "使わない設定 (サーバー名が ＝ で始まる) です。");
    else
        settings.why =
            platform::Cp932("アカウント ") + std::to_string(slot - 9) +
            platform::Cp932(
                " のローカルメールボックスは使えません (MBOX_PATH のフォルダ、その "
                "_PASS_.CFG、kestra.ini の MBOX_ADDR と MBOX_PORT を確認してください)。");
    return settings;
}

MailboxListing ListMailbox(const CheckSettings& settings, int slot) {
    MailboxListing listing;
    ListingRequest request;
    request.account = settings.account;
    request.slot = slot;
    request.portion = ViewPortion::All;
    // The oldest unknown message is told by its Date header: the simple
    // display, which fetches no header, would not know it.
    request.simpleDisplay = false;
    request.security = settings.security;
    CollectingView view(listing.rows);
    MailSession session;
    MailStartup();
    listing.result = RunListing(request, session, view);
    if (session) MailClose(session);
    MailCleanup();
    return listing;
}

std::string ListingProblemText(const MailboxListing& listing) {
    if (listing.Listed()) return {};
    const std::string text = ListingFailureText(listing.result);
    return text.empty() ? platform::Cp932("一覧を最後まで取得できませんでした。") : text;
}
