// The mailboxes that mfd-localpop serves and the messages in them.
//
// A mailbox is a folder named by MBOX_PATH in one of the account sections
// of mfdmain.ini; its user name is the folder's own name and its password
// the first line of the folder's "_PASS_.CFG" (plain, or "PASS~" followed
// by the scrambled form), by the same rules as the program's own settings
// (settings/MailboxNames.h). Every "*.eml" file in the folder is one message,
// served in file name order.
//
// Unique IDs:
//   UIDL answers the MD5 of the file name in hexadecimal: stable for as long
//        as the file keeps its name, and always a valid RFC 1939 ID.
//   OIDL answers the ID the message had on the upstream server, the one the
//        host product's log names: the first word of the message's
//        "X-UIDL:" header field, or the UIDL answer when the message has no
//        such field (or one that is not a printable word of up to 255
//        characters).
#pragma once

#include <string>
#include <vector>

namespace localpop {

struct MailboxConfig {
    std::string user;    // the folder's own name
    std::string folder;  // CP932, as MBOX_PATH names it; files take its native path
};

// The mailboxes of HOST_1..HOST_9, HOST_A whose MBOX_PATH names an existing
// folder. A relative MBOX_PATH is taken relative to the INI file's folder.
std::vector<MailboxConfig> LoadMailboxes(const std::string& iniPath);

// The mailbox password, read afresh from "_PASS_.CFG"; empty when missing.
std::string ReadMailboxPassword(const std::string& folder);

struct Message {
    std::string path;  // of the .eml file
    std::string uidl;
    std::string oidl;
    long long size = 0;  // octets with CR LF line ends, before dot-stuffing
    bool deleted = false;
};

// The folder's messages in name order; files that cannot be read are left out.
std::vector<Message> ScanMessages(const std::string& folder);

// The message's text with every line ended by CR LF. False when the file
// cannot be read.
bool LoadMessageText(const std::string& path, std::string& text);

// The multi-line reply body for `text` (lines ended by CR LF): at most
// `bodyLines` lines after the header's empty line (-1: all), dot-stuffed,
// ended by ".\r\n".
std::string MultilineBody(const std::string& text, long long bodyLines);

}  // namespace localpop
