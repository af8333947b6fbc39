// The connection security of each of the twenty connect slots, kept in the
// add-on's own "kestra.ini" in a section of its own ("SECURITY"): the mode
// (MODE_n: 0 plain, 1 STLS, 2 SSL/TLS) and the SHA-256 pin of a
// certificate the user trusted for the slot (PIN_n, "AB:CD:…"). Every other
// key of the file stays as it is; the host product's files are never
// written.
//
// Interface thread only.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "settings/AccountTable.h"
#include "settings/AddonKeys.h"

enum class SlotSecurityMode { kNone = 0, kStls = 1, kTls = 2 };

struct SlotSecurity {
    SlotSecurityMode mode = SlotSecurityMode::kNone;
    std::string pin;  // "AB:CD:…", or empty
};

using SecurityTable = std::array<SlotSecurity, kSlotCount>;

namespace platform {
class IniFile;
}

inline constexpr const char* kSecuritySection = AddonKeyOf(AddonKey::kSecurityMode).section;
// The port of POP3 over TLS (RFC 8314): a slot on it without a mode of its
// own is SSL/TLS.
inline constexpr int kPop3sPort = 995;

// The mode of a slot that has none written: SSL/TLS on port 995, else plain.
SlotSecurityMode DefaultSecurityMode(int port);

// Reads the section from "kestra.ini" in `programFolder` (ending with "/"),
// or from the file already read. A missing file or a missing or unknown
// MODE_n gives the default for the slot's port; a PIN_n that is not a
// SHA-256 fingerprint is taken for none. Nullopt when the file is there
// but could not be read or parsed: every slot's security is then unknown,
// and no slot may connect in the clear for want of it.
std::optional<SecurityTable> ReadSecuritySettings(const std::string& programFolder,
                                                  const AccountTable& accounts);
std::optional<SecurityTable> ReadSecuritySettings(const platform::IniFile& ini,
                                                  const AccountTable& accounts);

// Writes slot `slot`'s mode and pin (an empty pin writes an empty value),
// leaving the rest of the file as it was. False when the file could not be
// written, or is there but cannot be read now (it is then unchanged).
bool WriteSlotSecurity(const std::string& programFolder, int slot, const SlotSecurity& value);

// The menu's word for a mode: "なし", "STLS", "SSL/TLS" (CP932).
std::string SecurityModeText(SlotSecurityMode mode);
