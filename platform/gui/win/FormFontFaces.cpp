// Windows half of platform::FormFontFaces: the Japanese interface faces of
// Windows itself, as its own dialogs and Explorer show them. Meiryo UI and
// Yu Gothic UI come with every Japanese Windows since Vista and 8.1; MS UI
// Gothic, the interface face of the releases before, is there on all of
// them.
#include "platform/gui/FormFont.h"

namespace platform {

QStringList FormFontFaces() {
    return {QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic UI"),
            QStringLiteral("MS UI Gothic")};
}

}  // namespace platform
