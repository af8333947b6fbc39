// The application object. An exception that escapes an event handler does
// not end the program: it is shown in the program's error box and the event
// loop goes on.
//
// Interface thread only.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <exception>
#include <string>

class MfdApplication : public QApplication {
    Q_OBJECT
  public:
    MfdApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    // Qt's own texts (the file chooser's buttons, a dialog's "OK") in
    // Japanese, like every text of the program; English where the
    // translations are not installed.
    QTranslator qtTexts_;
};

// Loads Qt's Japanese texts into `translator`; false when they are not
// installed (Debian: qt6-translations-l10n).
bool LoadQtJapanese(QTranslator& translator);

// Installs the interface thread's event pump for every wait on it (one
// pass of the event loop, user input left queued when the wait asks). The
// application object's constructor does it; tests that make their own
// application call it. Interface thread.
void InstallEventPump();

// The error box for an exception nothing else caught.
void ShowExceptionBox(std::exception_ptr error);

// A box's text for an exception: `firstLineUtf8`, then the cause in plain
// Japanese ("メモリーが足りません。" for memory), then the exception's own
// text, if any, as a detail (CP932). Never the exception's text alone.
std::string ExceptionBoxText(const char* firstLineUtf8, std::exception_ptr error);
