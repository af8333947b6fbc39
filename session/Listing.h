// The pure parts of connecting and listing: the view range, the size and ID
// tables, the connecting text, the index of the host product's known-message
// log, and the row step that turns one message into one list row.
//
// Nothing here touches a socket or a widget: the mail operations reach the
// row step through MailOperations, so the step runs against fakes in tests.
// Texts are CP932. Not thread-safe; the interface thread owns a listing.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "pop3/MailLibrary.h"
#include "session/HostFiles.h"
#include "session/MessageRow.h"

// The view options H0..H3.
enum class ViewPortion { All, FirstHalf, MiddleHalf, LastHalf };

struct ViewRange {
    int first = 1;
    int last = 0;
    bool Contains(int number) const { return first <= number && number <= last; }
};

// The message numbers that get a row for `count` messages. The portions
// overlap on purpose: the first half ends at count / 2 + 1 and the last
// starts at count / 2; the middle starts at count / 4, which is 0 below four
// messages (numbers start at 1, so nothing is lost).
ViewRange ComputeViewRange(ViewPortion portion, int count);

// The clicked item's caption without its first character (the accelerator
// mark) followed by "中 ...".
std::string ConnectingText(std::string_view caption);

// "%s %d/%d": the progress line of the listing.
std::string ProgressText(const std::string& connectingText, int number, int count);

// "既知" for the host product's accounts, "既存" for its local mailboxes.
// CP932.
std::string KnownColumnCaption(int slot);

// The host product's file number of a slot, 1..10: its account's number,
// for a local mailbox that of the account it belongs to.
int FileNumberOfSlot(int slot);

// A size or ID table: the listing body that a worker left, one line per
// message, line i-1 belonging to message i. Reading a line for message i
// first drops that line when it is empty, so the lines after it move up.
//
// Lines are read for increasing message numbers within one listing (the
// listing's own order); a line before the last one read is never read again.
class ListingTable {
  public:
    ListingTable() = default;
    // Splits at CR LF, LF or CR.
    explicit ListingTable(std::string_view body);

    // The value of message `number`'s line: its text after the first blank,
    // or the whole line when it has none. False when there is no such line.
    bool ValueOf(int number, std::string& value);

    std::size_t LineCount() const { return lines_ ? lines_->spans.size() - removed_ : 0; }

  private:
    // The body once, and where each line of it lies: a table of a hundred
    // thousand lines is one allocation, not one per line, and a copy of the
    // table (the header plan's dry run takes one) shares them.
    struct Lines {
        std::string text;
        std::vector<platform::LineSpan> spans;
    };
    std::shared_ptr<const Lines> lines_;
    std::size_t removed_ = 0;  // empty lines dropped so far
};

// The known-message log of one listing with a matched flag per entry.
// Matching follows one rule: a message takes the first entry, in file order,
// that is not yet matched, whose ID line equals the message's unique ID and
// whose summary has a sender/subject separator. Entries are indexed by ID so
// that a listing of many messages never rescans the log.
class KnownLogIndex {
  public:
    struct Match {
        bool found = false;      // an entry was taken and is now matched
        bool dateTaken = false;  // `date` holds an entry's date
        std::string date;        // characters 13..31 of the summary
        std::string sender;
        std::string subject;
        bool multipart = false;  // the summary begins with "*"
    };

    KnownLogIndex() = default;
    explicit KnownLogIndex(const std::vector<KnownLogEntry>& entries);

    // Looks `uniqueId` up and marks the entry it takes. An entry whose ID
    // matches but whose summary lacks a separator is passed over and stays
    // unmatched; its date is still taken unless a later entry matches, just
    // as a scan from the first entry would leave it.
    Match Take(const std::string& uniqueId);

    std::size_t EntryCount() const { return entries_.size(); }
    bool Matched(std::size_t entry) const { return matched_.at(entry); }

  private:
    struct Parsed {
        std::string date;
        std::string sender;
        std::string subject;
        bool separator = false;
        bool multipart = false;
    };
    struct Group {
        std::vector<std::size_t> withSeparator;  // file order
        std::size_t next = 0;                    // first of them not yet matched
        std::size_t lastWithout = 0;             // 1-based; 0 = none
    };
    std::vector<Parsed> entries_;
    std::vector<bool> matched_;
    std::unordered_map<std::string, Group> byId_;
};

// The mail operations the row step may ask for (the library's calls, bound
// to the session by the caller), and the short pause after a header.
struct MailOperations {
    std::function<int(int number)> getSize;
    std::function<int(int number, std::string& uid)> getUid;
    std::function<int(int number, MailHeader& header, std::size_t capacity)> getHeader;
    std::function<void()> pauseAfterHeader;
};

// Everything one listing carries from row to row.
struct ListingData {
    int count = 0;
    ListingTable sizes;
    ListingTable ids;
    bool idMode = true;  // off for the rest of the listing once an ID is missing
    ErrorMark errorMark;
    KnownLogIndex log;
    // The log is there but could not be read: whether a message is known
    // cannot be told, and a row says so ("?") instead of "no".
    bool logUnknown = false;
    bool simpleDisplay = false;
};

enum class RowStepResult {
    Added,         // `row` holds the new row
    SizeFailed,    // "メールサイズの確認に失敗しました。"
    HeaderFailed,  // "メールヘッダーの受信に失敗しました。"
};

// Builds the row of message `number`: size from the table or the library,
// unique ID from the table or the library, the error mark, the log match,
// and the header unless the log gave sender and subject. No header is asked
// for when the log knows the message or the simple display is on.
RowStepResult BuildRow(ListingData& listing, int number, const MailOperations& mail,
                       MessageRow& row);

// The longest unique ID kept, in bytes.
constexpr std::size_t kUniqueIdMax = 255;

// The byte capacity of the sender, subject and raw header fields of a
// message of `size` bytes: the larger of 2 * size + 4100 and 65536.
std::size_t HeaderFieldCapacity(long long size);

// The size column: (size + 1023) / 1024 in decimal.
std::string SizeText(long long size);
