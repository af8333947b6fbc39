// The pure rules of the batch receive/delete command: its mode from the menu
// caption, the staging buffer's size, the texts it shows and the marks it
// writes into a row's date text. Texts are CP932.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace retrieval {

struct BatchMode {
    bool receive = false;     // the caption holds "受信"
    bool remove = false;      // the caption holds "削除"
    bool disconnect = false;  // the caption holds "切断"
    std::string name;         // the caption without its last four characters, "(&G)"
};

// The mode of the command whose menu caption is `caption`.
BatchMode ModeFromCaption(std::string_view caption);

// The staging buffer never grows beyond this, whatever size a server
// lists: the fetch cuts its buffer copy to the capacity and writes the
// whole message to the temp file, so a smaller buffer loses nothing.
constexpr std::size_t kMaxStagingCapacity = std::size_t{256} << 20;

// The staging buffer's capacity for a size text ("12" or "* 12"): every
// "* " removed, the rest read as a decimal integer of KB, 1536 bytes a KB,
// at least 51200, at most kMaxStagingCapacity. False when the text is no
// integer. `sizeKb` gets the integer read.
bool StagingCapacity(std::string_view sizeText, std::size_t& capacity, long long& sizeKb);

// "No.%d 処理中 ... %d/%d".
std::string ProgressText(int number, int position, int total);

// "\"%s\" を実行しても宜しいですか？".
std::string ConfirmText(const BatchMode& mode);
// The same question, with below it how many messages it acts on and, for
// the deleting commands, that a deletion on the server cannot be undone.
std::string ConfirmText(const BatchMode& mode, int total);

// "\"%s\" を完了しました。\n", then "\n受信 ： %d/%d 件" when receiving and
// "\n削除 ： %d/%d 件" when deleting.
std::string SummaryText(const BatchMode& mode, int received, int deleted, int total,
                        bool stopped = false);

// A date text beginning with "*" was received earlier.
bool HasReceiveMark(std::string_view date);

// "*" over the first byte / "**" over the first two bytes; the text keeps
// its length, except that a text shorter than the mark becomes the mark. A
// double-byte character cut by the mark loses its trail byte to a blank.
std::string WithReceiveMark(std::string_view date);
std::string WithDeleteMark(std::string_view date);

}  // namespace retrieval
