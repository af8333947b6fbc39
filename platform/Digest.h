// Message digests (OpenSSL). Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// MD5 of the bytes as 32 lower-case hexadecimal digits (the form APOP
// sends); empty only if the digest could not be computed.
std::string Md5Hex(std::string_view bytes);

}  // namespace platform
