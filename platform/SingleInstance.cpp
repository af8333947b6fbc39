#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Interrupted.h"

namespace platform {
namespace {

// The socket address of the file `path`; false when the path is too long
// for one.
bool SocketAddress(const QByteArray& path, sockaddr_un& address) {
    address = sockaddr_un{};
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

}  // namespace

SingleInstance::SingleInstance(const QString& channel, QObject* parent)
    : SingleInstance(channel, QDir::tempPath(), parent) {}

SingleInstance::SingleInstance(const QString& channel, const QString& folder, QObject* parent)
    : QObject(parent) {
    const QString perUser =
        folder + QLatin1Char('/') + channel + QLatin1Char('-') + QString::number(::getuid());
    // The socket sits beside the lock.
    serverName_ = perUser;
    lockPath_ = perUser + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (serverFd_ >= 0) {
        delete serverNotifier_;
        ::close(serverFd_);
        ::unlink(QFile::encodeName(serverName_).constData());
    }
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
    sockaddr_un address{};
    const QByteArray path = QFile::encodeName(serverName_);
    // A path too long for a socket address leaves this copy without a
    // listener: a later copy then simply cannot bring it forward.
    if (!SocketAddress(path, address)) return true;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return true;
    ::unlink(path.constData());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(listener, 8) != 0) {
        ::close(listener);
        return true;
    }
    serverFd_ = listener;
    serverNotifier_ =
        new QSocketNotifier(static_cast<qintptr>(listener), QSocketNotifier::Read, this);
    connect(serverNotifier_, &QSocketNotifier::activated, this, [this] {
        // The connection itself is the request; whatever the peer sends is
        // not read.
        while (true) {
            const int peer = ::accept4(serverFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) {
                if (errno == EINTR) continue;
                break;
            }
            ::close(peer);
            emit ActivationRequested();
        }
    });
    return true;
}

void SingleInstance::AskFirstCopyToComeForward() {
    sockaddr_un address{};
    if (!SocketAddress(QFile::encodeName(serverName_), address)) return;
    // The first copy takes the lock a moment before it listens, so a start
    // right after it may find no listener yet: retry until the deadline.
    QDeadlineTimer deadline(1500);
    while (!deadline.hasExpired()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        const bool connected =
            RetryInterrupted([&] {
                return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            }) == 0;
        if (connected) {
            static const char kRaise[] = "raise\n";
            (void)::send(fd, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL);
            ::close(fd);
            return;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace platform
