#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

#include "platform/Interrupted.h"

namespace platform {

SingleInstance::SingleInstance(const QString& channel, QObject* parent)
    : SingleInstance(channel, QDir::tempPath(), parent) {}

SingleInstance::SingleInstance(const QString& channel, const QString& folder, QObject* parent)
    : QObject(parent) {
    const QString perUser =
        folder + QLatin1Char('/') + channel + QLatin1Char('-') + QString::number(::getuid());
    // A name with a slash is a path to QLocalServer, so the socket sits
    // beside the lock.
    serverName_ = perUser;
    lockPath_ = perUser + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file
    if (lockFd_ >= 0) {
        // Removed while still locked: a later copy that opened this file
        // before it went finds, once it holds the lock, that the name no
        // longer leads to it, and starts over on a new file.
        ::unlink(QFile::encodeName(lockPath_).constData());
        ::close(lockFd_);  // releases the lock
    }
}

int SingleInstance::LockFile(bool& taken) const {
    taken = false;
    const QByteArray path = QFile::encodeName(lockPath_);
    // Each round that finds the file replaced (by a first copy ending at
    // that moment) starts over; a few rounds are plenty.
    for (int round = 0; round < 5; ++round) {
        const int fd = RetryInterrupted([&] {
            return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        });
        if (fd < 0) return -1;
        if (RetryInterrupted([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) < 0) {
            taken = errno == EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

bool SingleInstance::Claim() {
    if (lockFd_ >= 0) return true;
    bool taken = false;
    const int fd = LockFile(taken);
    if (taken) {
        AskFirstCopyToComeForward();
        return false;
    }
    lockFd_ = fd;

    // Holding the lock, any socket file of that name is left over from a
    // copy that ended without cleaning up.
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName_);
    server_->listen(serverName_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            // The connection itself is the request; whatever the peer sends
            // is not read.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            peer->disconnectFromServer();
            emit ActivationRequested();
        }
    });
    return true;
}

void SingleInstance::AskFirstCopyToComeForward() {
    // The first copy takes the lock a moment before it listens, so a start
    // right after it may find no listener yet: retry until the deadline.
    QDeadlineTimer deadline(1500);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write("raise\n");
            socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            socket.disconnectFromServer();
            return;
        }
        QThread::msleep(50);
    }
}

}  // namespace platform
