/*
 * Turns the settings file's account sections into mailbox entries, and a mailbox folder into its
 * numbered messages. LoadMailboxes resolves each MBOX_PATH. ScanMessages lists the ".eml" files
 * and loads each through LoadMessageText, so a message's size counts CR LF line ends. It then
 * hashes the file name's CP932 form for the UIDL and reads the X-UIDL field for the OIDL.
 * MultilineBody builds RETR and TOP bodies from that same text, so sizes match the octets before
 * dot-stuffing. ReadMailboxPassword reads the file on every call, so a changed password applies at
 * the next login.
 */
#include "tools/localpop/Maildrop.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "settings/HostSettings.h"
#include "settings/MailboxNames.h"

namespace localpop {

namespace {

// Accepts 1 to 255 bytes, each a visible ASCII character (0x21..0x7E); one blank, control byte or
// byte above 0x7E rejects the whole word.
bool IsPrintableWord(const std::string& text) {
    if (text.empty() || text.size() > 255) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 0x21 && u <= 0x7E;
    });
}

// The first word of the header field X-UIDL, or empty.
std::string UpstreamId(const std::string& text) {
    // Only header lines are searched, so an X-UIDL line in the body is never taken. Only the first
    // matching field counts: if its word is not printable, the result is empty and later fields
    // are not tried.
    for (const std::string& line : platform::SplitLines(text)) {
        if (line.empty()) break;  // end of the header
        // size > 7 needs at least one character after the colon; the name matches in any case,
        // e.g. "X-Uidl: 17a3 x" yields "17a3".
        if (line.size() > 7 && platform::AnsiLowerCase(line.substr(0, 7)) == "x-uidl:") {
            std::string value(platform::TrimBlanks(line.substr(7)));
            std::size_t blank = value.find_first_of(" \t");
            if (blank != std::string::npos) value.resize(blank);
            return IsPrintableWord(value) ? value : std::string();
        }
    }
    return {};
}

bool EndsWithEml(const std::string& name) {
    // size > 4 leaves out a file named just ".eml"; "A.EML" matches.
    return name.size() > 4 && platform::AnsiLowerCase(name.substr(name.size() - 4)) == ".eml";
}

}  // namespace

std::vector<MailboxConfig> LoadMailboxes(const std::string& iniPath) {
    platform::IniFile ini(iniPath);
    std::size_t slash = platform::LastDelimiter("\\/", iniPath);
    // base keeps the trailing delimiter so that a relative path can be appended directly; with no
    // delimiter the current folder is used.
    std::string base = slash == std::string::npos ? "./" : iniPath.substr(0, slash + 1);
    std::vector<MailboxConfig> mailboxes;
    // Ten account slots; each that has no MBOX_PATH, no existing folder or no derivable user name
    // is skipped silently.
    for (int account = 0; account < 10; ++account) {
        std::string path = ini.ReadString(AccountSection(account), "MBOX_PATH", "");
        if (path.empty()) continue;
        // A leading slash or backslash, or a colon in second place as in "D:", counts as absolute.
        bool absolute =
            path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':');
        if (!absolute) path = base + path;
        if (!platform::DirectoryExists(platform::NativePath(path))) continue;
        std::string folder = MailboxFolder(path);
        std::string name = MailboxUserName(folder);
        if (name.empty()) continue;
        mailboxes.push_back(MailboxConfig{name, folder});
    }
    return mailboxes;
}

std::string ReadMailboxPassword(const std::string& folder) {
    std::vector<std::string> lines;
    // The folder is CP932 text from the settings file; files want the
    // system's own path.
    std::string path = platform::NativePath(MailboxPasswordFile(folder));
    if (!platform::FileExists(path) || !platform::LoadLines(path, lines) || lines.empty())
        return {};
    return PasswordFromLine(lines.front());
}

bool LoadMessageText(const std::string& path, std::string& text) {
    std::string bytes;
    if (!platform::ReadFileBytes(path, bytes)) return false;
    text.clear();
    // Each line gains CR LF, possibly where only LF stood; the extra 1/32 leaves room for that
    // growth.
    text.reserve(bytes.size() + bytes.size() / 32);
    // Every line, the last included, gets CR LF here, so size and the RETR status count the same
    // bytes.
    for (const std::string& line : platform::SplitLines(bytes)) {
        text += line;
        text += "\r\n";
    }
    return true;
}

std::vector<Message> ScanMessages(const std::string& folder) {
    // File names as the system has them; the IDs are taken from their CP932
    // form, as the host product would see them.
    std::vector<std::string> names;
    std::error_code error;
    const std::string native = platform::NativePath(folder);
    for (const auto& entry : std::filesystem::directory_iterator(native, error)) {
        std::string name = entry.path().filename().string();
        if (EndsWithEml(name) && entry.is_regular_file(error)) names.push_back(name);
    }
    // Sorted native names fix the message numbers; the list is built once per login, so numbers
    // hold for the session.
    std::sort(names.begin(), names.end());
    std::vector<Message> messages;
    for (const std::string& fileName : names) {
        const std::string name = platform::Utf8ToCp932(fileName);
        Message message;
        message.path = native + "/" + fileName;
        std::string text;
        // An unreadable file is skipped, and the numbers close up over the gap.
        if (!LoadMessageText(message.path, text)) continue;
        message.size = static_cast<long long>(text.size());
        message.uidl = platform::Md5Hex(name);
        message.oidl = UpstreamId(text);
        if (message.oidl.empty()) message.oidl = message.uidl;
        messages.push_back(std::move(message));
    }
    return messages;
}

// Body lines are counted only after the empty line that ends the header. With bodyLines 2, the
// header and the empty line are copied, then two body lines are copied, and the third line breaks
// the loop.
std::string MultilineBody(const std::string& text, long long bodyLines) {
    std::string out;
    out.reserve(text.size() + 16);
    bool inBody = false;
    long long sent = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // Past the last line, at goes beyond the text and the loop ends, so text ending in CR LF
        // adds no extra empty line.
        at = end + 2;
        if (inBody) {
            if (bodyLines >= 0 && sent >= bodyLines) break;
            ++sent;
        }
        // Dot-stuffing: a line ".x" goes out as "..x", so no content line can look like the
        // ".\r\n" terminator.
        if (!line.empty() && line.front() == '.') out += '.';
        out += line;
        out += "\r\n";
        // The header's empty line itself is always sent, even with bodyLines 0.
        if (!inBody && line.empty()) inBody = true;
    }
    out += ".\r\n";
    return out;
}

}  // namespace localpop
