/*
 * Writes a new file under a working name in the target's own folder and puts it in place with a
 * rename, and clears up what interrupted saves left there. A save runs open, any number of writes,
 * then commit; the descriptor and the working name carry the state between them, and discard
 * returns both to empty. The process id inside each working name lets the cleanup tell a live save
 * from an abandoned one.
 */
#include "workingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
// another user. Zero and negative ids are refused first because kill() would take them as process
// groups.
bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    if (pid == ::getpid())
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QString workingFileName(const QString &target, const QString &what, int n)
{
    return target + QStringLiteral(".%1-%2-%3~").arg(what).arg(::getpid()).arg(n);
}

void cleanStaleWorkingFiles(const QString &target)
{
    const QFileInfo info(target);
    const QDir folder = info.dir();
    const QString base = info.fileName();
    if (base.isEmpty())
        return;
    // One listing; names are compared as they are (a glob would read "[" in a name as a pattern).
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    // The temporary files of the other band writers (replacingfile.h): ".<name>.<pid>-<n>.part".
    static const QRegularExpression hidden(QStringLiteral("^\\.(\\d+)-\\d+\\.part$"));
    const QString hiddenBase = QLatin1Char('.') + base;
    // Matched against what follows the target's name: for target "a.png", "a.png.part-812-0~"
    // leaves ".part-812-0~", which captures "part", "812" and "0". With a single number the third
    // capture is missing, and the number is no process id.
    static const QRegularExpression pattern(QStringLiteral("^\\.(part|previous)-(\\d+)(?:-(\\d+))?~$"));
    for (const QString &name : names) {
        if (name.startsWith(hiddenBase)) {
            const QRegularExpressionMatch m = hidden.match(QStringView(name).mid(hiddenBase.size()));
            if (m.hasMatch() && !processRuns(m.captured(1).toLongLong()))
                ::unlink(encoded(folder.filePath(name)).constData());
            continue;
        }
        if (!name.startsWith(base))
            continue;
        const QRegularExpressionMatch m = pattern.match(QStringView(name).mid(base.size()));
        if (!m.hasMatch())
            continue;
        const bool previous = m.captured(1) == QLatin1String("previous");
        // "previous-<n>~" comes from before the process id was part of the name: always stale.
        const bool withPid = m.hasCaptured(3);
        if (!withPid && !previous)
            continue;
        if (withPid && processRuns(m.captured(2).toLongLong()))
            continue;
        const QString path = folder.filePath(name);
        struct stat there;
        // lstat counts a dangling symbolic link as a present target. Once one earlier file has
        // been put back, further ones find the target there and are removed.
        if (previous && ::lstat(encoded(target).constData(), &there) != 0 && errno == ENOENT)
            ::rename(encoded(path).constData(), encoded(target).constData());
        else
            ::unlink(encoded(path).constData());
    }
}

bool WorkingFile::open(const QString &target, QString *error)
{
    discard();
    finalName = target;
    mode_t mode = 0666;
    struct stat existing;
    const bool replacesFile = ::lstat(encoded(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int n = 0; n < 100; ++n) {
        const QString candidate = workingFileName(target, QStringLiteral("part"), n);
        // O_EXCL makes a name already taken fail with EEXIST, which moves on to the next n, so an
        // existing file is never opened or truncated.
        fd = ::open(encoded(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            workingName = candidate;
            // The mode given to open() is cut by the umask; fchmod sets the earlier file's bits
            // exactly.
            if (replacesFile)
                ::fchmod(fd, existing.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    if (error)
        *error = qt_error_string(errno);
    return false;
}

bool WorkingFile::write(const char *data, qint64 size, QString *error)
{
    while (size > 0) {
        // write() may take fewer bytes than asked, so the loop advances by what was really
        // written.
        const ssize_t done = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 30)));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = qt_error_string(errno);
            return false;
        }
        // No progress without an error would otherwise loop forever; it is reported as a full
        // disk.
        if (done == 0) {
            if (error)
                *error = qt_error_string(ENOSPC);
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

bool WorkingFile::commit(QString *error)
{
    if (fd < 0) {
        if (error)
            *error = qt_error_string(EBADF);
        return false;
    }
    // Some file systems report a full disk only here.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        if (error)
            *error = qt_error_string(errno);
        discard();
        return false;
    }
    if (::close(fd) != 0) {
        // Cleared before discard(), which would otherwise close the same descriptor a second time.
        fd = -1;
        if (error)
            *error = qt_error_string(errno);
        discard();
        return false;
    }
    fd = -1;
    if (::rename(encoded(workingName).constData(), encoded(finalName).constData()) != 0) {
        if (error)
            *error = qt_error_string(errno);
        discard();
        return false;
    }
    // The working name no longer exists after the rename; forgetting it leaves the destructor
    // nothing to unlink.
    workingName.clear();
    return true;
}

void WorkingFile::discard()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!workingName.isEmpty()) {
        ::unlink(encoded(workingName).constData());
        workingName.clear();
    }
}
