// One mailbox of the host product read without a window: its settings from
// the program folder (mfdmain.ini, kestra.ini with the security modes and
// pins, the mailboxes' password files), then the window's own listing
// (session/ListingRun.h) of every message, with the host product's files in
// HOST/ beside the program.
//
// Read-only: nothing is written, neither in the folder (a plain mailbox
// password stays as it is) nor on the server (the listing sends no DELE or
// RETR, and TOP only for messages the host product's log does not know).
// Nothing is asked: a certificate that is neither verified nor pinned ends
// the listing as a failure that names its fingerprint.
//
// Main thread only; the reply time-out (platform::SetReplyTimeout) is the
// caller's to set.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pop3/MailLibrary.h"
#include "session/ListingRun.h"
#include "session/MessageRow.h"
#include "settings/AccountTable.h"

struct CheckSettings {
    // The slot is offered in the window's connect menu and its security is
    // known; otherwise `why` says why not, naming the file (CP932). Only
    // problems of the program folder make a slot unusable.
    bool usable = false;
    std::string why;
    AccountSlot account;
    MailSecurity security;
    int timeoutSeconds = 60;  // TIME_OUT of mfdmain.ini, at least 20
};

// The settings of connect slot `slot` in `programFolder` (ending with "/"),
// read by the window's own loader (settings/ProgramSettings.h).
CheckSettings LoadCheckSettings(const std::string& programFolder, int slot);

// How far a listing got, for another thread to tell when the run's time is
// up: whether the tables are in and the message count they gave, the
// number of the row being built, and whether QUIT has gone out (a line cut
// short after it must not claim that none was sent).
struct ListingProgress {
    std::atomic<bool> counted{false};
    std::atomic<int> count{0};
    std::atomic<int> number{0};
    std::atomic<bool> quitSent{false};
};

// What a run may follow of its listing; every member may be empty.
struct ListingWatch {
    ListingProgress* progress = nullptr;
    // Where the session's exchanges are recorded.
    std::shared_ptr<pop3::ProtocolLog> protocolLog;
    // Called on the listing's thread at each row and at the end.
    std::function<void()> onRow;
};

struct MailboxListing {
    ListingResult result;
    std::vector<MessageRow> rows;  // every message, in server order
    // The listing came to its end: kListed, or kEmpty (no messages).
    bool Listed() const {
        return result.end == ListingEnd::kListed || result.end == ListingEnd::kEmpty;
    }
};

// Lists every message of the mailbox at the wire's pace (no pauses; the
// headers pipelined where the server offers PIPELINING) and ends the
// session (QUIT only while it is in step, as the window's disconnect does).
MailboxListing ListMailbox(const CheckSettings& settings, int slot,
                           const ListingWatch& watch = ListingWatch());

// Why the listing failed, as the window's box says it (CP932); empty when
// it was Listed().
std::string ListingProblemText(const MailboxListing& listing);
