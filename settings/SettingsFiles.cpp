/*
 * Turns the platform's read result and a file's bytes into a FileReport, and renders reports as
 * CP932 messages. ReportIniRead builds on ReportTextRead by taking the fault-based state first.
 * Only for a file actually read does it examine the bytes, in this order: UTF-16 mark, NUL byte,
 * missing section line, then UTF-8. IniKnown reuses these same checks, so reading and writing
 * judge a file alike.
 */
#include "settings/SettingsFiles.h"

#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

// Splits at CR or LF and treats a line as a section header when its first non-blank character is
// '['. A CRLF pair only yields an empty line in between, which is skipped.
bool HasSectionLine(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = platform::TrimBlanks(bytes.substr(at, end - at));
        if (!line.empty() && line.front() == '[') return true;
        at = end + 1;
    }
    return false;
}

bool Blank(std::string_view bytes) {
    for (char c : bytes)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

bool BeyondAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace

FileReport ReportIniRead(std::string_view path, platform::FileFault fault, std::string_view bytes) {
    FileReport report = ReportTextRead(path, fault);
    // A missing or unreadable file keeps its fault state; the byte checks apply only to bytes that
    // were actually read.
    if (!report.Read()) return report;
    auto unparseable = [&](const char* whyUtf8) {
        report.state = FileReadState::kUnparseable;
        report.whyUnparseable = platform::Cp932(whyUtf8);
        return report;
    };
    // Both byte orders of the mark count. UTF-16 is tested before the NUL check, which such text
    // would also fail, so the message names the more specific cause.
    if (bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF &&
                               static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                              (static_cast<unsigned char>(bytes[0]) == 0xFE &&
                               static_cast<unsigned char>(bytes[1]) == 0xFF)))
        return unparseable("UTF-16 で保存されています");
    if (bytes.find('\0') != std::string_view::npos)
        return unparseable("テキストではないデータ (NUL 文字) を含んでいます");
    // An empty or blank file passes as read and holds no values, while any other text without a
    // single "[" line is refused.
    if (!Blank(bytes) && !HasSectionLine(bytes))
        return unparseable("[セクション] の行がひとつもありません");
    // CP932 Japanese is practically never valid UTF-8 beyond a character or
    // two, while UTF-8 Japanese often passes for CP932: UTF-8 is the test.
    report.utf8 = bytes.substr(0, 3) == "\xEF\xBB\xBF" ||
                  (BeyondAscii(bytes) && platform::IsValidUtf8(bytes));
    return report;
}

FileReport ReportTextRead(std::string_view path, platform::FileFault fault) {
    FileReport report;
    report.path = platform::PathToText(path);
    if (fault == platform::FileFault::kNone) return report;
    // Only kGone counts as missing. Every other fault counts as unreadable, so the file's defaults
    // are never assumed.
    report.state =
        fault == platform::FileFault::kGone ? FileReadState::kMissing : FileReadState::kUnreadable;
    report.fault = fault;
    return report;
}

std::string ReadFaultText(platform::FileFault fault) {
    switch (fault) {
        case platform::FileFault::kNoPermission:
            return platform::Cp932(
                "読み取りの権限がないか、ほかのプログラムがファイルを使用中です");
        case platform::FileFault::kIoError:
            return platform::Cp932("読み取り中に装置のエラーが起きました");
        case platform::FileFault::kGone:
            return platform::Cp932("ファイルがありません");
        case platform::FileFault::kOther:
            return platform::Cp932("ファイルとして開けません (フォルダなど)");
        case platform::FileFault::kNone:
        case platform::FileFault::kNoSpace:
        case platform::FileFault::kTooLarge:
        case platform::FileFault::kReadOnly:
        case platform::FileFault::kNameTaken:
            break;
    }
    // Write-side faults and kNone have no reading message of their own and share this general
    // text.
    return platform::Cp932("読み取れません");
}

std::string FileProblemText(const FileReport& report) {
    switch (report.state) {
        case FileReadState::kRead:
            return {};
        case FileReadState::kMissing:
            return report.path + platform::Cp932(" が見つかりません。");
        case FileReadState::kUnreadable:
            return report.path + platform::Cp932(" を読み込めませんでした (") +
                   ReadFaultText(report.fault) + platform::Cp932(")。");
        case FileReadState::kUnparseable:
            return report.path + platform::Cp932(" は設定ファイルとして読めません (") +
                   report.whyUnparseable + platform::Cp932(")。");
    }
    return {};
}

std::string Utf8Text(const FileReport& report) {
    if (!report.Read() || !report.utf8) return {};
    return report.path + platform::Cp932(
                             " は UTF-8 で保存されているため、日本語の名前が正しく表示されません。"
                             "Shift_JIS (CP932) で保存し直してください。");
}

bool IniKnown(const platform::IniFile& ini) {
    return !ReportIniRead(ini.Path(), ini.ReadFault(), ini.Bytes()).Unknown();
}
