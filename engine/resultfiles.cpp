#include "resultfiles.h"

#include "cancel.h"
#include "jpegbandwriter.h"
#include "workingfile.h"

#include <QDir>
#include <QFileInfo>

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
            const QString candidate = workingFileName(path, QStringLiteral("previous"), n);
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
    MosaicSource source;
    source.whole = &mosaic;
    JpegBandWriter writer;
    BandWriterOptions options;
    options.size = mosaic.size();
    options.jpegQuality = kMosaicJpegQuality;
    options.cancel = cancel;
    return writeResults(source, writer, options, jpgPath, page, pagePath);
}

EngineError writeResults(const MosaicSource &mosaic, BandWriter &writer, const BandWriterOptions &options,
                         const QString &jpgPath, const QByteArray &page, const QString &pagePath,
                         const ProgressFn &progress)
{
    const bool withPage = !pagePath.isEmpty();
    const QString folder = QFileInfo(jpgPath).path();
    if (!QDir().mkpath(folder)) {
        EngineError why = checkOutputFolder(folder);
        if (!why.isError())
            why = EngineError(Kind::OutputFolderMissing, {folder});
        return why;
    }
    cleanStaleWorkingFiles(jpgPath);
    if (withPage)
        cleanStaleWorkingFiles(pagePath);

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

    // Both files complete under working names before either replaces anything: the mosaic's
    // bands, the page, and only then the mosaic's last bands and its rename.
    WorkingFile html;
    auto writePage = [&]() -> EngineError {
        if (!withPage)
            return EngineError();
        QString reason;
        if (!html.open(pagePath, &reason) || !html.write(page, &reason))
            return EngineError(Kind::PageWriteFailed, {pagePath, reason});
        return EngineError();
    };
    // The writer renames its file in finish(); the page must be complete before that.
    class PageFirst : public BandWriter
    {
    public:
        PageFirst(BandWriter &inner, const std::function<EngineError()> &beforeFinish)
            : inner(inner), beforeFinish(beforeFinish)
        {
        }
        EngineError open(const QString &target, const BandWriterOptions &options) override
        {
            return inner.open(target, options);
        }
        EngineError writeBand(const QImage &band) override { return inner.writeBand(band); }
        EngineError finish() override
        {
            EngineError e = beforeFinish();
            if (e.isError()) {
                inner.abort();
                return e;
            }
            return inner.finish();
        }
        void abort() override { inner.abort(); }

    private:
        BandWriter &inner;
        std::function<EngineError()> beforeFinish;
    } paired(writer, writePage);

    why = writeMosaic(mosaic, paired, jpgPath, options, progress);
    if (why.isError()) {
        html.discard();
        return giveUp(why);
    }
    if (withPage) {
        QString reason;
        if (!html.commit(&reason)) {
            if (previousJpg.hasCopy())
                previousJpg.restore();
            else if (!previousJpg.hadFile())
                QFile::remove(jpgPath);
            previousPage.undoMove();
            return EngineError(Kind::PageWriteFailed, {pagePath, reason});
        }
    }
    previousJpg.drop();
    previousPage.drop();
    return EngineError();
}
