#include "platform/gui/DialogCentring.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include "platform/Centring.h"

namespace platform {
namespace {

class DialogCentringFilter : public QObject {
  public:
    DialogCentringFilter(const QString& title, QObject* parent) : QObject(parent), title_(title) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || !box->isWindow() || box->windowTitle() != title_) return false;

        // The window that was active until now; the box is not active yet.
        QWidget* active = QApplication::activeWindow();
        if (!active || active == box || !active->isVisible()) return false;

        // A message box settles its size in its own show handler: let it run
        // first (a direct call passes no filter), then move the box before
        // it is mapped.
        static_cast<QObject*>(box)->event(event);
        Place(box, active);
        return true;
    }

  private:
    static void Place(QWidget* box, QWidget* active) {
        const QRect outer = active->frameGeometry();
        // The box has no frame of its own before it is mapped; assume the
        // window manager gives it the same decorations as the active window.
        const QSize frame = outer.size() - active->geometry().size();
        const QSize boxSize = box->size() + frame;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QSize screenSize = screen->geometry().size();
        const ScreenRect a{outer.x(), outer.y(), outer.x() + outer.width(),
                           outer.y() + outer.height()};
        const ScreenPoint p = CentredBoxPosition(a, boxSize.width(), boxSize.height(),
                                                 screenSize.width(), screenSize.height());
        box->move(p.x, p.y);
    }

    QString title_;
};

QPointer<DialogCentringFilter>& Filter() {
    static QPointer<DialogCentringFilter> filter;
    return filter;
}

}  // namespace

bool InstallDialogCentring(const QString& title) {
    if (Filter()) return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    Filter() = new DialogCentringFilter(title, app);
    app->installEventFilter(Filter());
    return true;
}

void RemoveDialogCentring() {
    if (!Filter()) return;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(Filter());
    delete Filter();
}

bool DialogCentringInstalled() {
    return !Filter().isNull();
}

}  // namespace platform
