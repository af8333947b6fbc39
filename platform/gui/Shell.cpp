/*
 * Makes a path absolute, then hands it to the test opener or asks the desktop to open it as a
 * local-file URL.
 */
#include "platform/gui/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/CodePage.h"

namespace platform {
namespace {
std::function<bool(const std::string&)>& Opener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}
}  // namespace

void SetShellOpenerForTesting(std::function<bool(const std::string&)> opener) {
    Opener() = std::move(opener);
}

bool ShellOpen(const std::string& path) {
    const QFileInfo file(PathToQString(path));
    const std::string absolute = file.absoluteFilePath().toStdString();
    // The test opener gets the path even when no such file exists, since the isFile check comes
    // after it.
    if (Opener()) return Opener()(absolute);
    if (!file.isFile()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

}  // namespace platform
