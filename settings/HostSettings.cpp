/*
 * Reads the host product's INI file into an account table, the connect menu's items and the debug
 * values, in one pass over the account sections. Each section fills one account slot and one local
 * mailbox slot. A slot that lacks anything it needs stays hidden in the menu, and the reasons are
 * kept when the section names anything at all. A mailbox's password comes from its own _PASS_.CFG,
 * which may be rewritten scrambled. ApplyPlaceholder, PlacementFor and AdminPasswordMatches then
 * work on what LoadHostSettings returns.
 */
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

// What the host product writes for a window centre it has not set.
constexpr int kUnsetCentre = -999999;

// Gives the menu accelerator digit: 10 gives "a".
std::string LowerHex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare from position 0 compares only as much text as there is, so a text shorter than the
    // prefix gives false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The mailbox's password from its "_PASS_.CFG": the first line, scrambled
// into the file once if it was plain (unless the file is to be left as it
// is). Empty when there is none or the file cannot be read or rewritten;
// `why` then says which (CP932).
std::string MailboxPassword(const std::string& passFile, PasswordFiles passwordFiles,
                            std::string& why) {
    std::vector<std::string> lines;
    platform::FileFault fault = platform::FileFault::kNone;
    // A missing file and a failed read get different reasons; either way there is no password.
    if (!platform::LoadLines(passFile, lines, &fault)) {
        why = fault == platform::FileFault::kGone
                  ? platform::Cp932("_PASS_.CFG がありません")
                  : platform::Cp932("_PASS_.CFG を読み込めません (") + ReadFaultText(fault) +
                        platform::Cp932(")");
        return {};
    }
    // An empty first line is rejected before any scrambling, so an empty line is never written
    // back.
    if (lines.empty() || lines.front().empty()) {
        why = platform::Cp932("_PASS_.CFG の 1 行目 (パスワード) が空です");
        return {};
    }
    // Only a plain line is rewritten, and only under kScramblePlain; a line that is already
    // scrambled is left as it is.
    if (!IsScrambledPasswordLine(lines.front()) && passwordFiles == PasswordFiles::kScramblePlain) {
        lines.front() = ScrambledPasswordLine(lines.front());
        // When the write fails, no password is given even though the plain one was read, so a file
        // that could not be scrambled is not used.
        if (!platform::SaveLines(passFile, lines)) {
            why = platform::Cp932("_PASS_.CFG のパスワードを暗号化して書き戻せません");
            return {};
        }
    }
    // The line is decoded from either form; a line that decodes to nothing is still reported as
    // empty.
    std::string password = PasswordFromLine(lines.front());
    if (password.empty()) why = platform::Cp932("_PASS_.CFG のパスワードが空です");
    return password;
}

