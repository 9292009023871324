#include "resultfiles.h"

#include "cancel.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = EngineError::Kind;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// lstat(): what the name itself is, a link not followed.
bool nameExists(const QString &path, struct stat *info)
{
    return ::lstat(encoded(path).constData(), info) == 0;
}

// A QSaveFile that fails its writes once the render is cancelled, so that a long JPEG encoding
// stops within one buffer of the request.
class CancellableSaveFile : public QSaveFile
{
public:
    CancellableSaveFile(const QString &name, const CancelToken *cancel) : QSaveFile(name), cancel(cancel) {}

    bool wasCancelled() const { return stopped; }
    // The system's reason for a failed write: the device's own error string is not always set.
    QString writeFailure() const { return failure ? qt_error_string(failure) : errorString(); }

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        if (CancelToken::cancelled(cancel)) {
            stopped = true;
            return -1;
        }
        errno = 0;
        const qint64 written = QSaveFile::writeData(data, len);
        if (written < len && errno != 0 && failure == 0)
            failure = errno;
        return written;
    }

private:
    const CancelToken *cancel;
    bool stopped = false;
    int failure = 0;
};

// The previous file at one output name, kept under a temporary name of its own until the new
// files are all in place, so that it can be put back. A regular file stays at its name meanwhile
// (a hard link); a symbolic link is moved away at once, so that the new file replaces the link
// instead of being written through it.
class Previous
{
public:
    explicit Previous(const QString &path) : path(path) {}
    Previous(const Previous &) = delete;
    Previous &operator=(const Previous &) = delete;
    ~Previous() { drop(); }

    // False with why set when the name cannot be prepared for replacing.
    bool keep(EngineError *why, Kind kind)
    {
        struct stat info;
        if (!nameExists(path, &info))
            return true;
        existed = true;
        if (S_ISDIR(info.st_mode)) {
            *why = EngineError(kind, {path, qt_error_string(EISDIR)});
            return false;
        }
        const bool link = S_ISLNK(info.st_mode);
        for (int n = 0; n < 100 && aside.isEmpty(); ++n) {
            const QString candidate = path + QStringLiteral(".previous-%1~").arg(n);
            struct stat taken;
            if (nameExists(candidate, &taken))
                continue;
            const int result = link ? ::rename(encoded(path).constData(), encoded(candidate).constData())
                                    : ::link(encoded(path).constData(), encoded(candidate).constData());
            if (result == 0) {
                aside = candidate;
                movedAway = link;
            } else if (link) {
                *why = EngineError(kind, {path, qt_error_string(errno)});
                return false;
            } else {
                break; // no hard links here: the previous file simply cannot be put back
            }
        }
        return true;
    }

    // The previous file back at its name, whatever took its place.
    void restore()
    {
        if (aside.isEmpty())
            return;
        ::rename(encoded(aside).constData(), encoded(path).constData());
        aside.clear();
    }

    // The new file is in place: the previous one is no longer needed.
    void drop()
    {
        if (aside.isEmpty())
            return;
        ::unlink(encoded(aside).constData());
        aside.clear();
    }

    // Puts back a link moved away when nothing new replaced it.
    void undoMove()
    {
        if (movedAway)
            restore();
    }

    bool hasCopy() const { return !aside.isEmpty(); }
    bool hadFile() const { return existed; }

private:
    QString path;
    bool existed = false;
    QString aside;
    bool movedAway = false;
};

} // namespace

EngineError checkOutputFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QString probe = clean;
    // The nearest part of the path that exists: the folder itself or the one it would be made in.
    while (true) {
        const QFileInfo info(probe);
        if (info.exists() || info.isSymLink())
            break;
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            break;
        probe = parent;
    }
    const QFileInfo info(probe);
    if (!info.exists())
        return EngineError(Kind::OutputFolderMissing, {clean, qt_error_string(ENOENT)});
    if (!info.isDir()) {
        if (probe == clean)
            return EngineError(Kind::OutputFolderNotFolder, QStringList{clean});
        return EngineError(Kind::OutputFolderMissing, QStringList{clean, qt_error_string(ENOTDIR)});
    }
    if (::access(encoded(probe).constData(), W_OK | X_OK) != 0) {
        const QString reason = qt_error_string(errno);
        if (probe == clean)
            return EngineError(Kind::OutputFolderNotWritable, QStringList{clean, reason});
        return EngineError(Kind::OutputFolderMissing, QStringList{clean, reason});
    }
    return EngineError();
}

