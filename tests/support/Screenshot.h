// What a widget test sees as a user would: the ink a widget really painted,
// and screenshots of it for a person to look at (only when
// MFD_SCREENSHOT_DIR is set; the Xvfb runs set it). Header only: the core
// tests, which share tests/support, have no window.
#pragma once

#include <QColor>
#include <QDir>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace testing_support {

// Saves `widget` as painted now to MFD_SCREENSHOT_DIR/<name>-<scale>.png.
inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("MFD_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    widget.grab().save(
        QDir(folder).filePath(name + QLatin1Char('-') + scale + QStringLiteral(".png")));
}

// Where `widget`, as grabbed inside `window`, holds ink: the bounding box,
// in `window`'s logical pixels, of every pixel that differs from the
// commonest colour of the widget's area (its background). Empty: no ink.
inline QRect InkIn(QWidget& window, const QWidget& widget) {
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = shot.devicePixelRatio();
    const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    const QRect pixels(
        QPoint(int(area.left() * ratio), int(area.top() * ratio)),
        QPoint(int((area.right() + 1) * ratio) - 1, int((area.bottom() + 1) * ratio) - 1));
    const QRect inside = pixels.intersected(shot.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    auto differs = [background](QRgb c) {
        return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                   std::abs(qBlue(c) - qBlue(background)) >
               48;
    };
    QRect ink;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (differs(shot.pixel(x, y))) ink |= QRect(x, y, 1, 1);
    if (ink.isEmpty()) return {};
    return QRect(QPoint(int(ink.left() / ratio), int(ink.top() / ratio)),
                 QPoint(int(ink.right() / ratio), int(ink.bottom() / ratio)));
}

// Whether `label`'s whole text is drawn in `window`: its ink is as wide as
// the widest line needs (a text cut at the label's edge is narrower) and
// as tall as its lines, and lies inside the label's contents.
inline bool ShowsWholeText(QWidget& window, const QLabel& label) {
    if (!label.isVisible() || label.text().isEmpty()) return false;
    const QFontMetrics metrics(label.font());
    const QStringList lines = label.text().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    const QRect ink = InkIn(window, label);
    const QRect contents(label.mapTo(&window, label.contentsRect().topLeft()),
                         label.contentsRect().size());
    return !ink.isEmpty() && contents.adjusted(-1, -1, 1, 1).contains(ink) &&
           ink.width() >= widest * 9 / 10 &&
           ink.height() >=
               metrics.lineSpacing() * (int(lines.size()) - 1) + metrics.capHeight() * 8 / 10;
}

}  // namespace testing_support
