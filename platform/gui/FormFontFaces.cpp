// POSIX half of platform::FormFontFaces: the face the forms were designed
// with, then the Japanese gothic faces Linux systems carry, rather than
// whatever face the system would pick for Latin text.
#include "platform/gui/FormFont.h"

namespace platform {

QStringList FormFontFaces() {
    return {QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
            QStringLiteral("IPAPGothic"),         QStringLiteral("VL PGothic"),
            QStringLiteral("Noto Sans CJK JP"),   QStringLiteral("Noto Sans JP"),
            QStringLiteral("Source Han Sans JP")};
}

}  // namespace platform
