// Runs the Qt event loop until a condition holds, with a deadline.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace testing_support {

// True once `done()` holds; false when `ms` milliseconds pass first.
template <typename Pred>
bool WaitFor(Pred done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

}  // namespace testing_support
