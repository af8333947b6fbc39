// The rows the window's listing builds for a mailbox, printed so that a test
// can hold them against what mfd-check list prints: the listing is asked
// for directly (account 1, the whole mailbox, headers fetched), not through
// the settings files, and each row is written as its seven fields in
// hexadecimal UTF-8, separated by blanks, one row per line, so nothing of
// the check's own formatting is shared.
//
//   listing_rows_driver FOLDER PORT USER PASSWORD
//
// FOLDER is the program folder (HOST/HOST01.LOG and HOST/ERRC01.TXT in
// it). Exit code 0 when the listing ended listed, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "pop3/MailLibrary.h"
#include "session/ListingRun.h"

namespace {

class RowsView : public ListingView {
  public:
    void ShowProgress(int, int) override {}
    bool StopRequested() const override { return false; }
    void TablesFetched(int) override {}
    void AddRow(MessageRow row) override { rows.push_back(std::move(row)); }
    std::vector<MessageRow> rows;
};

std::string Hex(const std::string& cp932) {
    const std::string utf8 = platform::Cp932ToUtf8(cp932);
    std::string hex = "-";  // an empty field still takes a place
    for (unsigned char c : utf8) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: listing_rows_driver FOLDER PORT USER PASSWORD\n");
        return 2;
    }
    platform::SetProgramFolderForTesting(std::string(argv[1]) + "/");
    platform::SetReplyTimeout(std::chrono::seconds(20));
    ListingRequest request;
    request.account.host = "127.0.0.1";
    request.account.port = std::atoi(argv[2]);
    request.account.user = argv[3];
    request.account.password = argv[4];
    request.slot = 0;
    RowsView view;
    MailSession session;
    const ListingResult result = RunListing(request, session, view);
    if (session) MailClose(session);
    if (result.end != ListingEnd::kListed) {
        std::fprintf(stderr, "%s\n", platform::Cp932ToUtf8(ListingFailureText(result)).c_str());
        return 1;
    }
    for (const MessageRow& row : view.rows) {
        std::printf("%s %s %s %s %s %s %s\n", Hex(row.caption).c_str(), Hex(row.date).c_str(),
                    Hex(row.size).c_str(), Hex(row.sender).c_str(), Hex(row.subject).c_str(),
                    Hex(row.known).c_str(), Hex(row.uniqueId).c_str());
    }
    return 0;
}
