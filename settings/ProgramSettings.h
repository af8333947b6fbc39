// Every setting the program reads at start-up, in one pass and one order,
// for the window and for mfd-check alike: the host product's
// "mfdmain.ini" (accounts, local mailboxes, debug values), then the
// add-on's "kestra.ini" (options, the local mailbox server, the security of
// each slot), each file read once.
//
// A file that is there but cannot be read or parsed is never taken for
// its defaults where that could weaken anything: with "kestra.ini" unknown
// the security of every slot is unknown (`security` is empty), so no slot
// connects, and the file is never written back.
//
// Interface thread only (start-up). Reading has no effect beyond the
// mailboxes' password files (see PasswordFiles).
#pragma once

#include <optional>
#include <string>

#include "settings/AccountTable.h"
#include "settings/AddonSettings.h"
#include "settings/HostSettings.h"
#include "settings/SecuritySettings.h"
#include "settings/SettingsFiles.h"

struct ProgramSettings : HostSettings {
    // The connect menu: AC01..AC10 shown or hidden with their captions,
    // LS01..LS10 completed by the local mailbox server, the placeholder
    // when no account is usable.
    ConnectMenu menu;
    // "kestra.ini" as read; addon.file tells how.
    AddonValues addon;
    // The security of each slot; empty when "kestra.ini" is unknown.
    std::optional<SecurityTable> security;

    // The one slot's security, when known.
    std::optional<SlotSecurity> SecurityOf(int slot) const;
};

// Reads both files in `programFolder` (ending with "/"). `menu` holds the
// connect items as designed (their captions are the starting point);
// `current` the option marks as designed.
ProgramSettings LoadProgramSettings(const std::string& programFolder, ConnectMenu menu,
                                    const OptionFlags& current, PasswordFiles passwordFiles);

// Why slot `slot` cannot be connected (CP932, one or two sentences that
// name the file and the account); empty when it can. Its first words are
// the file's problem when there is one, else the account's own reasons.
std::string SlotProblemText(const ProgramSettings& settings, int slot);

// Why the connect menu offers nothing (CP932): the file's problem, or that
// it names no account, or each account that it names and why it was left
// out, one a line. Empty when an account is offered.
std::string NoAccountText(const ProgramSettings& settings);

// The lines on accounts left out (CP932), "アカウント 2: パスワード … がありません"
// one a line; empty when none is.
std::string LeftOutText(const ProgramSettings& settings);

// What the user must be told once at start-up about "kestra.ini" (CP932):
// it is there but could not be read or parsed, so no slot connects and the
// file is not written. Empty when it was read or is missing.
std::string AddonProblemText(const ProgramSettings& settings);
