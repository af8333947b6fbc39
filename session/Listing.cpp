#include "session/Listing.h"

#include <algorithm>
#include <climits>

#include "platform/CodePage.h"
#include "platform/Text.h"
#include "settings/AccountTable.h"

ViewRange ComputeViewRange(ViewPortion portion, int count) {
    switch (portion) {
        case ViewPortion::FirstHalf:
            return {1, count / 2 + 1};
        case ViewPortion::MiddleHalf:
            return {count / 4, count - count / 4};
        case ViewPortion::LastHalf:
            return {count / 2, count};
        case ViewPortion::All:
            break;
    }
    return {1, count};
}

std::string ConnectingText(std::string_view caption) {
    std::string text;
    if (!caption.empty()) {
        // The accelerator mark is one byte, but a caption that starts with
        // a double-byte character loses the whole character.
        std::size_t skip =
            platform::IsLeadByte(static_cast<unsigned char>(caption[0])) && caption.size() > 1 ? 2
                                                                                               : 1;
        text.assign(caption.substr(skip));
    }
    return text + platform::Cp932("中 ...");
}

std::string ProgressText(const std::string& connectingText, int number, int count) {
    return connectingText + " " + std::to_string(number) + "/" + std::to_string(count);
}

std::string KnownColumnCaption(int slot) {
    return platform::Cp932(IsMailboxSlot(slot) ? "既存" : "既知");
}

int FileNumberOfSlot(int slot) {
    return AccountOfSlot(slot) + 1;
}

ListingTable::ListingTable(std::string_view body) {
    auto lines = std::make_shared<Lines>();
    lines->text.assign(body);
    lines->spans = platform::SplitLineSpans(lines->text);
    lines_ = std::move(lines);
}

bool ListingTable::ValueOf(int number, std::string& value) {
    if (number < 1 || !lines_) return false;
    const std::vector<platform::LineSpan>& spans = lines_->spans;
    // Dropping an empty line moves every later line up by one; lines before
    // the current one are never read again, so a count of dropped lines
    // stands in for erasing them.
    std::size_t at = static_cast<std::size_t>(number - 1) + removed_;
    if (at >= spans.size()) return false;
    if (spans[at].length == 0) {
        ++removed_;
        ++at;
        if (at >= spans.size()) return false;
    }
    const std::string_view line =
        std::string_view(lines_->text).substr(spans[at].start, spans[at].length);
    const std::size_t blank = line.find(' ');
    value.assign(blank == std::string_view::npos ? line : line.substr(blank + 1));
    return true;
}

KnownLogIndex::KnownLogIndex(const std::vector<KnownLogEntry>& entries)
    : matched_(entries.size(), false) {
    entries_.reserve(entries.size());
    byId_.reserve(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::string& summary = entries[e].summary;
        Parsed parsed;
        parsed.multipart = !summary.empty() && summary[0] == '*';
        if (summary.size() > 12) parsed.date = summary.substr(12, 19);
        std::string_view rest;
        if (summary.size() > 33) rest = std::string_view(summary).substr(33);
        std::size_t pos = platform::AnsiPos(",\t", rest);
        if (pos == 0) pos = platform::AnsiPos(", ", rest);
        if (pos != 0) {
            parsed.separator = true;
            parsed.sender.assign(rest.substr(0, pos - 1));
            parsed.subject.assign(rest.substr(pos + 1));
        }
        Group& group = byId_[entries[e].id];
        if (parsed.separator)
            group.withSeparator.push_back(e);
        else
            group.lastWithout = e + 1;
        entries_.push_back(std::move(parsed));
    }
}

KnownLogIndex::Match KnownLogIndex::Take(const std::string& uniqueId) {
    Match match;
    auto it = byId_.find(uniqueId);
    if (it == byId_.end()) return match;
    Group& group = it->second;
    // Entries with a separator are only ever matched in file order, so the
    // first unmatched one is the next in line. Entries without one are never
    // matched: a scan from the first entry reads every one of them and keeps
    // the date of the last, unless it stops earlier at a match.
    if (group.next < group.withSeparator.size()) {
        std::size_t e = group.withSeparator[group.next++];
        matched_[e] = true;
        const Parsed& parsed = entries_[e];
        match.found = true;
        match.dateTaken = true;
        match.date = parsed.date;
        match.sender = parsed.sender;
        match.subject = parsed.subject;
        match.multipart = parsed.multipart;
    } else if (group.lastWithout != 0) {
        match.dateTaken = true;
        match.date = entries_[group.lastWithout - 1].date;
    }
    return match;
}

std::size_t HeaderFieldCapacity(long long size) {
    long long bytes = size > (LLONG_MAX - 4100) / 2 ? LLONG_MAX : 2 * size + 4100;
    return static_cast<std::size_t>(std::max<long long>(bytes, 65536));
}

std::string SizeText(long long size) {
    if (size > LLONG_MAX - 1023) size = LLONG_MAX - 1023;
    return std::to_string((size + 1023) / 1024);
}

