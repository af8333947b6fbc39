#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

namespace platform {

SingleInstance::SingleInstance(const QString& channel, QObject* parent) : QObject(parent) {
    const QString perUser = channel + QLatin1Char('-') + QString::number(::getuid());
    serverName_ = perUser;
    lockPath_ = QDir::tempPath() + QLatin1Char('/') + perUser + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

bool SingleInstance::Claim() {
    if (lockFd_ >= 0) return true;
    const QByteArray path = QFile::encodeName(lockPath_);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            const bool taken = errno == EWOULDBLOCK;
            ::close(fd);
            if (taken) {
                AskFirstCopyToComeForward();
                return false;
            }
            fd = -1;
        }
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
