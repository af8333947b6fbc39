// One running copy per user: the first copy holds an exclusive lock and
// listens on a local socket; a later copy finds the lock taken, tells the
// first copy through the socket to come to the front, and ends.
//
// The lock and the socket live in the temporary folder (TMPDIR), named after
// the channel and the user ID. The lock is an flock on a file, so a copy
// that crashed releases it with its process; the socket file that such a
// copy leaves behind is removed by the next first copy before it listens.
// A first copy that ends normally removes both files.
//
// On Windows the lock is a named mutex of the user's session (the channel's
// name), which the system releases with a crashed copy, and the request is a
// named event the first copy waits on; nothing is written to disk.
//
// Interface thread only; needs a QCoreApplication.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const QString& channel, QObject* parent = nullptr);
    // The same in `folder` in place of the temporary folder (tests).
    SingleInstance(const QString& channel, const QString& folder, QObject* parent = nullptr);
    // A first copy removes its socket and its lock file, then lets go of the
    // lock.
    ~SingleInstance() override;

    // True: this is the first copy; it now owns the channel and emits
    // ActivationRequested whenever a later copy starts. False: another copy
    // owns it and has been asked (within about 1.5 s at most) to restore and
    // raise itself; the caller ends.
    // When the lock cannot be made at all (no writable temporary folder),
    // this copy runs as the first one rather than not at all.
    bool Claim();

    // The path of the local socket and of the lock file (for tests).
    QString ServerName() const { return serverName_; }
    QString LockPath() const { return lockPath_; }

  signals:
    void ActivationRequested();

  private:
    // Opens and locks the lock file; -1 when it cannot be made. Sets
    // `taken` when another copy holds it.
    int LockFile(bool& taken) const;
    void AskFirstCopyToComeForward();

    QString serverName_;
    QString lockPath_;
    int lockFd_ = -1;
    // The listening socket (a Unix domain socket, through the system calls
    // themselves: a local server class would bring in a network library
    // and its dozen dependencies, whose loading holds back the first paint).
    int serverFd_ = -1;
    QSocketNotifier* serverNotifier_ = nullptr;  // owned by this object
    // Windows: the named mutex, the named event a later copy sets, and the
    // notifier (owned by this object) that waits on it.
    void* systemLock_ = nullptr;
    void* systemSignal_ = nullptr;
    QObject* signalNotifier_ = nullptr;
};

}  // namespace platform