namespace {

const std::size_t kDateMax = 255;

bool ContainsBoundary(const std::string& raw) {
    return platform::FindNoCase(raw, "boundary=") != std::string_view::npos;
}

// The row's fields as the steps below work them out.
struct RowFields {
    long long size = 0;
    std::string sizeText;
    std::size_t fieldMax = 0;
    std::string uniqueId, date, sender, subject;
    bool errorMark = false;
    bool fetched = false;
};

// The size: the table's line, else the library. False when neither gives one.
bool FindSize(ListingData& listing, int number, const MailOperations& mail, long long& size) {
    std::string value;
    long long parsed = 0;
    if (listing.sizes.ValueOf(number, value) && platform::ParseDecimal(value, parsed) &&
        parsed >= INT_MIN && parsed <= INT_MAX) {
        size = parsed;
        return true;
    }
    const int fromLibrary = mail.getSize ? mail.getSize(number) : 0;
    // A size of 0 is none either.
    if (!MailSucceeded(fromLibrary) || fromLibrary == 0) return false;
    size = fromLibrary;
    return true;
}

// The unique ID: the table's line, else the library; none at all turns IDs
// off for the rest of the listing.
void FindUniqueId(ListingData& listing, int number, const MailOperations& mail, RowFields& f) {
    std::string value;
    if (listing.ids.ValueOf(number, value)) {
        f.uniqueId = platform::CutToBytes(value, kUniqueIdMax);
        return;
    }
    std::string fromLibrary;
    if (!mail.getUid || !MailSucceeded(mail.getUid(number, fromLibrary)) || fromLibrary.empty())
        listing.idMode = false;
    else
        f.uniqueId = platform::CutToBytes(fromLibrary, kUniqueIdMax);
}

// The error mark, and what the host product's log knows of the message.
void MatchLog(ListingData& listing, RowFields& f) {
    const ErrorMark& mark = listing.errorMark;
    f.errorMark = !f.uniqueId.empty() && !mark.markedId.empty() && mark.value != 0 &&
                  f.uniqueId == mark.markedId;
    f.sender = "unknown";
    f.subject = "unknown";
    KnownLogIndex::Match match = listing.log.Take(f.uniqueId);
    if (match.dateTaken) f.date = platform::CutToBytes(match.date, kDateMax);
    if (match.found) {
        f.sender = platform::CutToBytes(match.sender, f.fieldMax);
        f.subject = platform::CutToBytes(match.subject, f.fieldMax);
        if (match.multipart) f.sizeText = "* " + f.sizeText;
    }
}

// The header, or under the simple display the size and ID in its place.
// False when the header was asked for and did not come.
bool TakeHeader(const ListingData& listing, int number, const MailOperations& mail, RowFields& f) {
    f.fetched = true;
    if (listing.simpleDisplay) {
        f.sender = std::to_string(f.size);
        f.subject = listing.idMode ? f.uniqueId : std::string("unknown");
        return true;
    }
    MailHeader header;
    if (!mail.getHeader || !MailSucceeded(mail.getHeader(number, header, f.fieldMax + 1)))
        return false;
    f.subject = platform::CutToBytes(header.subject, f.fieldMax);
    f.date = platform::CutToBytes(header.date, kDateMax);
    f.sender = platform::CutToBytes(header.sender, f.fieldMax);
    if (ContainsBoundary(header.raw) && f.sizeText.find('*') == std::string::npos)
        f.sizeText = "* " + f.sizeText;
    if (mail.pauseAfterHeader) mail.pauseAfterHeader();
    return true;
}

MessageRow RowOf(int number, bool idMode, bool logUnknown, RowFields& f) {
    MessageRow row;
    row.caption = std::to_string(number);
    row.date = f.date.empty() ? std::string("0000/00/00 00:00:00") : f.date;
    row.size = std::move(f.sizeText);
    row.sender = std::move(f.sender);
    row.subject = std::move(f.subject);
    if (f.fetched && logUnknown)
        row.known = f.errorMark ? "? !" : "?";
    else if (f.fetched)
        row.known = f.errorMark ? "no !" : "no";
    else
        row.known = f.errorMark ? "yes !" : "yes";
    if (idMode) row.uniqueId = std::move(f.uniqueId);
    return row;
}

}  // namespace

RowStepResult BuildRow(ListingData& listing, int number, const MailOperations& mail,
                       MessageRow& row) {
    RowFields f;
    if (!FindSize(listing, number, mail, f.size)) return RowStepResult::SizeFailed;
    f.sizeText = SizeText(f.size);
    f.fieldMax = HeaderFieldCapacity(f.size) - 1;
    if (listing.idMode) FindUniqueId(listing, number, mail, f);
    if (listing.idMode) MatchLog(listing, f);
    // The header, unless the log told sender and subject.
    if (!listing.idMode || (f.sender == "unknown" && f.subject == "unknown")) {
        if (!TakeHeader(listing, number, mail, f)) return RowStepResult::HeaderFailed;
    }
    row = RowOf(number, listing.idMode, listing.logUnknown, f);
    return RowStepResult::Added;
}
