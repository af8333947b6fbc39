#include "platform/Digest.h"

// Last: OpenSSL through the table of the library loaded at first use.
#include "platform/OpenSslLibrary.h"

namespace platform {

std::string Md5Hex(std::string_view bytes) {
    if (openssl::Library() == nullptr) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace platform
