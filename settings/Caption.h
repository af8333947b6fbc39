// The main window's caption: the base title followed by a suffix for each
// option that is on. Pure functions over CP932 texts; safe from any thread.
#pragma once

#include <string>

struct CaptionOptions {
    bool simpleDisplay = false;  // F2
    std::string viewCaption;     // caption of the first checked of H1..H3; empty for H0 or none
    bool emergency = false;      // S1
    bool top = false;            // T1
};

// The whole caption: base title, " - 簡易表示", the view item's caption and
// "救急フォルダに保存" each introduced by " & " once the caption holds " - ",
// else by " - ", and finally " - TOP 受信".
std::string ComposeCaption(const std::string& baseTitle, const CaptionOptions& options);

// Only the TOP suffix: appends " - TOP 受信" when `top` is on and the caption
// lacks it; removes every occurrence when `top` is off.
void ApplyTopSuffix(std::string& caption, bool top);
