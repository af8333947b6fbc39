// Screenshots of what a widget test checked, for a person to look at: only
// when MFD_SCREENSHOT_DIR is set (the Xvfb runs set it). Header only: the
// core tests, which share tests/support, have no window.
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace testing_support {

// Saves `widget` as painted now to MFD_SCREENSHOT_DIR/<name>-<scale>.png.
inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("MFD_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    widget.grab().save(
        QDir(folder).filePath(name + QLatin1Char('-') + scale + QStringLiteral(".png")));
}

}  // namespace testing_support
