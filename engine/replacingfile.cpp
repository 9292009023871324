/*
 * Writes a file under a hidden temporary name and moves it onto the target at the end. open()
 * creates the temporary file, write() appends through writeAt(), and commit() flushes, closes and
 * renames. They share the text of the first failure: once it is set, commit() refuses the rename
 * and drops the temporary file, even if later writes succeeded.
 */
#include "replacingfile.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> counter{0};

} // namespace

ReplacingFile::~ReplacingFile()
{
    discard();
}

void ReplacingFile::fail(int error)
{
    if (why.isEmpty())
        why = qt_error_string(error);
}

bool ReplacingFile::open(const QString &path)
{
    discard();
    why.clear();
    written = 0;
    target = path;
    const QFileInfo info(path);
    // Hidden, beside the target (so that the rename stays within one file system) and unique.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = info.path() + QStringLiteral("/.") + info.fileName()
                                  + QStringLiteral(".%1-%2.part").arg(::getpid()).arg(counter.fetch_add(1));
        // O_EXCL refuses a name that already exists, even as a link, so another writer's file is
        // not opened; EEXIST moves on to the next number.
        const int made = ::open(QFile::encodeName(candidate).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) {
            fd = made;
            temporary = candidate;
            return true;
        }
        if (errno != EEXIST) {
            fail(errno);
            return false;
        }
    }
    fail(EEXIST);
    return false;
}

bool ReplacingFile::write(const void *data, long long size)
{
    if (!writeAt(data, size, written))
        return false;
    return true;
}

bool ReplacingFile::writeAt(const void *data, long long size, long long offset)
{
    if (fd < 0)
        return false;
    const char *p = static_cast<const char *>(data);
    long long at = offset;
    while (size > 0) {
        // One call takes at most 1 GiB and may write less than asked, so the loop advances by n.
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(std::min<long long>(size, 1 << 30)), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return false;
        }
        if (n == 0) {
            fail(ENOSPC);
            return false;
        }
        p += n;
        at += n;
        size -= n;
    }
    // The furthest end reached, not the latest: after 100 bytes, rewriting 8 at offset 4 leaves
    // 100, where write() continues.
    written = std::max(written, at);
    return true;
}

bool ReplacingFile::commit()
{
    if (fd < 0)
        return false;
    // A full disk can first show itself when the data is flushed; the rename waits for it.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        fail(errno);
    if (::close(fd) != 0)
        fail(errno);
    // Cleared even when close() failed, so that discard() cannot close a number the system may
    // have given out again.
    fd = -1;
    if (why.isEmpty()
        && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0) {
        temporary.clear();
        return true;
    }
    if (why.isEmpty())
        fail(errno);
    discard();
    return false;
}

void ReplacingFile::discard()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporary.isEmpty()) {
        ::unlink(QFile::encodeName(temporary).constData());
        temporary.clear();
    }
}
