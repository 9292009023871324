/*
 * Writes a zoomable page as a folder: image pyramid, photo copies, viewer script with its licence,
 * and index.html. Everything is built in a hidden temporary folder beside the target and renamed
 * into place at the end, so a failure or a cancel on the way leaves an earlier export as it was.
 * An early return drops the temporary folder through its destructor. The process id in that
 * folder's name lets a later run recognise and remove what a dead process left behind.
 */
#include "zoomexport.h"

#include "cancel.h"
#include "photocopies.h"
#include "zoompage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kViewerScript[] = "openseadragon.min.js";
const char kViewerLicence[] = "openseadragon-LICENSE.txt";
// Used twice, as the base given to writeDeepZoom() and, with "_files/" added, as the tile address
// in the page; the two must agree.
const char kPyramidBase[] = "mosaic";

// Shared by the code that makes building folders and the code that clears them. For trip_web it
// gives .trip_web.part-, and a full name reads .trip_web.part-4321-Ab12Cd, 4321 being the process
// id. The leading dot hides the folder, hence QDir::Hidden in the search.
QString buildPrefix(const QString &name)
{
    return QLatin1Char('.') + name + QStringLiteral(".part-");
}

// Building folders of this export left by a process that no longer runs (a crash, a power cut).
void removeStaleBuilds(const QDir &parent, const QString &name)
{
    const QString prefix = buildPrefix(name);
    const QStringList found = parent.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : found) {
        const QString rest = entry.mid(prefix.size());
        bool isNumber = false;
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&isNumber);
        // Zero and negative ids address process groups in kill(), so they must not reach it.
        if (!isNumber || pid <= 0)
            continue;
        // Signal 0 delivers nothing and just tests whether the process exists. Only ESRCH proves
        // it gone; a refusal such as EPERM means it runs under another user, so its folder stays.
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // its own, or a process still at work
        QDir(parent.filePath(entry)).removeRecursively();
    }
}

// Returns an empty string on success, otherwise the path and the reason. A short write counts as a
// failure, and the file appears under its name only at commit().
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return QString();
}

QString copyResource(const QString &resource, const QString &path)
{
    QFile from(resource);
    if (!from.open(QIODevice::ReadOnly))
        return QStringLiteral("the program holds no %1").arg(resource);
    return writeFile(path, from.readAll());
}

} // namespace

