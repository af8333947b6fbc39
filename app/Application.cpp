#include "app/Application.h"

#include "platform/CodePage.h"
#include "platform/gui/MessageBox.h"

MfdApplication::MfdApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("mfdkestra"));
    // No display name: Qt would append it to every window title that does
    // not end with it, and the task bar is to show the caption exactly as
    // the window composes it (it always begins with the program's name).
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
