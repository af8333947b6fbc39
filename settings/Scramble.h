// The host product's password scramble: the bytes of a password as upper-case
// hexadecimal digits, the whole text reversed. Used for the account passwords
// of "mfdmain.ini" and the first line of a mailbox's "_PASS_.CFG".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest password that is scrambled (longer ones are cut at a character
// boundary) and the longest scrambled text that is read (longer ones are cut).
inline constexpr std::size_t kMaxScrambleBytes = 499;
inline constexpr std::size_t kMaxUnscrambleChars = 999;

// "abc" -> "616263" -> "362616".
std::string ScramblePassword(std::string_view password);

// Reverses the text and decodes it in pairs. Upper-case hexadecimal digits
// decode exactly; any other character decodes by the host product's rule (a
// code below 0x40 or from 0x80 counts as code - 0x30, any other as
// code - 0x37). An odd last character pairs with a zero byte. The result
// ends at its first zero byte.
std::string UnscramblePassword(std::string_view scrambled);
