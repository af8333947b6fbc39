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

#include <string>
#include <vector>

#include "pop3/MailLibrary.h"
#include "session/ListingRun.h"
#include "session/MessageRow.h"
#include "settings/AccountTable.h"

struct CheckSettings {
    // The slot is offered in the window's connect menu; otherwise `why`
    // says why not (CP932).
    bool usable = false;
    std::string why;
    AccountSlot account;
    MailSecurity security;
    int timeoutSeconds = 60;  // TIME_OUT of mfdmain.ini, at least 20
};

// The settings of connect slot `slot` (0..9 accounts, 10..19 local
// mailboxes) in `programFolder` (ending with "/").
CheckSettings LoadCheckSettings(const std::string& programFolder, int slot);

struct MailboxListing {
    ListingResult result;
    std::vector<MessageRow> rows;  // every message, in server order
    // The listing came to its end: kListed, or kEmpty (no messages).
    bool Listed() const {
        return result.end == ListingEnd::kListed || result.end == ListingEnd::kEmpty;
    }
};

// Lists every message of the mailbox and ends the session (QUIT only while
// it is in step, as the window's disconnect does).
MailboxListing ListMailbox(const CheckSettings& settings, int slot);

// Why the listing failed, as the window's box says it (CP932); empty when
// it was Listed().
std::string ListingProblemText(const MailboxListing& listing);
