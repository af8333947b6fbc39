#include "settings/HostSettings.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "settings/MailboxNames.h"
#include "settings/Scramble.h"

namespace {

std::string LowerHex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The mailbox's password from its "_PASS_.CFG": the first line, scrambled
// into the file once if it was plain (unless the file is to be left as it
// is). Empty when there is none or the file cannot be read or rewritten.
std::string MailboxPassword(const std::string& passFile, PasswordFiles passwordFiles) {
    std::vector<std::string> lines;
    if (!platform::LoadLines(passFile, lines)) return {};
    if (lines.empty() || lines.front().empty()) return {};
    if (!IsScrambledPasswordLine(lines.front()) && passwordFiles == PasswordFiles::kScramblePlain) {
        lines.front() = ScrambledPasswordLine(lines.front());
        if (!platform::SaveLines(passFile, lines)) return {};
    }
    return PasswordFromLine(lines.front());
}

}  // namespace

std::string AccountSection(int index) {
    return "HOST_" + std::string(1, "123456789A"[index]);
}

HostSettings LoadHostSettings(const std::string& programFolder, ConnectMenu& menu,
                              PasswordFiles passwordFiles) {
    const platform::IniFile ini(programFolder + "mfdmain.ini");
    HostSettings settings;
    AccountTable& table = settings.accounts;
    const std::string fullWidthEquals = platform::Cp932("＝");
    const std::string connect = platform::Cp932(" 接続");

    for (int i = 0; i < 10; ++i) {
        const std::string section = AccountSection(i);
        AccountSlot& account = table[static_cast<size_t>(i)];
        AccountSlot& mailbox = table[static_cast<size_t>(10 + i)];

        account = AccountSlot{};
        account.host = ini.ReadString(section, "POP3HostName", "");
        account.apop = ini.ReadBool(section, "USE_APOP", false) ? 1 : 0;
        account.user = ini.ReadString(section, "POP3UserName", "");
        const std::string storedPassword = ini.ReadString(section, "POP3Password", "");
        account.displayName = ini.ReadString(section, "POP3Display", "");
        account.port = ini.ReadInteger(section, "PORT_NO", 110);
        account.countRv = ini.ReadInteger(section, "COUNT_RV", 0);
        account.uidlNon = ini.ReadInteger(section, "UIDL_NON", 0);

        if (!account.host.empty() || !account.user.empty() || !storedPassword.empty() ||
            !account.displayName.empty())
            settings.namesAccounts = true;

        mailbox = AccountSlot{};
        mailbox.apop = 1;
        mailbox.port = 110;
        mailbox.uidlNon = ini.ReadInteger(section, "UIDL_NON", 0);

        std::string& path = settings.mailboxPaths[static_cast<size_t>(i)];
        path = ini.ReadString(section, "MBOX_PATH", "");
        if (!path.empty()) settings.namesAccounts = true;
        // The path is CP932 text of the host product's; its folder's name is
        // the mailbox's user name as that text holds it.
        if (!path.empty() && platform::DirectoryExists(platform::NativePath(path))) {
            const std::string folder = MailboxFolder(path);
            const std::string name = MailboxUserName(folder);
            if (!name.empty()) {
                menu[static_cast<size_t>(10 + i)].caption = name;
                mailbox.user = name;
                const std::string passFile = platform::NativePath(MailboxPasswordFile(folder));
                if (platform::FileExists(passFile))
                    mailbox.password = MailboxPassword(passFile, passwordFiles);
            }
        }

        account.password = UnscramblePassword(storedPassword);

        ConnectMenuItem& item = menu[static_cast<size_t>(i)];
        item.visible = false;
        if (!account.host.empty() && !account.user.empty() && !account.password.empty() &&
            account.host.front() != '=' && !StartsWith(account.host, fullWidthEquals)) {
            std::string caption = "&" + LowerHex(i + 1) + ". ";
            if (!account.displayName.empty()) caption += account.displayName + " ";
            caption += "<" + account.host + ">" + connect;
            item.visible = true;
            item.caption = platform::CutToBytes(caption, kMaxCaptionBytes);
            ++settings.usableAccounts;
        }
    }

    HostDebugValues& values = settings.debug;
    values.dskcX = ini.ReadInteger("DEBUG", "DSKC_X", -999999);
    values.dskcY = ini.ReadInteger("DEBUG", "DSKC_Y", -999999);
    values.timeOut = ini.ReadInteger("DEBUG", "TIME_OUT", 60);
    if (values.timeOut < 20) values.timeOut = 20;
    values.listDraw = ini.ReadBool("DEBUG", "LIST_DRAW", false);
    values.adminPass = ini.ReadBool("OTHER", "ADMIN_PASS", false);
    return settings;
}

void ApplyPlaceholder(int usableAccounts, ConnectMenu& menu) {
    if (usableAccounts != 0) return;
    menu[0].visible = true;
    menu[0].enabled = false;
    menu[0].caption = platform::Cp932("（アカウント未登録）");
}

bool PlacementFor(const HostDebugValues& values, int width, int height, int& left, int& top) {
    if (values.dskcX == -999999 && values.dskcY == -999999) return false;
    // 64-bit so that a far-off centre cannot overflow; the result is clamped
    // into int, which only matters for absurd values.
    auto place = [](int centre, int size) {
        long long v = static_cast<long long>(centre) - size / 2;
        if (v < INT32_MIN) v = INT32_MIN;
        if (v > INT32_MAX) v = INT32_MAX;
        return static_cast<int>(v);
    };
    left = place(values.dskcX, width);
    top = place(values.dskcY, height);
    return true;
}

bool AdminPasswordMatches(const AccountTable& table, const std::string& typed) {
    if (typed.empty()) return false;
    for (int i = 0; i < 10; ++i) {
        const std::string& password = table[static_cast<size_t>(i)].password;
        if (!password.empty() && password == typed) return true;
    }
    return false;
}