ZoomExportResult writeZoomExport(const QString &folder, const QSize &size, const RegionSource &source,
                                 const ZoomTiles &tiles, const ZoomExportSettings &settings)
{
    ZoomExportResult result;
    auto fail = [&result](const QString &why) {
        result.reason = why;
        return result;
    };
    // cleanPath() drops a trailing slash: /out/trip/ would otherwise have an empty file name and
    // be refused below.
    const QFileInfo target(QDir::cleanPath(folder));
    const QString name = target.fileName();
    QDir parent = target.absoluteDir();
    if (name.isEmpty())
        return fail(QStringLiteral("%1 is not a folder name").arg(folder));
    if (!parent.exists() && !QDir().mkpath(parent.absolutePath()))
        return fail(QStringLiteral("%1 cannot be made").arg(parent.absolutePath()));
    // A symbolic link is let through whatever it points to, because the swap at the end renames
    // the link itself and leaves its target alone.
    if (target.exists() && !target.isDir() && !target.isSymLink())
        return fail(QStringLiteral("%1 exists and is not a folder").arg(target.filePath()));
    removeStaleBuilds(parent, name);

    const QString prefix = buildPrefix(name) + QString::number(::getpid()) + QLatin1Char('-');
    // Made in the target's own parent so that the final rename stays within one folder and need
    // not copy across file systems.
    QTemporaryDir build(parent.filePath(prefix + QStringLiteral("XXXXXX")));
    if (!build.isValid())
        return fail(QStringLiteral("%1: %2").arg(parent.absolutePath(), build.errorString()));
    // A temporary folder is its owner's alone; the export is to be read by others (a web server,
    // whoever unzips it), as any folder the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(build.path()).constData(), 0777 & ~mask);
    auto cancelled = [&result]() {
        result.cancelled = true;
        result.reason = QStringLiteral("cancelled");
        return result;
    };

    QString why = writeDeepZoom(size, source, build.filePath(QString::fromLatin1(kPyramidBase)),
                                DeepZoomSettings{settings.threads, settings.tileQuality, settings.cancel}, &result.cancelled);
    // Asked before the reason, so that a cancel is not reported as a failure.
    if (result.cancelled)
        return cancelled();
    if (!why.isEmpty())
        return fail(why);

    const QString photoFolder = build.filePath(QStringLiteral("photos"));
    if (!QDir().mkdir(photoFolder))
        return fail(QStringLiteral("%1 cannot be made").arg(photoFolder));
    const QList<PhotoCopy> copies = writePhotoCopies(tiles.photos(), photoFolder, settings.threads, settings.cancel, &why);
    // A cancelled copy run returns an empty list and no error, so the token itself must be asked;
    // otherwise each photo would be counted as missing.
    if (CancelToken::cancelled(settings.cancel))
        return cancelled();
    if (!why.isEmpty())
        return fail(why);

    for (const char *file : {kViewerScript, kViewerLicence}) {
        why = copyResource(QStringLiteral(":/viewer/") + QLatin1String(file), build.filePath(QLatin1String(file)));
        if (!why.isEmpty())
            return fail(why);
    }

    ZoomPageContent content;
    content.title = QFileInfo(name).fileName();
    // Drops the four characters of the suffix: trip_web is titled trip.
    if (content.title.endsWith(QLatin1String("_web")))
        content.title.chop(4);
    content.size = size;
    content.pyramid = QLatin1String(kPyramidBase) + QStringLiteral("_files/");
    content.viewerScript = QLatin1String(kViewerScript);
    content.tiles = &tiles;
    content.siteUrl = settings.siteUrl;
    // photoNames and photoCopies stay in step with tiles.photos(), index for index, so an
    // unreadable photo still adds an entry, with an empty copy path. It is counted but does not
    // fail the export.
    for (int i = 0; i < tiles.photos().size(); ++i) {
        content.photoNames.append(QFileInfo(tiles.photos().at(i)).fileName());
        const bool present = i < copies.size() && copies.at(i).present();
        content.photoCopies.append(present ? QStringLiteral("photos/") + copies.at(i).fileName : QString());
        if (!present)
            ++result.missingPhotos;
    }
    why = writeFile(build.filePath(QStringLiteral("index.html")), zoomPage(content));
    if (!why.isEmpty())
        return fail(why);
    // The last point where a cancel is heeded; the swap below runs through once begun.
    if (CancelToken::cancelled(settings.cancel))
        return cancelled();

    // In place: the earlier export is moved aside first, and put back if the new one cannot take
    // its name; only then is it removed.
    const QString finalPath = target.absoluteFilePath();
    const QString aside = parent.filePath(prefix + QStringLiteral("old"));
    // exists() follows links and is false for a dangling one, which still occupies the name, so
    // links are asked for separately.
    const bool replacing = target.exists() || target.isSymLink();
    if (replacing && !QDir().rename(finalPath, aside))
        return fail(QStringLiteral("%1 cannot be replaced").arg(finalPath));
    if (!QDir().rename(build.path(), finalPath)) {
        if (replacing)
            QDir().rename(aside, finalPath);
        return fail(QStringLiteral("%1 cannot be made").arg(finalPath));
    }
    // The folder now lives under its final name, so the temporary object must no longer try to
    // remove it.
    build.setAutoRemove(false);
    if (replacing) {
        // For a link only the link is deleted, not the folder it leads to.
        const QFileInfo old(aside);
        if (old.isSymLink() || !old.isDir())
            QFile::remove(aside);
        else
            QDir(aside).removeRecursively();
    }
    result.ok = true;
    return result;
}
