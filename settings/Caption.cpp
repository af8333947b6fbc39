/*
 * Builds the window caption from the option marks, joining each piece with " - " or " & ", and
 * adds or strips the TOP suffix on its own.
 */
#include "settings/Caption.h"

#include "platform/CodePage.h"
#include "platform/Text.h"

namespace {
void AppendPiece(std::string& caption, const std::string& piece) {
    // The first piece is joined with " - " and later ones with " & ": a view X alone gives "Base -
    // X", and after the simple display it gives "Base - 簡易表示 & X".
    caption += platform::AnsiPos(" - ", caption) != 0 ? " & " : " - ";
    caption += piece;
}
}  // namespace

std::string ComposeCaption(const std::string& baseTitle, const CaptionOptions& options) {
    std::string caption = baseTitle;
    if (options.simpleDisplay) caption += platform::Cp932(" - 簡易表示");
    if (!options.viewCaption.empty()) AppendPiece(caption, options.viewCaption);
    if (options.emergency) AppendPiece(caption, platform::Cp932("救急フォルダに保存"));
    ApplyTopSuffix(caption, options.top);
    return caption;
}

void ApplyTopSuffix(std::string& caption, bool top) {
    const std::string suffix = platform::Cp932(" - TOP 受信");
    if (top) {
        // AnsiPos gives 0 when the text is absent, so the suffix is never added twice.
        if (platform::AnsiPos(suffix, caption) == 0) caption += suffix;
    } else {
        platform::RemoveAll(caption, suffix);
    }
}
