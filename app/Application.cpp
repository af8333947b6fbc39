#include "app/Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <new>

#include "platform/CodePage.h"
#include "platform/gui/MessageBox.h"
#include "workers/Workers.h"

MfdApplication::MfdApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("mfdkestra"));
    // No display name: Qt would append it to every window title that does
    // not end with it, and the task bar is to show the caption exactly as
    // the window composes it (it always begins with the program's name).
    InstallEventPump();
    if (LoadQtJapanese(qtTexts_)) installTranslator(&qtTexts_);
}

bool LoadQtJapanese(QTranslator& translator) {
    // Japanese whatever the system's language: so is every other text.
    return translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void InstallEventPump() {
    SetWorkerEventPump([](bool userInput) {
        QCoreApplication::processEvents(userInput ? QEventLoop::AllEvents
                                                  : QEventLoop::ExcludeUserInputEvents);
    });
}

bool MfdApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowExceptionBox(std::current_exception());
    }
    return false;
}

void ShowExceptionBox(std::exception_ptr error) {
    platform::ShowMessageBox(nullptr, ExceptionBoxText("予期しないエラーが発生しました。", error),
                             platform::MbOk | platform::MbIconError);
}

namespace {

std::string ExceptionCause(std::exception_ptr error) {
    const std::string unexpected =
        platform::Cp932("原因 ： プログラムの内部で予期しないエラーが発生しました。");
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return platform::Cp932("原因 ： メモリーが足りません。");
    } catch (const std::exception& e) {
        const std::string what = platform::Utf8ToCp932(e.what());
        if (what.empty()) return unexpected;
        return unexpected + "\n" + platform::Cp932("詳細 ： ") + what;
    } catch (...) {
    }
    return unexpected;
}

}  // namespace

std::string ExceptionBoxText(const char* firstLineUtf8, std::exception_ptr error) {
    return platform::Cp932(firstLineUtf8) + "\n" + ExceptionCause(error);
}
