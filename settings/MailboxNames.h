// How the host product names a local mailbox and keeps its password, shared
// by the settings reader and the stand-in mailbox server (tools/localpop) so
// that both agree on every byte.
//
// Pure functions over CP932 text; safe from any thread.
#pragma once

#include <string>
#include <string_view>

// The first line of a mailbox's "_PASS_.CFG" starts with this when it holds
// the scrambled password; any other first line is the password itself.
inline constexpr std::string_view kScrambledPasswordMark = "PASS~";

// The folder a MBOX_PATH value names: one final "\" or "/" dropped (never
// the trail byte of a double-byte character), then cut to
// kMaxMailboxPathBytes at a character boundary.
std::string MailboxFolder(std::string_view mboxPath);

// The folder's own name, after its last "\", "/" or ":": the mailbox's user
// name and its menu caption. Empty when the folder ends with one of them.
std::string MailboxUserName(std::string_view folder);

// "_PASS_.CFG" inside the folder.
std::string MailboxPasswordFile(std::string_view folder);

// True when a first line already holds the scrambled form.
bool IsScrambledPasswordLine(std::string_view line);

// The first line that holds `password` scrambled.
std::string ScrambledPasswordLine(std::string_view password);

// The password a first line holds: unscrambled after the mark, else the
// line as it is.
std::string PasswordFromLine(std::string_view line);
