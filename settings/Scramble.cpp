/*
 * Encodes a password as reversed upper-case hexadecimal and decodes it back, with a length cap in
 * each direction.
 */
#include "settings/Scramble.h"

#include <algorithm>

#include "platform/Text.h"

std::string ScramblePassword(std::string_view password) {
    static const char digits[] = "0123456789ABCDEF";
    const std::string cut = platform::CutToBytes(password, kMaxScrambleBytes);
    std::string hex;
    hex.reserve(cut.size() * 2);
    for (unsigned char byte : cut) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    // Reversing the whole text also swaps the two digits of each byte, so decoding must reverse
    // the text before pairing the digits.
    std::reverse(hex.begin(), hex.end());
    return hex;
}

namespace {
int DigitValue(int code) {
    return (code < 0x40 || code >= 0x80) ? code - 0x30 : code - 0x37;
}
}  // namespace

std::string UnscramblePassword(std::string_view scrambled) {
    std::string text(scrambled.substr(0, std::min(scrambled.size(), kMaxUnscrambleChars)));
    std::reverse(text.begin(), text.end());
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = DigitValue(static_cast<unsigned char>(text[i]));
        // An odd length pairs the last character with the terminating zero.
        const int low = i + 1 < text.size() ? DigitValue(static_cast<unsigned char>(text[i + 1]))
                                            : DigitValue(0);
        // A character below '0' gives a negative digit, and the double modulo folds the sum into
        // 0..255. For example, a lone last digit '3' gives 16*3 - 48 = 0, which ends the text.
        const int byte = ((16 * high + low) % 256 + 256) % 256;
        if (byte == 0) break;
        out += static_cast<char>(byte);
    }
    return out;
}
