// Windows half of platform/SingleInstance.h: a named mutex of the session
// holds the channel, a named auto-reset event carries the request to come
// forward. The system closes both with a copy that crashed, so nothing is
// left behind to clean up.
#include "platform/SingleInstance.h"

#include <windows.h>

#include <QCryptographicHash>
#include <QDir>
#include <QWinEventNotifier>

namespace platform {
namespace {

std::wstring Name(const QString& text) {
    return text.toStdWString();
}

}  // namespace

SingleInstance::SingleInstance(const QString& channel, QObject* parent) : QObject(parent) {
    // "Local\": one copy per user session, as the POSIX half's per-user lock.
    serverName_ = QStringLiteral("Local\\") + channel + QStringLiteral("-raise");
    lockPath_ = QStringLiteral("Local\\") + channel;
}

SingleInstance::SingleInstance(const QString& channel, const QString& folder, QObject* parent)
    : QObject(parent) {
    // Tests keep their channels apart by folder; object names take no "\".
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    serverName_ =
        QStringLiteral("Local\\") + channel + QLatin1Char('-') + tag + QStringLiteral("-raise");
    lockPath_ = QStringLiteral("Local\\") + channel + QLatin1Char('-') + tag;
}

SingleInstance::~SingleInstance() {
    delete signalNotifier_;
    if (systemSignal_ != nullptr) ::CloseHandle(static_cast<HANDLE>(systemSignal_));
    if (systemLock_ != nullptr) {
        ::ReleaseMutex(static_cast<HANDLE>(systemLock_));
        ::CloseHandle(static_cast<HANDLE>(systemLock_));
    }
}

int SingleInstance::LockFile(bool& taken) const {
    taken = false;
    return -1;
}

bool SingleInstance::Claim() {
    if (systemLock_ != nullptr) return true;
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, Name(lockPath_).c_str());
    if (mutex == nullptr) return true;  // no lock at all: run as the first copy
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Ours to close, not to own: the first copy holds it.
        ::CloseHandle(mutex);
        AskFirstCopyToComeForward();
        return false;
    }
    systemLock_ = mutex;
    const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, Name(serverName_).c_str());
    if (event == nullptr) return true;  // later copies cannot bring this one forward
    systemSignal_ = event;
    auto* notifier = new QWinEventNotifier(event, this);
    signalNotifier_ = notifier;
    connect(notifier, &QWinEventNotifier::activated, this, [this] { emit ActivationRequested(); });
    return true;
}

void SingleInstance::AskFirstCopyToComeForward() {
    // The first copy makes the event a moment after the mutex, so a start
    // right after it may find no event yet: retry until the deadline.
    const ULONGLONG deadline = ::GetTickCount64() + 1500;
    while (::GetTickCount64() < deadline) {
        const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Name(serverName_).c_str());
        if (event != nullptr) {
            // Windows lets a program take the foreground only when the one
            // that has it (this copy, just started by the user) allows it.
            ::AllowSetForegroundWindow(ASFW_ANY);
            ::SetEvent(event);
            ::CloseHandle(event);
            return;
        }
        ::Sleep(50);
    }
}

}  // namespace platform
