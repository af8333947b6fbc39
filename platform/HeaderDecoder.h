// Turns a message header, as a POP3 server sends it, into the display
// texts of the message list: subject and sender in CP932, and the date as
// local time. Built on GMime 3 (address lists, encoded words, dates).
//
// Japanese mail is decoded here before GMime sees it, because Windows mail
// programs write ISO-2022-JP with the CP932 extensions (circled digits,
// "(株)" and similar signs, Roman numerals, the IBM kanji such as "髙"), which
// glibc's iconv refuses in ISO-2022-JP; their JIS codes are turned into
// CP932 by arithmetic instead. Raw 8-bit header text (no encoded words) is
// read as UTF-8, EUC-JP or CP932, whichever fits.
//
// Everything here is pure and never throws; any thread (GMime is set up
// once, on first use). Header bytes are untrusted: nothing here assumes a
// length, a charset or a shape the text does not prove.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct DecodedHeader {
    std::string subject;  // CP932 display text, may be empty
    std::string sender;   // "display name <address>" or "address", CP932
    std::string date;     // "yyyy/mm/dd hh:nn:ss" local time, or empty
};

// The header block's Subject, From and Date, decoded. Reads up to the first
// empty line; the first occurrence of each field counts.
DecodedHeader DecodeHeader(std::string_view rawHeader);

// The unfolded value of the first field called `name` (case-insensitive),
// bytes as received; empty when there is none.
std::string HeaderFieldValue(std::string_view rawHeader, std::string_view name);

// An unstructured field value (Subject) to CP932 display text.
std::string DecodeHeaderText(std::string_view value);

// The first mailbox of an address field (From) as "display name <address>",
// or the address alone when it has no name; CP932.
std::string DecodeSender(std::string_view value);

// A Date field value as local "yyyy/mm/dd hh:nn:ss"; empty when it cannot be
// read. The result is always exactly that 19-character form or empty.
std::string DecodeDate(std::string_view value);

// ISO-2022-JP (with the CP932 extensions, JIS X 0201 kana by ESC ( I or
// SO/SI) to CP932. ASCII and bytes outside any escape pass through; a
// character CP932 has no place for becomes "?".
std::string JisToCp932(std::string_view jis);

}  // namespace platform