// A port read from the file: its default when the key is missing or
// empty; nullopt when it is there and no port.
std::optional<int> PortOf(const platform::IniFile& ini, const std::string& section,
                          std::string& text) {
    // The raw text is handed back so that the reason for a bad port can quote it.
    text = ini.ReadString(section, "PORT_NO", "");
    // A blank or missing key means the POP3 default, 110.
    if (platform::TrimBlanks(text).empty()) return 110;
    int port = 0;
    // PORT_NO=0, 70000 or "abc" gives nullopt; the caller then uses 110 but hides the account.
    if (!platform::IniFile::ParseInteger(text, port) || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::optional<int> CentreOf(const platform::IniFile& ini, const char* key) {
    // A missing key reads as kUnsetCentre as well, so the host product's marker and a missing key
    // both mean unset.
    const int value = ini.ReadInteger("DEBUG", key, kUnsetCentre);
    if (value == kUnsetCentre) return std::nullopt;
    return value;
}

void Join(std::string& reasons, const std::string& reason) {
    // Reasons are chained with the full-width comma, in CP932 like the rest.
    if (!reasons.empty()) reasons += platform::Cp932("、");
    reasons += reason;
}

}  // namespace

std::string AccountSection(int index) {
    // Index 0..8 maps to HOST_1..HOST_9 and index 9 to HOST_A; an index outside 0..9 reads past
    // the text.
    return "HOST_" + std::string(1, "123456789A"[index]);
}

HostSettings LoadHostSettings(const std::string& programFolder, ConnectMenu& menu,
                              PasswordFiles passwordFiles) {
    const std::string path = programFolder + kHostIniName;
    const platform::IniFile read(path);
    HostSettings settings;
    settings.file = ReportIniRead(path, read.ReadFault(), read.Bytes());
    // What could not be read or parsed says nothing: no account comes from
    // it, not even one that happens to look whole.
    const platform::IniFile nothing{std::string()};
    // Every read below then goes to an empty file, so every key gives its default and no account
    // or mailbox comes from the damaged file.
    const platform::IniFile& ini = settings.file.Unknown() ? nothing : read;
    AccountTable& table = settings.accounts;
    const std::string fullWidthEquals = platform::Cp932("＝");
    const std::string connect = platform::Cp932(" 接続");

    for (int i = 0; i < kHostAccountCount; ++i) {
        const std::string section = AccountSection(i);
        const auto slot = static_cast<std::size_t>(AccountSlotOf(i));
        const auto mailboxSlot = static_cast<std::size_t>(MailboxSlotOf(i));
        AccountSlot& account = table[slot];
        AccountSlot& mailbox = table[mailboxSlot];

        // Each slot is reset first, so nothing from an earlier load survives in a slot the file no
        // longer fills.
        account = AccountSlot{};
        account.host = ini.ReadString(section, "POP3HostName", "");
        account.apop = ini.ReadBool(section, "USE_APOP", false) ? 1 : 0;
        account.user = ini.ReadString(section, "POP3UserName", "");
        const std::string storedPassword = ini.ReadString(section, "POP3Password", "");
        account.displayName = ini.ReadString(section, "POP3Display", "");
        std::string portText;
        const std::optional<int> port = PortOf(ini, section, portText);
        // A bad port still sets 110 here; the account is hidden further down.
        account.port = port.value_or(110);
        account.countRv = ini.ReadInteger(section, "COUNT_RV", 0);
        account.uidlNon = ini.ReadInteger(section, "UIDL_NON", 0);

        // Any of these four being set marks the section as meant for use, so its reasons for being
        // hidden are kept; an all-empty section stays silent.
        const bool named = !account.host.empty() || !account.user.empty() ||
                           !storedPassword.empty() || !account.displayName.empty();
        if (named) settings.namesAccounts = true;

        mailbox = AccountSlot{};
        // A mailbox slot always uses APOP on port 110 and takes UIDL_NON from its account's
        // section.
        mailbox.apop = 1;
        mailbox.port = 110;
        mailbox.uidlNon = ini.ReadInteger(section, "UIDL_NON", 0);

        std::string& mailboxPath = settings.mailboxPaths[static_cast<size_t>(i)];
        mailboxPath = ini.ReadString(section, "MBOX_PATH", "");
        std::string& mailboxWhy = settings.leftOut[mailboxSlot];
        // A path counts as naming an account even when its folder turns out unusable, so that the
        // reason gets reported.
        if (!mailboxPath.empty()) {
            settings.namesAccounts = true;
            // The path is CP932 text of the host product's; its folder's name
            // is the mailbox's user name as that text holds it.
            const std::string folder = MailboxFolder(mailboxPath);
            const std::string name = MailboxUserName(folder);
            // The checks run in order and only the first failure is recorded; the caption, the
            // user name and the password are set only when all of them pass.
            if (!platform::DirectoryExists(platform::NativePath(mailboxPath))) {
                mailboxWhy = platform::Cp932("MBOX_PATH のフォルダ (") + mailboxPath +
                             platform::Cp932(") がありません");
            } else if (name.empty()) {
                mailboxWhy = platform::Cp932("MBOX_PATH (") + mailboxPath +
                             platform::Cp932(") からフォルダ名を取り出せません");
            } else {
                menu[mailboxSlot].caption = name;
                mailbox.user = name;
                const std::string passFile = platform::NativePath(MailboxPasswordFile(folder));
                // On failure the password stays empty, and CompleteMailboxes then hides the item.
                mailbox.password = MailboxPassword(passFile, passwordFiles, mailboxWhy);
            }
        }

        // Decoded after the named test, which looked at the stored text, so a stored value that
        // decodes to empty still counts as named and is reported as missing.
        account.password = UnscramblePassword(storedPassword);

        ConnectMenuItem& item = menu[slot];
        // Hidden first; shown only when every check below passes.
        item.visible = false;
        std::string why;
        if (account.host.empty())
            Join(why, platform::Cp932("サーバー名 (POP3HostName) がありません"));
        if (account.user.empty())
            Join(why, platform::Cp932("ユーザー名 (POP3UserName) がありません"));
        if (account.password.empty())
            Join(why, platform::Cp932("パスワード (POP3Password) がありません"));
        // A host that starts with '=' or '＝' is reported as set not to be used, and the account
        // stays hidden.
        if (!account.host.empty() &&
            (account.host.front() == '=' || StartsWith(account.host, fullWidthEquals)))
            Join(why, platform::Cp932("使わない設定です (サーバー名が ＝ で始まります)"));
        // The reason quotes the text as found, for example "PORT_NO=abc".
        if (!port)
            Join(why, platform::Cp932("ポート番号 (PORT_NO=") + portText +
                          platform::Cp932(") が 1 から 65535 までの数ではありません"));
        if (why.empty()) {
            // For i = 2 with the display name Work, this gives "&3. Work <host> 接続", cut to
            // kMaxCaptionBytes bytes.
            std::string caption = "&" + LowerHex(i + 1) + ". ";
            if (!account.displayName.empty()) caption += account.displayName + " ";
            caption += "<" + account.host + ">" + connect;
            item.visible = true;
            item.caption = platform::CutToBytes(caption, kMaxCaptionBytes);
            ++settings.usableAccounts;
        } else if (named) {
            settings.leftOut[slot] = why;
        }
    }

    HostDebugValues& values = settings.debug;
    values.dskcX = CentreOf(ini, "DSKC_X");
    values.dskcY = CentreOf(ini, "DSKC_Y");
    values.timeOut = ini.ReadInteger("DEBUG", "TIME_OUT", 60);
    // TIME_OUT defaults to 60 and is raised to at least 20, so 5 becomes 20.
    if (values.timeOut < 20) values.timeOut = 20;
    values.listDraw = ini.ReadBool("DEBUG", "LIST_DRAW", false);
    values.adminPass = ini.ReadBool("OTHER", "ADMIN_PASS", false);
    return settings;
}

void ApplyPlaceholder(int usableAccounts, ConnectMenu& menu) {
    if (usableAccounts != 0) return;
    // With no usable account, the first item stays visible but disabled, as a notice.
    menu[0].visible = true;
    menu[0].enabled = false;
    menu[0].caption = platform::Cp932("（アカウント未登録）");
}

bool PlacementFor(const HostDebugValues& values, int width, int height, int& left, int& top) {
    // False when neither centre is set; no place is given then.
    if (!values.dskcX && !values.dskcY) return false;
    // 64-bit so that a far-off centre cannot overflow; the result is clamped
    // into int, which only matters for absurd values.
    auto place = [](int centre, int size) {
        // A centre of 800 and a width of 600 give left 500; the halving drops the odd pixel, so a
        // width of 601 also gives 500.
        long long v = static_cast<long long>(centre) - size / 2;
        if (v < INT32_MIN) v = INT32_MIN;
        if (v > INT32_MAX) v = INT32_MAX;
        return static_cast<int>(v);
    };
    left = place(values.dskcX.value_or(kUnsetCentre), width);
    top = place(values.dskcY.value_or(kUnsetCentre), height);
    return true;
}

bool AdminPasswordMatches(const AccountTable& table, const std::string& typed) {
    // An empty entry never matches, even when some account has no password.
    if (typed.empty()) return false;
    for (int i = 0; i < kHostAccountCount; ++i) {
        const std::string& password = table[static_cast<size_t>(AccountSlotOf(i))].password;
        // Only account slots are checked, so a mailbox password from _PASS_.CFG never matches.
        if (!password.empty() && password == typed) return true;
    }
    return false;
}
