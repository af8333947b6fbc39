/*
 * Builds the forms' font from the first listed face, with the later faces registered as its
 * substitutes.
 */
#include "platform/gui/FormFont.h"

namespace platform {

QFont FormFont() {
    const QStringList faces = FormFontFaces();
    QFont::insertSubstitutions(faces.front(), faces.mid(1));
    QFont font(faces.front());
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace platform
