/*
 * Tests the steps that turn a POP3 listing into table rows: the visible range of messages, the
 * caption and progress texts, the size and ID tables, and the per-message row step. Each RowStep
 * test builds a ListingData from size and ID table text plus a log of known messages. It then
 * calls BuildRow in message order through FakeMail's callbacks, so the recorded calls show which
 * library requests each row needed. The step changes the listing's state between rows, turning
 * idMode off and marking log entries as used, so later rows depend on earlier ones. KnownLogIndex
 * is also compared with ReferenceLog, a plain scan, on random logs.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/CodePage.h"
#include "session/Listing.h"

namespace {

// A summary line of the host product's log: mark, 11 unread characters, the
// date at 13..31, 2 unread characters, then sender, separator and subject.
std::string Summary(const std::string& date, const std::string& senderSepSubject,
                    bool multipart = false) {
    // Worked layout: the mark is at index 0 and the 11 filler characters at 1..11. The
    // 19-character date sits at 12..30 and the two blanks at 31..32, so the sender starts at index
    // 33. These are the offsets ReferenceLog reads with substr(12, 19) and substr(33). A leading
    // '*' marks a multipart message.
    return std::string(multipart ? "*" : " ") + "0123456789A" + date + "  " + senderSepSubject;
}

// The library as the row step sees it; records every request.
struct FakeMail {
    // Keyed by message number. A number missing from a map makes its callback fail with -1, which
    // is how the row step sees a library failure.
    std::map<int, int> sizes;
    std::map<int, std::string> uids;
    std::map<int, MailHeader> headers;
    // One entry per callback in call order, such as "size 3" or "header 2", so tests can compare
    // the exact request sequence.
    std::vector<std::string> calls;

    MailOperations Ops() {
        MailOperations ops;
        // Each lambda captures this, so the FakeMail must outlive the MailOperations it returns;
        // the tests keep both in the same scope.
        ops.getSize = [this](int n) {
            calls.push_back("size " + std::to_string(n));
            auto it = sizes.find(n);
            return it == sizes.end() ? -1 : it->second;
        };
        ops.getUid = [this](int n, std::string& uid) {
            calls.push_back("uid " + std::to_string(n));
            auto it = uids.find(n);
            if (it == uids.end()) return -1;
            uid = it->second;
            return 0;
        };
        // The third argument, the header capacity, is ignored by the fake.
        ops.getHeader = [this](int n, MailHeader& header, std::size_t) {
            calls.push_back("header " + std::to_string(n));
            auto it = headers.find(n);
            if (it == headers.end()) return -1;
            header = it->second;
            return 0;
        };
        return ops;
    }
    int HeaderRequests() const {
        int n = 0;
        // rfind with position 0 can only match at the very start, so this counts the entries that
        // begin with "header ".
        for (const auto& c : calls) n += c.rfind("header ", 0) == 0;
        return n;
    }
};

MailHeader Header(const std::string& date, const std::string& sender, const std::string& subject,
                  const std::string& raw = "From: x\r\n") {
    // The aggregate order is subject, date, sender, raw. The default raw has no multipart
    // Content-Type, so a row built from it gets no "* " size mark.
    return MailHeader{subject, date, sender, raw};
}

// Wraps the size and ID texts as ListingTable and the log as KnownLogIndex. idMode and
// simpleDisplay keep their ListingData defaults, and tests set them afterwards where they matter.
ListingData Listing(int count, const std::string& sizes, const std::string& ids,
                    const std::vector<KnownLogEntry>& log = {}) {
    ListingData data;
    data.count = count;
    data.sizes = ListingTable(sizes);
    data.ids = ListingTable(ids);
    data.log = KnownLogIndex(log);
    return data;
}

// Expects every row it builds to come back Added; tests that look for another result call BuildRow
// themselves.
MessageRow Build(ListingData& data, int number, FakeMail& mail) {
    MessageRow row;
    EXPECT_EQ(BuildRow(data, number, mail.Ops(), row), RowStepResult::Added);
    return row;
}

}  // namespace

// Each case is a portion, a message count and the expected first and last numbers. For 10 messages
// the first half (1..6) and the last half (5..10) overlap on 5 and 6, and the middle half spans
// 2..8.
TEST(ViewRange, PortionsOverlapAsTheOptionsSay) {
    struct Case {
        ViewPortion portion;
        int count, first, last;
    } cases[] = {
        {ViewPortion::All, 10, 1, 10},       {ViewPortion::FirstHalf, 10, 1, 6},
        {ViewPortion::MiddleHalf, 10, 2, 8}, {ViewPortion::LastHalf, 10, 5, 10},
        {ViewPortion::MiddleHalf, 3, 0, 3},  {ViewPortion::FirstHalf, 1, 1, 1},
        {ViewPortion::LastHalf, 1, 0, 1},    {ViewPortion::FirstHalf, 7, 1, 4},
        {ViewPortion::LastHalf, 7, 3, 7},
    };
    for (const Case& c : cases) {
        ViewRange range = ComputeViewRange(c.portion, c.count);
        EXPECT_EQ(range.first, c.first) << c.count;
        EXPECT_EQ(range.last, c.last) << c.count;
    }
    // For 3 messages the middle half starts at 0, yet Contains must still hold for each of 1, 2
    // and 3.
    ViewRange three = ComputeViewRange(ViewPortion::MiddleHalf, 3);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(three.Contains(i));
}

TEST(ConnectingText, DropsTheAcceleratorAndAddsTheSuffix) {
    // The '&' before the accelerator character is dropped and the connecting suffix is appended.
    // An empty caption yields the suffix alone.
    EXPECT_EQ(ConnectingText("&1: user@example"), "1: user@example" + platform::Cp932("中 ..."));
    EXPECT_EQ(ConnectingText(""), platform::Cp932("中 ..."));
    // A caption starting with a double-byte character loses all of it.
    EXPECT_EQ(ConnectingText(platform::Cp932("受信")), platform::Cp932("信中 ..."));
    // The caption, then the current number and the total joined by a slash.
    EXPECT_EQ(ProgressText("X", 3, 12), "X 3/12");
    // Slots wrap every ten: 0 and 10 both give file 1, and 9 and 19 both give file 10.
    EXPECT_EQ(FileNumberOfSlot(0), 1);
    EXPECT_EQ(FileNumberOfSlot(9), 10);
    EXPECT_EQ(FileNumberOfSlot(10), 1);
    EXPECT_EQ(FileNumberOfSlot(19), 10);
    // Columns 3 and 13 get different captions.
    EXPECT_EQ(KnownColumnCaption(3), platform::Cp932("既知"));
    EXPECT_EQ(KnownColumnCaption(13), platform::Cp932("既存"));
}

TEST(ListingTable, SplitsAtEveryLineBreakAndTakesTheTextAfterTheFirstBlank) {
    // CR LF, LF and CR each end a line. ValueOf looks values up by line position in the table, not
    // by the number written at the start of a line.
    ListingTable table("1 100\r\n2 200\n3 300\r4 a b\r\n5");
    std::string v;
    ASSERT_TRUE(table.ValueOf(1, v));
    EXPECT_EQ(v, "100");
    ASSERT_TRUE(table.ValueOf(2, v));
    EXPECT_EQ(v, "200");
    ASSERT_TRUE(table.ValueOf(3, v));
    EXPECT_EQ(v, "300");
    ASSERT_TRUE(table.ValueOf(4, v));
    EXPECT_EQ(v, "a b");
    ASSERT_TRUE(table.ValueOf(5, v));
    EXPECT_EQ(v, "5");  // no blank: the whole line
    // Only five lines exist, so position 6 is absent and ValueOf returns false.
    EXPECT_FALSE(table.ValueOf(6, v));
}

TEST(ListingTable, AnEmptyLineIsDroppedOnceAndTheNextMovesUp) {
    // Worked trace: the lines are "1 100", "", "2 200", "", "" and "3 300". The first empty line
    // is skipped, so "2 200" becomes position 2. The next empty line is skipped too, but the one
    // after it is read as position 3 with an empty value, and "3 300" lands on position 4.
    ListingTable table("1 100\r\n\r\n2 200\n\n\n3 300");
    std::string v;
    ASSERT_TRUE(table.ValueOf(1, v));
    EXPECT_EQ(v, "100");
    ASSERT_TRUE(table.ValueOf(2, v));
    EXPECT_EQ(v, "200");
    // Only one empty line goes per message: the second one is read as it is.
    ASSERT_TRUE(table.ValueOf(3, v));
    EXPECT_EQ(v, "");
    ASSERT_TRUE(table.ValueOf(4, v));
    EXPECT_EQ(v, "300");
    EXPECT_FALSE(table.ValueOf(5, v));
    // A trailing empty line with nothing after it: no line.
    ListingTable tail("1 5\n\n");
    ASSERT_TRUE(tail.ValueOf(1, v));
    EXPECT_FALSE(tail.ValueOf(2, v));
}

TEST(RowStep, KnownMessageTakesTheLogWithoutAnyHeaderRequest) {
    std::vector<KnownLogEntry> log = {
        {Summary("2024/01/02 03:04:05", "Alice <a@x>,\tHello, world"), "UID-1"},
        {Summary("2024/02/02 03:04:05", "Bob, Report", true), "UID-2"},
    };
    // Both display modes must build a known message from the log alone.
    for (bool simple : {false, true}) {
        // Sizes are shown in units of 1024 rounded up: 2500 gives 3, and 1025 gives 2. The second
        // gets the "* " prefix from the '*' mark in its log summary.
        ListingData data = Listing(2, "1 2500\r\n2 1025", "1 UID-1\r\n2 UID-2", log);
        data.simpleDisplay = simple;
        FakeMail mail;
        MessageRow first = Build(data, 1, mail);
        EXPECT_EQ(first.caption, "1");
        EXPECT_EQ(first.date, "2024/01/02 03:04:05");
        EXPECT_EQ(first.size, "3");
        // ",\t" is looked for before ", ".
        EXPECT_EQ(first.sender, "Alice <a@x>");
        EXPECT_EQ(first.subject, "Hello, world");
        EXPECT_EQ(first.known, "yes");
        MessageRow second = Build(data, 2, mail);
        EXPECT_EQ(second.size, "* 2");
        EXPECT_EQ(second.sender, "Bob");
        EXPECT_EQ(second.subject, "Report");
        EXPECT_EQ(second.known, "yes");
        // gtest builds the streamed text only when the check fails, so front() runs only on a
        // non-empty list.
        EXPECT_TRUE(mail.calls.empty()) << mail.calls.front();
    }
}

TEST(RowStep, UnknownMessageFetchesItsHeaderAndMarksMultipart) {
    // 1024 bytes shows as 1, right at the boundary where 1025 shows 2.
    ListingData data = Listing(3, "1 1024\n2 1025\n3 2500", "1 A\n2 B\n3 C");
    FakeMail mail;
    mail.headers[1] = Header("2023/12/31 23:59:59", "s1", "t1");
    // The multipart Content-Type in the raw header, with its parameter written in capitals, makes
    // the size "* 2". The empty date shows as the all-zero placeholder.
    mail.headers[2] = Header("", "s2", "t2", "Content-Type: multipart/mixed; BOUNDARY=\"x\"\r\n");
    MessageRow one = Build(data, 1, mail);
    EXPECT_EQ(one.date, "2023/12/31 23:59:59");
    EXPECT_EQ(one.size, "1");
    EXPECT_EQ(one.sender, "s1");
    EXPECT_EQ(one.subject, "t1");
    EXPECT_EQ(one.known, "no");
    MessageRow two = Build(data, 2, mail);
    EXPECT_EQ(two.date, "0000/00/00 00:00:00");
    EXPECT_EQ(two.size, "* 2");
    MessageRow three;
    // Message 3 has no header in the fake, so the step stops with HeaderFailed; the three messages
    // cost one header request each.
    EXPECT_EQ(BuildRow(data, 3, mail.Ops(), three), RowStepResult::HeaderFailed);
    EXPECT_EQ(mail.HeaderRequests(), 3);
}

TEST(RowStep, SizeComesFromTheLibraryWhenTheTableLacksIt) {
    // The line "1 x" holds a value that is not a size, so message 1 asks the library. "2 600" is
    // taken from the table without a call, and message 3 has no line at all.
    ListingData data = Listing(3, "1 x\n2 600", "");
    data.idMode = false;
    data.simpleDisplay = true;
    FakeMail mail;
    mail.sizes[1] = 3000;
    MessageRow row = Build(data, 1, mail);
    // In simple display without IDs, the size column holds the rounded unit count (3000 gives 3)
    // and the sender column holds the byte count.
    EXPECT_EQ(row.size, "3");
    EXPECT_EQ(row.sender, "3000");
    EXPECT_EQ(Build(data, 2, mail).sender, "600");
    MessageRow none;
    EXPECT_EQ(BuildRow(data, 3, mail.Ops(), none), RowStepResult::SizeFailed);
    // A size of zero counts as a failure, just like the -1 of a missing entry.
    mail.sizes[3] = 0;
    EXPECT_EQ(BuildRow(data, 3, mail.Ops(), none), RowStepResult::SizeFailed);
    // No "size 2" appears because the table value was enough.
    EXPECT_EQ(mail.calls, (std::vector<std::string>{"size 1", "size 3", "size 3"}));
}

TEST(RowStep, MissingIdTurnsIdModeOffForTheRestOfTheListing) {
    std::vector<KnownLogEntry> log = {
        {Summary("2024/01/01 00:00:00", "a, b"), "U2"},
        {Summary("2024/01/01 00:00:00", "a, b"), "U3"},
    };
    // The ID table names only message 1. Message 2 must ask the library, which has no ID for it,
    // and that failure turns idMode off before message 3.
    ListingData data = Listing(3, "1 10\n2 10\n3 10", "1 U1", log);
    // The error mark names U3, which is in the log, but no row ever gets that ID, so no row is
    // marked.
    data.errorMark = {1, "U3"};
    FakeMail mail;
    mail.uids[3] = "U3";  // never asked for: IDs are off by then
    for (int i = 1; i <= 3; ++i) mail.headers[i] = Header("2024/05/05 05:05:05", "s", "t");
    MessageRow one = Build(data, 1, mail);
    EXPECT_EQ(one.known, "no");
    EXPECT_EQ(one.uniqueId, "U1");
    EXPECT_TRUE(data.idMode);
    MessageRow two = Build(data, 2, mail);
    EXPECT_EQ(two.known, "no");
    EXPECT_EQ(two.uniqueId, "");
    EXPECT_FALSE(data.idMode);
    MessageRow three = Build(data, 3, mail);
    EXPECT_EQ(three.known, "no");
    // IDs are off: the row names none, though the library would know it.
    EXPECT_EQ(three.uniqueId, "");
    // Message 1 takes its ID from the table with no uid call. Message 2's uid request fails, and
    // message 3 gets no uid request at all. Each row fetches a header because none of them matches
    // the log.
    EXPECT_EQ(mail.calls, (std::vector<std::string>{"header 1", "uid 2", "header 2", "header 3"}));
}

TEST(RowStep, IdFromTheLibraryIsUsedAndCut) {
    // 300 characters, longer than kUniqueIdMax, so the cut shows.
    std::string longId(300, 'q');
    std::vector<KnownLogEntry> log = {{Summary("2024/01/01 00:00:00", "a, b"), "LIB"}};
    // The ID table is empty, so every ID comes from the library's getUid.
    ListingData data = Listing(2, "1 10\n2 10", "", log);
    data.simpleDisplay = true;
    FakeMail mail;
    mail.uids[1] = "LIB";
    mail.uids[2] = longId;
    MessageRow one = Build(data, 1, mail);
    EXPECT_EQ(one.known, "yes");
    EXPECT_EQ(one.uniqueId, "LIB");
    MessageRow two = Build(data, 2, mail);
    // In simple display an unknown message shows its ID in the subject column, cut the same way as
    // the ID.
    EXPECT_EQ(two.subject, std::string(kUniqueIdMax, 'q'));
    EXPECT_EQ(two.uniqueId, std::string(kUniqueIdMax, 'q'));
    // A cut ID still counts as an ID, so idMode stays on.
    EXPECT_TRUE(data.idMode);
}

TEST(RowStep, ErrorMarkNeedsANonZeroValueAndAnExactId) {
    std::vector<KnownLogEntry> log = {{Summary("2024/01/01 00:00:00", "a, b"), "K"}};
    // Each case holds the error-mark value, the marked ID, the message's ID, whether the log knows
    // it, and the expected known column. " !" is added only with a non-zero value and an ID
    // exactly equal to the marked one, case included, so "k" does not mark "K".
    struct Case {
        long value;
        std::string marked, id;
        bool inLog;
        const char* known;
    } cases[] = {
        {1, "K", "K", true, "yes !"}, {7, "N", "N", false, "no !"}, {0, "K", "K", true, "yes"},
        {0, "N", "N", false, "no"},   {1, "k", "K", true, "yes"},   {1, "", "", false, "no"},
    };
    for (const Case& c : cases) {
        ListingData data = Listing(1, "1 10", "1 " + c.id, log);
        data.errorMark = {c.value, c.marked};
        FakeMail mail;
        mail.headers[1] = Header("2024/01/01 00:00:00", "s", "t");
        EXPECT_EQ(Build(data, 1, mail).known, c.known) << c.value << " " << c.marked;
        // A message the log knows needs no header; any other message asks for it exactly once.
        EXPECT_EQ(mail.HeaderRequests(), c.inLog ? 0 : 1);
    }
}

TEST(RowStep, SimpleDisplayWithoutIdsShowsPlaceholders) {
    // With neither IDs nor header requests, the date and subject fall back to placeholders, and
    // the size and sender come from the 2500-byte table value.
    ListingData data = Listing(1, "1 2500", "");
    data.idMode = false;
    data.simpleDisplay = true;
    FakeMail mail;
    MessageRow row = Build(data, 1, mail);
    EXPECT_EQ(row.date, "0000/00/00 00:00:00");
    EXPECT_EQ(row.size, "3");
    EXPECT_EQ(row.sender, "2500");
    EXPECT_EQ(row.subject, "unknown");
    EXPECT_EQ(row.known, "no");
    EXPECT_TRUE(mail.calls.empty());
}

TEST(RowStep, LogEntryReadingUnknownCountsAsNotFoundButIsUsedUp) {
    std::vector<KnownLogEntry> log = {
        {Summary("2024/01/01 00:00:00", "unknown, unknown"), "D"},
        {Summary("2024/01/02 00:00:00", "x, y"), "D"},
    };
    ListingData data = Listing(2, "1 10\n2 10", "1 D\n2 D", log);
    FakeMail mail;
    mail.headers[1] = Header("2024/09/09 09:09:09", "hs", "ht");
    MessageRow one = Build(data, 1, mail);
    EXPECT_EQ(one.known, "no");
    EXPECT_EQ(one.sender, "hs");
    EXPECT_EQ(one.date, "2024/09/09 09:09:09");
    // The entry that reads unknown is used up even though the row fetched its header, so message 2
    // cannot take it again.
    EXPECT_TRUE(data.log.Matched(0));
    // The second message with the same ID takes the second entry.
    MessageRow two = Build(data, 2, mail);
    EXPECT_EQ(two.known, "yes");
    EXPECT_EQ(two.date, "2024/01/02 00:00:00");
    // Only message 1 needed a header.
    EXPECT_EQ(mail.HeaderRequests(), 1);
}

TEST(RowStep, DuplicateIdsEachNeedAnEntryOfTheirOwn) {
    // There is a single entry for ID D. Message 1 uses it up, so message 2, with the same ID,
    // finds nothing and fetches its header.
    std::vector<KnownLogEntry> log = {{Summary("2024/01/01 00:00:00", "x, y"), "D"}};
    ListingData data = Listing(2, "1 10\n2 10", "1 D\n2 D", log);
    FakeMail mail;
    mail.headers[2] = Header("2024/03/03 03:03:03", "hs", "ht");
    EXPECT_EQ(Build(data, 1, mail).known, "yes");
    EXPECT_EQ(Build(data, 2, mail).known, "no");
    EXPECT_EQ(mail.calls, (std::vector<std::string>{"header 2"}));
}

TEST(RowStep, EntryWithoutSeparatorIsPassedOverButLeavesItsDate) {
    std::vector<KnownLogEntry> log = {
        {Summary("2020/01/01 00:00:00", "no separator here"), "E"},
        {Summary("2021/01/01 00:00:00", "x, y"), "E"},
        {Summary("2022/01/01 00:00:00", "nor here"), "E"},
    };
    // Entries 0 and 2 have no separator and are passed over, so message 1 takes entry 1.
    ListingData data = Listing(3, "1 10\n2 10\n3 10", "1 E\n2 E\n3 E", log);
    data.simpleDisplay = true;
    FakeMail mail;
    MessageRow one = Build(data, 1, mail);
    EXPECT_EQ(one.known, "yes");
    EXPECT_EQ(one.date, "2021/01/01 00:00:00");
    // No usable entry is left: the scan ends on the last entry without a
    // separator, and its date stays with the row.
    MessageRow two = Build(data, 2, mail);
    EXPECT_EQ(two.known, "no");
    EXPECT_EQ(two.date, "2022/01/01 00:00:00");
    EXPECT_EQ(two.sender, "10");
    EXPECT_EQ(two.subject, "E");
    // Entries that were passed over stay unmatched, so any later message with the same ID scans
    // them again.
    EXPECT_FALSE(data.log.Matched(0));
    EXPECT_TRUE(data.log.Matched(1));
    EXPECT_FALSE(data.log.Matched(2));
    // Simple display fetches no header for message 2 either. Its sender and subject columns show
    // the byte size 10 and the ID E.
    EXPECT_TRUE(mail.calls.empty());
}

TEST(RowStep, ShortAndOddSummariesNeverReadPastTheirEnd) {
    std::vector<KnownLogEntry> log = {
        {"*", "A"},
        {"0123456789ABCDEF", "B"},
        {Summary("2024/01/01 00:00:00", ""), "C"},
        {Summary("2024/01/01 00:00:00", ", "), "D"},
    };
    // Worked cases: "*" is too short for a date, so row 1 shows the placeholder. The 16-character
    // "0123456789ABCDEF" yields the 4 characters from index 12, "CDEF". Entry C has nothing after
    // the blanks and so no separator. Entry D's ", " separates an empty sender from an empty
    // subject, which still counts as found.
    ListingData data = Listing(4, "1 10\n2 10\n3 10\n4 10", "1 A\n2 B\n3 C\n4 D", log);
    data.simpleDisplay = true;
    FakeMail mail;
    EXPECT_EQ(Build(data, 1, mail).date, "0000/00/00 00:00:00");
    EXPECT_EQ(Build(data, 2, mail).date, "CDEF");
    EXPECT_EQ(Build(data, 3, mail).known, "no");
    MessageRow four = Build(data, 4, mail);
    EXPECT_EQ(four.known, "yes");
    EXPECT_EQ(four.sender, "");
    EXPECT_EQ(four.subject, "");
}

namespace {
// The matching rule read literally: a scan from the first entry.
struct ReferenceLog {
    // Entries in log order with a parallel used flag per entry. The caller must size matched to
    // entries before the first Take.
    std::vector<KnownLogEntry> entries;
    std::vector<bool> matched;
    // Scans from entry 0 for the first unmatched entry with this ID and a separator. Every scanned
    // entry with the ID overwrites the date and sets dateTaken, even without a separator, so a
    // miss reports the date of the last such entry. ",\t" is searched first: for "a, b,\tc" the
    // sender is "a, b" and the subject is "c".
    KnownLogIndex::Match Take(const std::string& id) {
        KnownLogIndex::Match m;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (matched[e] || entries[e].id != id) continue;
            const std::string& s = entries[e].summary;
            m.dateTaken = true;
            // substr stops at the string's end, so a summary of 13 to 30 characters gives a
            // shorter date.
            m.date = s.size() > 12 ? s.substr(12, 19) : "";
            // Below 34 characters nothing follows the blanks, and rest is empty.
            std::string rest = s.size() > 33 ? s.substr(33) : "";
            std::size_t pos = rest.find(",\t");
            if (pos == std::string::npos) pos = rest.find(", ");
            if (pos == std::string::npos) continue;
            m.found = true;
            m.sender = rest.substr(0, pos);
            m.subject = rest.substr(pos + 2);
            // Index 0 exists here because finding a separator in rest needs a summary longer than
            // 33 characters.
            m.multipart = s[0] == '*';
            matched[e] = true;
            break;
        }
        return m;
    }
};
}  // namespace

TEST(KnownLogIndex, AgreesWithAScanFromTheFirstEntryOnRandomLogs) {
    // A fixed seed, so a failing round and query can be replayed.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        ReferenceLog reference;
        // Few IDs against up to 400 entries make duplicate IDs common, which exercises the rule of
        // one entry per match.
        const int entries = 1 + static_cast<int>(random() % 400);
        const int ids = 1 + static_cast<int>(random() % 30);
        for (int e = 0; e < entries; ++e) {
            // Seconds 10..59 vary the date, so an entry taken from the wrong place shows up in the
            // date comparison.
            std::string date = "2024/01/01 00:00:" + std::to_string(10 + e % 50);
            std::string tail;
            switch (random() % 4) {
                case 0:
                    tail = "s" + std::to_string(e) + ",\tt";
                    break;
                case 1:
                    tail = "s" + std::to_string(e) + ", t";
                    break;
                case 2:
                    tail = "no separator " + std::to_string(e);
                    break;
                default:
                    // Holds both separators with ", " first, and the ",\t" one must win.
                    tail = "a, b,\tc";
                    break;
            }
            reference.entries.push_back(
                {Summary(date, tail, random() % 2), "id" + std::to_string(random() % ids)});
        }
        reference.matched.assign(reference.entries.size(), false);
        KnownLogIndex index(reference.entries);
        // Twice as many queries as entries, so IDs run out and later queries for them miss.
        for (int q = 0; q < entries * 2; ++q) {
            // The two extra ID values never occur in the log, so those queries must miss with
            // dateTaken false.
            std::string id = "id" + std::to_string(random() % (ids + 2));
            KnownLogIndex::Match expected = reference.Take(id);
            KnownLogIndex::Match got = index.Take(id);
            ASSERT_EQ(got.found, expected.found) << round << " " << q;
            ASSERT_EQ(got.dateTaken, expected.dateTaken);
            ASSERT_EQ(got.date, expected.date);
            ASSERT_EQ(got.sender, expected.sender);
            ASSERT_EQ(got.subject, expected.subject);
            ASSERT_EQ(got.multipart, expected.multipart);
        }
        // Afterwards both sides must agree on which entries were used up.
        for (std::size_t e = 0; e < reference.entries.size(); ++e)
            ASSERT_EQ(index.Matched(e), reference.matched[e]);
    }
}

TEST(KnownLogIndex, LargeLogMatchesEveryMessageToItsOwnEntry) {
    const int n = 100000;
    std::vector<KnownLogEntry> log;
    log.reserve(n);
    for (int e = 0; e < n; ++e)
        log.push_back({Summary("2024/01/01 00:00:00", "s" + std::to_string(e) + ", t"),
                       "uid-" + std::to_string(e)});
    KnownLogIndex index(log);
    // Taking the IDs last-first puts each match behind every earlier entry that is still
    // unmatched.
    for (int e = n - 1; e >= 0; --e) {
        KnownLogIndex::Match m = index.Take("uid-" + std::to_string(e));
        ASSERT_TRUE(m.found);
        ASSERT_EQ(m.sender, "s" + std::to_string(e));
    }
    // uid-0 was taken in the last loop step, so a second query finds nothing.
    EXPECT_FALSE(index.Take("uid-0").found);
}
