/*
 * Derives a local mailbox's folder, user name and password file from a MBOX_PATH value, and
 * converts the first line of "_PASS_.CFG" between its plain and scrambled forms, told apart by the
 * kScrambledPasswordMark prefix.
 */
#include "settings/MailboxNames.h"

#include "platform/Text.h"
#include "settings/HostSettings.h"
#include "settings/Scramble.h"

std::string MailboxFolder(std::string_view mboxPath) {
    std::string folder(mboxPath);
    // The emptiness test comes first because size() - 1 would wrap around on an empty string; an
    // empty value stays empty.
    if (!folder.empty() && platform::LastDelimiter("\\/", folder) == folder.size() - 1)
        folder.pop_back();
    return platform::CutToBytes(folder, kMaxMailboxPathBytes);
}

std::string MailboxUserName(std::string_view folder) {
    const std::size_t cut = platform::LastDelimiter("\\/:", folder);
    return std::string(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
}

std::string MailboxPasswordFile(std::string_view folder) {
    return std::string(folder) + "/_PASS_.CFG";
}

bool IsScrambledPasswordLine(std::string_view line) {
    return line.substr(0, kScrambledPasswordMark.size()) == kScrambledPasswordMark;
}

std::string ScrambledPasswordLine(std::string_view password) {
    return std::string(kScrambledPasswordMark) + ScramblePassword(password);
}

std::string PasswordFromLine(std::string_view line) {
    if (!IsScrambledPasswordLine(line)) return std::string(line);
    return UnscramblePassword(line.substr(kScrambledPasswordMark.size()));
}
