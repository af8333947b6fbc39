#include "app/Application.h"

#include "platform/CodePage.h"
#include "platform/gui/MessageBox.h"

MfdApplication::MfdApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("mfdkestra"));
    // The name the desktop shows for the program; the main window's title
    // is its changing caption.
    setApplicationDisplayName(QString::fromUtf8("デバック用メールデータ受信"));
}

bool MfdApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowExceptionBox(&error);
    } catch (...) {
        ShowExceptionBox(nullptr);
    }
    return false;
}

void ShowExceptionBox(const std::exception* error) {
    const std::string text =
        error ? platform::Utf8ToCp932(error->what()) : std::string("unknown exception");
    platform::ShowMessageBox(nullptr, text, platform::MbOk | platform::MbIconError);
}
