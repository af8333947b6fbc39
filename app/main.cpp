// Process entry: one running copy per user, then the main window and the
// event loop.
//
// Exit code 1: another copy runs (it has been brought to the front) or the
// administrator gate was left without the right password. 0 otherwise, also
// after an exception that ended start-up (it has been shown).
#include <QPointer>
#include <memory>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/Files.h"
#include "platform/SingleInstance.h"
#include "platform/gui/Starter.h"
#include "platform/gui/Window.h"

int main(int argc, char* argv[]) {
    // A file-size limit must fail the write of a received message, which then
    // stays on the server, instead of ending the program halfway through a
    // batch.
    platform::IgnoreFileSizeSignal();
    MfdApplication app(argc, argv);

    platform::SingleInstance instance(QStringLiteral("mfdkestra"));
    if (!instance.Claim()) {
        // The first copy has been asked to come to the front; whoever
        // started this one learns why it ended.
        platform::TellStarter(
            "デバック用メールデータ受信 はすでに起動しています。"
            "起動中のウィンドウを前面に出しました。");
        return 1;
    }

    QPointer<Tmfdkestra> mainWindow;
    QObject::connect(&instance, &platform::SingleInstance::ActivationRequested, [&mainWindow] {
        // Before the main window exists only a dialog of start-up can be up.
        platform::RestoreAndRaise(mainWindow ? static_cast<QWidget*>(mainWindow)
                                             : QApplication::activeModalWidget());
    });

    std::unique_ptr<Tmfdkestra> window;
    try {
        window = std::make_unique<Tmfdkestra>();
    } catch (...) {
        ShowExceptionBox(std::current_exception());
        return 0;
    }
    mainWindow = window.get();
    window->show();
    return app.exec();
}
