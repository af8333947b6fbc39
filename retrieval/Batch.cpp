/*
 * Derives the batch command's mode and display name from a CP932 menu caption, sizes the staging
 * buffer from a row's size text, builds the confirmation, progress and summary texts, and writes
 * receive or delete marks over a row's date text. Character boundaries come from
 * platform::CharLength, so neither the caption trim nor a mark splits a double-byte character.
 */
#include "retrieval/Batch.h"

#include <cstdio>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Text.h"
#include "session/MessageRow.h"

namespace retrieval {
namespace {

// The loop walks whole characters from the start, and any character reaching past the mark's end
// has its bytes beyond the mark blanked. Example: with "*" over a date that opens with a two-byte
// character, i=0 gives next=2, so byte 1 becomes ' ', then byte 0 becomes '*'.
std::string WithMark(std::string_view date, std::string_view mark) {
    if (date.size() <= mark.size()) return std::string(mark);
    std::string text(date);
    // A double-byte character that straddles the mark's end would leave its
    // trail byte standing alone, to be read as some other character.
    for (std::size_t i = 0; i < mark.size();) {
        std::size_t next = i + platform::CharLength(text, i);
        for (std::size_t j = mark.size(); j < next; ++j) text[j] = ' ';
        i = next;
    }
    text.replace(0, mark.size(), mark);
    return text;
}

}  // namespace

BatchMode ModeFromCaption(std::string_view caption) {
    BatchMode mode;
    // A nonzero position from AnsiPos means the word occurs anywhere in the caption.
    mode.receive = platform::AnsiPos(platform::Cp932("受信"), caption) != 0;
    mode.remove = platform::AnsiPos(platform::Cp932("削除"), caption) != 0;
    mode.disconnect = platform::AnsiPos(platform::Cp932("切断"), caption) != 0;
    // Drop the last four characters (the accelerator suffix), counting
    // double-byte characters as one so that none is cut in half.
    std::vector<std::size_t> starts;
    // starts collects the byte offset at which each character begins.
    for (std::size_t i = 0; i < caption.size(); i += platform::CharLength(caption, i))
        starts.push_back(i);
    // For "一括受信(&G)", eight characters, keep is the offset of "(", so the name is "一括受信"; a
    // caption of four characters or fewer gives an empty name.
    std::size_t keep = starts.size() > 4 ? starts[starts.size() - 4] : 0;
    mode.name = std::string(caption.substr(0, keep));
    return mode;
}

bool StagingCapacity(std::string_view sizeText, std::size_t& capacity, long long& sizeKb) {
    long long kb = 0;
    if (!SizeKbOf(sizeText, kb)) return false;
    sizeKb = kb;
    const long long maxKb = static_cast<long long>(kMaxStagingCapacity / 1536);
    // Comparing kilobytes with maxKb first keeps kb*1536 from passing the cap. For example, 12 KB
    // gives 18432 bytes, raised to 51200, and 100 KB gives 153600.
    if (kb > maxKb) {
        capacity = kMaxStagingCapacity;
    } else {
        long long bytes = kb * 1024 * 3 / 2;
        capacity = bytes < 51200 ? 51200 : static_cast<std::size_t>(bytes);
    }
    return true;
}

std::string ProgressText(int number, int position, int total) {
    char text[96];
    std::snprintf(text, sizeof text, platform::Cp932("No.%d 処理中 ... %d/%d").c_str(), number,
                  position, total);
    return text;
}

std::string ConfirmText(const BatchMode& mode) {
    return "\"" + mode.name + "\"" + platform::Cp932(" を実行しても宜しいですか？");
}

std::string ConfirmText(const BatchMode& mode, int total) {
    std::string text = ConfirmText(mode) + "\n" + platform::Cp932("対象のメール ： ") +
                       std::to_string(total) + platform::Cp932(" 件");
    // The irreversibility warning is added only when the mode deletes.
    if (mode.remove)
        text += "\n" + platform::Cp932("サーバー上のメールの削除は、切断の後には取り消せません。");
    return text;
}

std::string SummaryText(const BatchMode& mode, int received, int deleted, int total, bool stopped) {
    std::string text = "\"" + mode.name + "\"" +
                       platform::Cp932(stopped ? " を中止しました。\n" : " を完了しました。\n");
    char line[96];
    if (mode.receive) {
        std::snprintf(line, sizeof line, platform::Cp932("\n受信 ： %d/%d 件").c_str(), received,
                      total);
        text += line;
    }
    if (mode.remove) {
        std::snprintf(line, sizeof line, platform::Cp932("\n削除 ： %d/%d 件").c_str(), deleted,
                      total);
        text += line;
    }
    return text;
}

bool HasReceiveMark(std::string_view date) {
    // Only the first byte is checked, so a date carrying the delete mark "**" also counts as
    // received.
    return !date.empty() && date[0] == '*';
}

std::string WithReceiveMark(std::string_view date) {
    return WithMark(date, "*");
}
std::string WithDeleteMark(std::string_view date) {
    return WithMark(date, "**");
}

}  // namespace retrieval