EngineError writeResults(const QImage &mosaic, const QString &jpgPath, const QByteArray &page,
                         const QString &pagePath, const CancelToken *cancel)
{
    const bool withPage = !pagePath.isEmpty();
    const QString folder = QFileInfo(jpgPath).path();
    if (!QDir().mkpath(folder)) {
        EngineError why = checkOutputFolder(folder);
        if (!why.isError())
            why = EngineError(Kind::OutputFolderMissing, {folder});
        return why;
    }

    EngineError why;
    Previous previousJpg(jpgPath);
    Previous previousPage(pagePath);
    if (!previousJpg.keep(&why, Kind::MosaicWriteFailed))
        return why;
    if (withPage && !previousPage.keep(&why, Kind::PageWriteFailed)) {
        previousJpg.undoMove();
        return why;
    }
    auto giveUp = [&](EngineError error) {
        previousJpg.undoMove();
        previousPage.undoMove();
        return error;
    };

    // Both files complete under temporary names before either replaces anything.
    CancellableSaveFile jpg(jpgPath, cancel);
    if (!jpg.open(QIODevice::WriteOnly))
        return giveUp(EngineError(Kind::MosaicWriteFailed, {jpgPath, jpg.errorString()}));
    QImageWriter writer(&jpg, "jpg");
    writer.setQuality(kMosaicJpegQuality);
    if (!writer.write(mosaic) || jpg.error() != QFileDevice::NoError) {
        const bool cancelled = jpg.wasCancelled();
        // The device's reason ("No space left on device") says more than the writer's.
        const QString reason = jpg.error() != QFileDevice::NoError ? jpg.writeFailure() : writer.errorString();
        jpg.cancelWriting();
        if (cancelled)
            return giveUp(EngineError(Kind::Cancelled));
        return giveUp(EngineError(Kind::MosaicWriteFailed, {jpgPath, reason}));
    }

    CancellableSaveFile html(pagePath, nullptr);
    if (withPage) {
        if (!html.open(QIODevice::WriteOnly) || html.write(page) != page.size() || !html.flush()) {
            const QString reason = html.writeFailure();
            html.cancelWriting();
            jpg.cancelWriting();
            return giveUp(EngineError(Kind::PageWriteFailed, {pagePath, reason}));
        }
    }
    // Whatever is still buffered reaches the disk now, while nothing has been replaced yet.
    if (!jpg.flush()) {
        const QString reason = jpg.writeFailure();
        html.cancelWriting();
        jpg.cancelWriting();
        return giveUp(EngineError(Kind::MosaicWriteFailed, {jpgPath, reason}));
    }
    if (CancelToken::cancelled(cancel)) {
        html.cancelWriting();
        jpg.cancelWriting();
        return giveUp(EngineError(Kind::Cancelled));
    }

    // The JPEG first, then the page; if the page cannot follow, the previous JPEG comes back.
    if (!jpg.commit()) {
        const QString reason = jpg.errorString();
        html.cancelWriting();
        return giveUp(EngineError(Kind::MosaicWriteFailed, {jpgPath, reason}));
    }
    if (withPage && !html.commit()) {
        const QString reason = html.errorString();
        if (previousJpg.hasCopy())
            previousJpg.restore();
        else if (!previousJpg.hadFile())
            QFile::remove(jpgPath);
        previousPage.undoMove();
        return EngineError(Kind::PageWriteFailed, {pagePath, reason});
    }
    previousJpg.drop();
    previousPage.drop();
    return EngineError();
}
