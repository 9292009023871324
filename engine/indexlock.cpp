/*
 * Takes an exclusive flock on a file through one descriptor, retrying until a deadline, and turns
 * what went wrong into a sentence for why(). lock() gives up whatever lock the object had, opens
 * the file, checks what it opened, then polls. The descriptor reaches fd only on success, so fd >=
 * 0 means the lock is held, and unlock() or the destructor gives it back.
 */
#include "indexlock.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

IndexLock::~IndexLock()
{
    unlock();
}

void IndexLock::unlock()
{
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

IndexLock::Result IndexLock::lock(const QString &path, int waitMs)
{
    // Even for the same path the old lock has to go first: flock ties a lock to the open file, so
    // a second open here would wait on our own.
    unlock();
    reason.clear();
    const QByteArray name = QFile::encodeName(path);
    // Never through a link; a lock file of another user that cannot be written still locks when
    // opened for reading.
    int opened = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (opened < 0 && errno == EACCES)
        opened = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) {
        // Kept before lstat, which may overwrite errno.
        const int error = errno;
        struct stat st;
        if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            reason = QStringLiteral("a folder is in the way of its lock file %1").arg(path);
        else if (error == ELOOP)
            reason = QStringLiteral("its lock file %1 is a symbolic link").arg(path);
        else
            reason = QStringLiteral("its lock file %1 cannot be made: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return Result::Unusable;
    }
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        reason = QStringLiteral("its lock file %1 is not a regular file").arg(path);
        return Result::Unusable;
    }
    // Polled rather than blocked on, so that the wait has an end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(opened, LOCK_EX | LOCK_NB) == 0) {
            fd = opened;
            return Result::Locked;
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(opened);
            reason = QStringLiteral("its lock file %1 cannot be locked: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
            return Result::Unusable;
        }
        // Tested after an attempt, so a waitMs of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(opened);
    reason = QStringLiteral("another process holds its lock %1").arg(path);
    return Result::Held;
}
