// The connect-and-list sequence as one the window only shows: open and log
// in, read the host product's files for the account, fetch the size and ID
// tables, then one row per message of the view range.
//
// A session that falls out of step ends the listing at once; it is then
// closed without QUIT (nothing of it was a deletion, but nothing more is
// sent on a stream whose position is in doubt). A stop asked for by the
// user ends it too, at the next row or, in the middle of a reply, at once.
//
// Interface thread only; the waits inside run the event pump.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pop3/MailLibrary.h"
#include "session/Listing.h"
#include "session/MessageRow.h"
#include "session/ServerInfo.h"
#include "settings/AccountTable.h"
#include "settings/SecuritySettings.h"

// How many rows a view may reserve ahead for a listing of `count`
// messages: the count is the server's claim, so only a real mailbox's worth
// is taken ahead; a longer list grows as its rows arrive.
std::size_t RowsToReserve(int count);

// The connection security of a slot as the mail library takes it.
MailSecurity MailSecurityOf(const SlotSecurity& slot);

// Where a listing is: what it waits for at that moment.
enum class ListingStage {
    kConnecting,  // name lookup, connect, TLS handshake, greeting
    kLoggingIn,   // CAPA, the login, STAT
    kTables,      // the size and ID tables
    kRows,        // the headers, one row per message
};

// What the listing waits for in `stage`, for the status bar (CP932).
std::string AwaitedText(ListingStage stage);

// What the listing needs of the window.
class ListingView {
  public:
    virtual ~ListingView() = default;
    // The progress line for message `number` of `count`, then pending
    // events (a stop may be asked for in there).
    virtual void ShowProgress(int number, int count) = 0;
    virtual bool StopRequested() const = 0;
    // The tables are in: from now on a stop may be asked for; `count`
    // messages are about to be listed.
    virtual void TablesFetched(int count) = 0;
    virtual void AddRow(MessageRow row) = 0;
    // A one-line warning for the status bar (CP932), at most once a
    // listing; the listing goes on.
    virtual void Warn(const std::string& text) { (void)text; }
    // The listing moved on to `stage`. Nothing by default.
    virtual void Entered(ListingStage stage) { (void)stage; }
};

struct ListingRequest {
    AccountSlot account;
    int slot = 0;  // a connect slot (settings/AccountTable.h)
    ViewPortion portion = ViewPortion::All;
    bool simpleDisplay = false;
    MailSecurity security;  // none, STLS or SSL/TLS, and the account's pin
    // Where the session's exchanges are recorded, from the connect on;
    // null: nowhere.
    std::shared_ptr<pop3::ProtocolLog> protocolLog;
    // Leaves out the pause after each header; nothing else changes.
    bool noPauses = false;
    // The user's stop, shared with the window from before the connect on:
    // it ends whatever wait runs, the name lookup and the connect included.
    // Null: a signal of the listing's own.
    std::shared_ptr<pop3::StopSignal> stop;
};

enum class ListingEnd {
    kListed,
    kStopped,        // the user asked to stop
    kConnectFailed,  // "接続に失敗しました。"
    kLoginFailed,    // "メール数の確認に失敗しました。"
    kEmpty,          // "サーバー上にメールが存在しません。"
    kSizeFailed,     // "メールサイズの確認に失敗しました。"
    kHeaderFailed,   // "メールヘッダーの受信に失敗しました。"
    kTooMany,        // "メール数の確認に失敗しました。": a count no mailbox reaches
};

// The most messages a listing takes on. A server that claims more is not
// listed at all: nothing is planned or allocated by a number that large.
inline constexpr int kMostMessagesListed = 10'000'000;

struct ListingResult {
    ListingEnd end = ListingEnd::kListed;
    int count = 0;             // messages on the server
    std::string whyOutOfStep;  // set when the session fell out of step (CP932)
    std::string serverReply;   // the server's last status line, "-ERR …" (untrusted)
    bool apopTried = false;    // the login was tried with APOP, then plain
    // Connected in the clear to a server whose CAPA before the login offers
    // STLS (the warning was given).
    bool stlsOfferedInClear = false;
    // A login refused with [LOGIN-DELAY]: the least time between logins that
    // CAPA names, in seconds; none when it names none.
    std::optional<int> loginDelaySeconds;
    std::string server;                            // "host:port", for the box
    OpenFailure openFailure = OpenFailure::kNone;  // why there was no connection
    // Secured accounts: what the connect found of TLS (the certificate that
    // was refused, say), and the pin the account had.
    MailOpenReport secured;
    std::string pin;

    // The server and the host product's log compared (kListed only): rows
    // the log knows and does not know, and, when every message was listed,
    // log entries that name no message on the server any more (none when
    // only a portion was listed).
    int knownRows = 0;
    int unknownRows = 0;
    std::optional<int> logEntriesGone;
    // How the host product's files were read. A known-message log that is
    // there but could not be read leaves every row's known column "?".
    FileReport knownLog;
    FileReport errorMarkFile;

    // How far it got: the stage it ended in, and the rows listed by then.
    ListingStage stage = ListingStage::kConnecting;
    int rowsListed = 0;

    // What the server said of itself, as far as the listing got, and how
    // long each stage took.
    ServerFacts facts;
    SessionTimings timings;
};

// "サーバー n 件 / ログで既知 k 件 / 未知 u 件 / サーバーにないログ g 件" (CP932), for
// the status bar's tooltip after a listing; with the log unreadable, the
// count and why nothing is known.
std::string ComparisonText(const ListingResult& result);

// Lists the mailbox of `request` into `view`. On kListed `session` holds the
// open session; on any other end it has been closed and reset to null.
ListingResult RunListing(const ListingRequest& request, MailSession& session, ListingView& view);

// The box text of a failed listing: the fixed first line, and below it what
// happened in plain Japanese (a refused login, the response codes of RFC
// 2449 and RFC 3206, why the session became unreliable) and the server's own
// reply. Empty for kListed and kStopped (CP932).
std::string ListingFailureText(const ListingResult& result);

// What a listing the user stopped leaves, for the status bar: that it was
// stopped, where, and the rows it got to (CP932). "接続待機中 ... (…)".
std::string StoppedListingText(const ListingResult& result);

// The warning of a connection in the clear to a server that offers STLS
// (CP932, one line).
std::string StlsOfferedWarning();

// Why there was no connection, in plain Japanese (CP932).
std::string OpenFailureText(const MailOpenReport& report);
