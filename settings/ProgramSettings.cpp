/*
 * Builds the full start-up settings and turns them into CP932 messages on why a slot, or the whole
 * menu, offers nothing. The host file fills the HostSettings base first. The add-on file is then
 * read once and serves both the options and the per-slot security. Mailbox slots get their address
 * and port from the add-on before the security table is read, because a slot's default mode
 * depends on its port. The text functions rely on LoadProgramSettings having filled the file
 * reports, the leftOut reasons and the final menu.
 */
#include "settings/ProgramSettings.h"

#include "platform/CodePage.h"
#include "platform/Ini.h"

namespace {

bool Offered(const ProgramSettings& settings, int slot) {
    const ConnectMenuItem& item = settings.menu[static_cast<std::size_t>(slot)];
    return item.visible && item.enabled;
}

std::string HostFileText(const ProgramSettings& settings) {
    return settings.file.path;
}

// "アカウント 3" or "アカウント 3 のローカルメールボックス" (CP932).
std::string SlotName(int slot) {
    std::string name = platform::Cp932("アカウント ") + std::to_string(AccountOfSlot(slot) + 1);
    if (IsMailboxSlot(slot)) name += platform::Cp932(" のローカルメールボックス");
    return name;
}

}  // namespace

std::optional<SlotSecurity> ProgramSettings::SecurityOf(int slot) const {
    if (!security || !IsSlot(slot)) return std::nullopt;
    return (*security)[static_cast<std::size_t>(slot)];
}

ProgramSettings LoadProgramSettings(const std::string& programFolder, ConnectMenu menu,
                                    const OptionFlags& current, PasswordFiles passwordFiles) {
    ProgramSettings settings;
    // The assignment goes through the base, so the host fields are filled while menu, addon and
    // security keep their defaults. The menu is edited as a local copy and stored only at the end.
    static_cast<HostSettings&>(settings) = LoadHostSettings(programFolder, menu, passwordFiles);
    ApplyPlaceholder(settings.usableAccounts, menu);

    // One read of the add-on's file serves the options and the security
    // alike, so that both say what the same bytes say.
    const platform::IniFile addonIni(programFolder + kAddonIniName);
    settings.addon = ReadAddonSettings(addonIni, current);
    CompleteMailboxes(settings.addon.mboxAddr, settings.addon.mboxPort, settings.accounts, menu);
    for (int i = 0; i < kHostAccountCount; ++i) {
        const auto slot = static_cast<std::size_t>(MailboxSlotOf(i));
        // A mailbox slot gets the add-on's reason only when the host file named its folder,
        // CompleteMailboxes left it hidden, and the host reading gave no reason of its own; an
        // earlier reason wins.
        if (settings.mailboxPaths[static_cast<std::size_t>(i)].empty() || menu[slot].visible ||
            !settings.leftOut[slot].empty())
            continue;
        settings.leftOut[slot] =
            settings.addon.file.path +
            platform::Cp932(" の MBOX_ADDR が空か、MBOX_PORT が 1 より小さい値です");
    }
    // The local mailboxes have their ports now, which a slot without a
    // mode of its own goes by.
    settings.security = ReadSecuritySettings(addonIni, settings.accounts);
    settings.menu = menu;
    return settings;
}

std::string SlotProblemText(const ProgramSettings& settings, int slot) {
    if (!IsSlot(slot)) return platform::Cp932("アカウントの番号が正しくありません。");
    // A file problem comes before any slot reason, since without a read file no slot's values are
    // known.
    if (!settings.file.Read()) return FileProblemText(settings.file);
    const std::string& why = settings.leftOut[static_cast<std::size_t>(slot)];
    if (!Offered(settings, slot)) {
        if (!why.empty())
            return HostFileText(settings) + platform::Cp932(" の ") + SlotName(slot) +
                   platform::Cp932(" は使えません: ") + why + platform::Cp932("。");
        return HostFileText(settings) + platform::Cp932(" に ") + SlotName(slot) +
               platform::Cp932(IsMailboxSlot(slot) ? " (MBOX_PATH) の設定がありません。"
                                                   : " の設定がありません。");
    }
    // An offered slot still cannot connect while the add-on file is unknown, because its security
    // mode would only be a default.
    if (!settings.security) return AddonProblemText(settings);
    return {};
}

std::string LeftOutText(const ProgramSettings& settings) {
    std::string text;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::string& why = settings.leftOut[static_cast<std::size_t>(slot)];
        if (why.empty()) continue;
        if (!text.empty()) text += "\n";
        text += SlotName(slot) + platform::Cp932(": ") + why + platform::Cp932("。");
    }
    return text;
}

std::string NoAccountText(const ProgramSettings& settings) {
    if (settings.usableAccounts != 0) return {};
    if (!settings.file.Read()) return FileProblemText(settings.file);
    if (!settings.namesAccounts)
        return HostFileText(settings) + platform::Cp932(" にアカウントの設定がありません。");
    std::string text =
        HostFileText(settings) + platform::Cp932(" に接続できるアカウントがありません。");
    const std::string leftOut = LeftOutText(settings);
    if (!leftOut.empty()) text += "\n" + leftOut;
    return text;
}

std::string AddonProblemText(const ProgramSettings& settings) {
    // Only an unreadable or unparseable add-on file produces text; a missing one means the
    // defaults hold and the file may be written.
    if (!settings.addon.file.Unknown()) return {};
    return FileProblemText(settings.addon.file) + "\n" +
           platform::Cp932(
               "接続の暗号化の設定が分からないため、どのアカウントにも接続しません。"
               "また、このファイルには何も書き込みません (オプションや接続の暗号化を変えても、"
               "次回の起動には引き継がれません)。");
}
