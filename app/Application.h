// The application object. An exception that escapes an event handler does
// not end the program: it is shown in the program's error box and the event
// loop goes on.
//
// Interface thread only.
#pragma once

#include <QApplication>
#include <exception>

class MfdApplication : public QApplication {
    Q_OBJECT
  public:
    MfdApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The error box for an exception nothing else caught; null for one that is
// not a std::exception.
void ShowExceptionBox(const std::exception* error);
