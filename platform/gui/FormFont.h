// The font of the program's forms (the main window, its dialogs): a
// Japanese gothic face, 12 pixels high. Which face depends on the system:
// where the forms' own face is not what its users read every day, the
// system's own Japanese interface face takes its place.
//
// Interface thread only.
#pragma once

#include <QFont>
#include <QStringList>

namespace platform {

// The faces, first choice first: the first names the font, the others stand
// in for it wherever it is missing.
QStringList FormFontFaces();

// The forms' font. Installs the stand-ins as the first face's substitutions,
// so that text measured before any form exists already loads the face the
// forms keep.
QFont FormFont();

}  // namespace platform
