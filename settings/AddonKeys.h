// Every key of "kestra.ini" in one table: its section, its name and what a
// missing key reads as. Every reader and writer of the file takes its names
// and defaults from here, so that a key is spelt once and its default is
// the same wherever it is read.
//
// The option marks, the version stamp and the local mailbox server are the
// file's original keys; everything else lives in sections of its own, so
// that those keys never change for it. A key that ends in "_" names a family
// of twenty, one per connect slot ("MODE_0".."MODE_19").
//
// Interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {
class IniFile;
}

enum class AddonKey {
    kVersion,
    kF2,
    kH0,
    kH1,
    kH2,
    kH3,
    kS1,
    kT1,
    kMboxAddr,
    kMboxPort,
    kWidth0,
    kWidth1,
    kWidth2,
    kWidth3,
    kWidth4,
    kWidth5,
    kLogPane,
    kNoPauses,
    kSecurityMode,  // per slot
    kSecurityPin,   // per slot
    kWindowLeft,
    kWindowTop,
    kWindowWidth,
    kWindowHeight,
    kWindowMaximized,
    kLogPaneHeight,
    kCount
};

struct AddonKeyInfo {
    AddonKey id;
    const char* section;
    const char* key;
    // What a missing key reads as: a string, or an integer written in
    // decimal. Keys whose missing value means "not kept" have "".
    const char* fallback;
};

inline constexpr std::array<AddonKeyInfo, static_cast<std::size_t>(AddonKey::kCount)> kAddonKeys = {
    {
        {AddonKey::kVersion, "Mirefold Kestra", "Version", "2.2"},
        // The option marks as resources/MainWindow.ui sets them: only H0 on.
        {AddonKey::kF2, "OPTION", "F2", "0"},
        {AddonKey::kH0, "OPTION", "H0", "1"},
        {AddonKey::kH1, "OPTION", "H1", "0"},
        {AddonKey::kH2, "OPTION", "H2", "0"},
        {AddonKey::kH3, "OPTION", "H3", "0"},
        {AddonKey::kS1, "OPTION", "S1", "0"},
        {AddonKey::kT1, "OPTION", "T1", "0"},
        {AddonKey::kMboxAddr, "OPTION", "MBOX_ADDR", "127.0.0.1"},
        {AddonKey::kMboxPort, "OPTION", "MBOX_PORT", "110"},
        // The list's columns, No. to 既知, in pixels; the date's default is
        // the window's to measure in its font.
        {AddonKey::kWidth0, "LIST_COLUMNS", "WIDTH_0", "48"},
        {AddonKey::kWidth1, "LIST_COLUMNS", "WIDTH_1", "84"},
        {AddonKey::kWidth2, "LIST_COLUMNS", "WIDTH_2", "56"},
        {AddonKey::kWidth3, "LIST_COLUMNS", "WIDTH_3", "144"},
        {AddonKey::kWidth4, "LIST_COLUMNS", "WIDTH_4", "175"},
        {AddonKey::kWidth5, "LIST_COLUMNS", "WIDTH_5", "40"},
        {AddonKey::kLogPane, "DIAGNOSTICS", "LOG_PANE", "0"},
        {AddonKey::kNoPauses, "SPEED", "NO_PAUSES", "0"},
        // 0 plain, 1 STLS, 2 SSL/TLS; missing: by the slot's port.
        {AddonKey::kSecurityMode, "SECURITY", "MODE_", ""},
        // The SHA-256 pin of a certificate the user trusted, "AB:CD:…".
        {AddonKey::kSecurityPin, "SECURITY", "PIN_", ""},
        // The window as the user left it: its area without the frame (in
        // the desktop's pixels), maximised or not, and the protocol log
        // pane's height. Missing: the size MainWindow.ui gives, centred.
        {AddonKey::kWindowLeft, "WINDOW", "LEFT", ""},
        {AddonKey::kWindowTop, "WINDOW", "TOP", ""},
        {AddonKey::kWindowWidth, "WINDOW", "WIDTH", ""},
        {AddonKey::kWindowHeight, "WINDOW", "HEIGHT", ""},
        {AddonKey::kWindowMaximized, "WINDOW", "MAXIMIZED", "0"},
        {AddonKey::kLogPaneHeight, "WINDOW", "LOG_PANE_HEIGHT", ""},
    }};

constexpr const AddonKeyInfo& AddonKeyOf(AddonKey id) {
    return kAddonKeys[static_cast<std::size_t>(id)];
}

// A slot of a per-slot family ("MODE_3"); none for a key of its own.
using AddonSlot = std::optional<int>;

// The key's name, with the slot number for a per-slot family.
std::string AddonKeyName(AddonKey id, AddonSlot slot = std::nullopt);
// The key's integer default; `otherwise` when it has none.
int AddonKeyDefault(AddonKey id, int otherwise = 0);

// Reads and writes of one key through the table. A key read with no value
// gives its table default (or `otherwise` when it has none).
std::string ReadAddonString(const platform::IniFile& ini, AddonKey id,
                            AddonSlot slot = std::nullopt);
int ReadAddonInteger(const platform::IniFile& ini, AddonKey id, AddonSlot slot = std::nullopt,
                     int otherwise = 0);
bool ReadAddonBool(const platform::IniFile& ini, AddonKey id, AddonSlot slot = std::nullopt);
bool HasAddonKey(const platform::IniFile& ini, AddonKey id, AddonSlot slot = std::nullopt);
void SetAddonString(platform::IniFile& ini, AddonKey id, const std::string& value,
                    AddonSlot slot = std::nullopt);
void SetAddonInteger(platform::IniFile& ini, AddonKey id, int value, AddonSlot slot = std::nullopt);
