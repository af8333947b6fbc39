#include "retrieval/SaveFiles.h"

#include <cassert>
#include <cstdio>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace retrieval {
namespace {

const char kNoDateName[] = "000000000000";

// Longer than any date could give, and far enough from the file system's
// limit that the ".999" counter still fits.
constexpr std::size_t kLongestName = 64;

// Whether `name` can only ever mean a file directly inside the save folder.
// Only ASCII letters, digits, "." and "-" count: a double-byte character may
// hide a "/" or "\" from a check and show it to the operating system, and
// "\" itself turns into "/" there.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '.' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// Whether Windows opens `name` as the very file it names. It drops trailing
// dots (and spaces, which no save name has), so "1601." would be written as
// "1601", another message's name; and CON, PRN, AUX, NUL, COM0-9 and LPT0-9,
// in any case and with any extension, name devices in every folder, so a
// message "saved" there would be gone. SAVE/ is read on Windows wherever it
// lies, on a share or a FAT volume as well, so the rule holds everywhere.
bool WindowsKeepsName(std::string_view name) {
    if (name.ends_with('.')) return false;
    std::string stem(name.substr(0, name.find('.')));
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return false;
    const bool numbered = stem.size() == 4 &&
                          (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
                          stem[3] <= '9';
    return !numbered;
}

// The part after the last "/" or "\", byte by byte: no separator can be
// hidden behind a lead byte.
std::string_view FileNamePart(std::string_view path) {
    const std::size_t last = path.find_last_of("/\\");
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

}  // namespace

std::string SaveFolderPath() {
    return platform::ProgramFolder() + "SAVE/";
}
std::string EmergencyFolderPath() {
    return platform::ProgramFolder() + "LOG/999999/";
}

std::string SaveBaseName(std::string_view dateText) {
    std::string name(dateText);
    platform::RemoveAll(name, "/");
    platform::RemoveAll(name, ":");
    platform::RemoveAll(name, " ");
    // Drop the century digits; whole characters, so no trail byte is left
    // behind on its own.
    std::size_t cut = 0;
    for (int i = 0; i < 2 && cut < name.size(); ++i) cut += platform::CharLength(name, cut);
    name.erase(0, cut);
    if (name.size() > kLongestName || !IsPlainFileName(name) || !WindowsKeepsName(name) ||
        name.ends_with(kPartialSuffix))
        name = kNoDateName;
    assert(IsPlainFileName(name));
    return name;
}

bool PathTaken(std::string_view path) {
    return platform::FileExists(path) || platform::DirectoryExists(path);
}

std::string ChooseSavePath(std::string_view saveFolder, std::string_view dateText) {
    const std::string base = std::string(saveFolder) + SaveBaseName(dateText);
    if (!PathTaken(base)) return base;
    char suffix[8];
    for (int i = 0; i <= 999; ++i) {
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        std::string path = base + suffix;
        if (!PathTaken(path)) return path;
    }
    return {};
}

namespace {

// Moves the temp file to `target` and flushes it with its folder.
StoreResult MoveAndFlush(std::string_view tempPath, std::string_view saveFolder,
                         const std::string& target, platform::FileFault* why) {
    if (!platform::MoveFileNoReplace(tempPath, target, why)) return StoreResult::MoveFailed;
    // The message may be deleted on the server only once both its bytes and
    // its name in the folder would survive a crash.
    if (!platform::SyncFile(target, why) || !platform::SyncFolder(saveFolder, why))
        return StoreResult::NotDurable;
    return StoreResult::Stored;
}

}  // namespace

namespace {

// Moves the temp file into the first free name of those `nameAt` gives for
// the rounds 0 to `rounds` (an empty name: none left). A name taken between
// the look and the move sends it on to the next round; any other failure
// ends it.
template <typename NameAt>
StoreResult MoveIntoFreeName(std::string_view tempPath, std::string_view saveFolder, int rounds,
                             NameAt nameAt, std::string& stored, platform::FileFault* why) {
    if (!platform::FileExists(tempPath)) return StoreResult::NoTempFile;
    for (int round = 0; round <= rounds; ++round) {
        const std::string target = nameAt(round);
        if (target.empty()) return StoreResult::NoFreeName;
        if (PathTaken(target)) continue;
        platform::FileFault fault = platform::FileFault::kNone;
        const StoreResult result = MoveAndFlush(tempPath, saveFolder, target, &fault);
        if (why != nullptr) *why = fault;
        if (result != StoreResult::MoveFailed) {
            stored = target;
            return result;
        }
        if (fault != platform::FileFault::kNameTaken || !PathTaken(target)) return result;
    }
    return StoreResult::NoFreeName;
}

}  // namespace

StoreResult StoreMessage(std::string_view tempPath, std::string_view saveFolder,
                         std::string_view dateText, std::string& savePath,
                         platform::FileFault* why) {
    // The name chosen when the batch began, while it is free; then the next
    // free one for the date, each time anew. Every round that finds its
    // name taken moves on to a later one, so 1001 names bound the rounds.
    auto nameAt = [&](int round) {
        if (round == 0 && !savePath.empty() && !PathTaken(savePath)) return savePath;
        return ChooseSavePath(saveFolder, dateText);
    };
    return MoveIntoFreeName(tempPath, saveFolder, 1001, nameAt, savePath, why);
}

StoreResult StorePartial(std::string_view tempPath, std::string_view saveFolder,
                         std::string_view savePath, std::string& partialPath,
                         platform::FileFault* why) {
    // The save name marked ".partial", then "-1.partial" up to "-999.partial".
    auto nameAt = [&](int round) {
        std::string target(savePath);
        if (round > 0) target += "-" + std::to_string(round);
        target += kPartialSuffix;
        return target;
    };
    return MoveIntoFreeName(tempPath, saveFolder, 999, nameAt, partialPath, why);
}

std::string EmergencyName(std::string_view savePath) {
    std::string name(FileNamePart(savePath));
    // The name lands in another folder: only a plain one goes there as it is.
    if (!IsPlainFileName(name)) name = kNoDateName;
    if (name.find('.') == std::string::npos) name += ".TXT";
    platform::RemoveAll(name, ".");
    name.insert(0, name.rfind(kNoDateName, 0) == 0 ? "00" : "20");
    return name + ".eml";
}

bool EmergencyContent(std::string_view saved, std::string& content, EmergencyLines kept) {
    content.clear();
    std::vector<std::string> lines = platform::SplitLines(saved);
    if (lines.empty()) return false;
    // The last line is the reply's terminator line.
    if (kept == EmergencyLines::kWithoutLast) lines.pop_back();
    for (std::string& line : lines) {
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        content += line;
        content += "\r\n";
    }
    return true;
}

bool WriteEmergencyCopy(std::string_view savePath, std::string_view emergencyFolder,
                        EmergencyLines lines) {
    std::string saved;
    if (!platform::ReadFileBytes(savePath, saved)) return false;
    std::string content;
    if (!EmergencyContent(saved, content, lines)) return false;
    return platform::WriteFileAtomic(std::string(emergencyFolder) + EmergencyName(savePath),
                                     content);
}

void RemoveTempFile(std::string_view tempPath) {
    if (platform::FileExists(tempPath)) platform::DeleteFile(tempPath);
}

void RemoveLeftoverTempFiles(std::string_view programFolder) {
    const std::string folder(programFolder);
    for (const char* path : {"SAVE/_mfdkest.tmp", "TEMP/_mfdkest.tmp"})
        RemoveTempFile(folder + path);
}

}  // namespace retrieval
