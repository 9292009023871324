#include "tilelibrary.h"

#include "cancel.h"
#include "decodebudget.h"
#include "imageload.h"
#include "parallel.h"
#include "picturescale.h"
#include "variants.h"

#include <QFile>
#include <QSet>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <vector>

QStringList pictureNameFilters()
{
    return {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"), QStringLiteral("*.gif")};
}

namespace {

// The folder's picture files in the library's order (see listPictures).
QDir pictureListing(const QDir &dir)
{
    QDir listing(dir);
    listing.setNameFilters(pictureNameFilters());
    // QDir matches name filters without regard to case unless told otherwise; hidden and system
    // entries stay out because neither flag is given. Only files: a folder called "x.jpg" is no
    // picture.
    listing.setFilter(QDir::Files);
    listing.setSorting(QDir::Name | QDir::IgnoreCase);
    return listing;
}

// Appends the pictures of the folder at path (its text as the library writes it, without the
// final "/") and, when recursive, of its subfolders. visited holds the canonical paths seen.
void collectFiles(const QString &path, bool recursive, QSet<QString> &visited, QFileInfoList &out)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (recursive) {
        if (canonical.isEmpty() || visited.contains(canonical))
            return;
        visited.insert(canonical);
    }
    const QDir dir(path);
    const QString base = path + QLatin1Char('/');
    const QStringList names = pictureListing(dir).entryList();
    for (const QString &name : names)
        out.append(QFileInfo(base + name));
    if (!recursive)
        return;
    QDir folders(dir);
    folders.setFilter(QDir::Dirs | QDir::NoDotAndDotDot); // no QDir::Hidden: hidden folders stay out
    folders.setSorting(QDir::Name | QDir::IgnoreCase);
    const QFileInfoList subfolders = folders.entryInfoList();
    for (const QFileInfo &sub : subfolders) {
        if (!sub.isReadable() || !sub.isExecutable())
            continue;
        collectFiles(base + sub.fileName(), recursive, visited, out);
    }
}

FileIdentity identityOf(const QFileInfo &info)
{
    return fileIdentity(info.filePath());
}

} // namespace

// Size and modification time, the latter in nanoseconds where the system keeps them: read with
// one stat() and no conversion to local time, which costs more than the call itself.
FileIdentity fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return {static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    return {};
#else
    const QFileInfo info(path);
    return info.exists() ? FileIdentity{info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000LL} : FileIdentity{};
#endif
}

QStringList listPictures(const QDir &dir)
{
    return pictureListing(dir).entryList();
}

QFileInfoList libraryFiles(const QDir &dir, bool recursive)
{
    QFileInfoList out;
    QSet<QString> visited;
    collectFiles(dir.absolutePath(), recursive, visited, out);
    return out;
}

QImage shrinkForLibrary(const QImage &picture)
{
    if (picture.width() > 280 || picture.height() > 280)
        return smoothScaled(picture, 250, 250, Qt::KeepAspectRatioByExpanding);
    return picture;
}

QImage decodeLibraryPicture(const QString &path, DecodeBudget *budget, bool *inPart, bool *bySystem)
{
    qint64 bytes = 0;
    if (budget) {
        // Read from the header: the decoded picture's 32-bit form, which the smooth scale works on.
        const QSize size = pictureSize(path);
        if (size.isValid())
            bytes = 4 * static_cast<qint64>(size.width()) * size.height();
    }
    const BudgetShare share(budget, bytes);
    return shrinkForLibrary(loadPicture(path, nullptr, inPart, bySystem));
}

// Pictures are decoded and shrunk in parallel, each into its own slot, and appended in listing
// order afterwards; the count and the progress values are given on this thread, in order, at
// the points a one-by-one loop gives them (before each picture, once those before it are done).
// The index is read and written on this thread too.
bool loadBaseDir(MosaicState &state, BaseDir &entry, const ProgressFn &progress, const CountFn &counted,
                 const QFileInfoList *listed)
{
    entry.dir.setNameFilters(pictureNameFilters());
    const QString folder = entry.dir.absolutePath();
    const QFileInfoList files = listed ? *listed : libraryFiles(entry.dir, entry.recursive);
    const int n = files.size();

    IndexSession session(state.index);
    const bool indexed = session.active();
    const QList<QSize> tiles = indexed ? state.indexTileSizes : QList<QSize>();
    const quint32 allTiles = tiles.isEmpty() ? 0u : (tiles.size() >= 32 ? ~0u : (1u << tiles.size()) - 1);

    struct Slot {
        ImgBase picture;
        bool decode = true;
        bool unreadable = false;  // the system kept it from being read: not remembered
        quint32 missingTiles = 0; // bit i: tiles[i] is to be made
        QList<TileRecord> records;
    };
    std::vector<Slot> items(n);
    QHash<QString, IndexSession::Known> known;
    if (indexed && n > 0) {
        // One stat() per file, on every thread: for a folder the index knows, that is the
        // analysis. The index is read on this thread meanwhile.
        ParallelRun identities(state.threads, n, [&](int i) { items[i].picture.identity = identityOf(files.at(i)); });
        known = session.picturesIn(folder, entry.recursive, tiles);
        identities.join();
    }
    for (int i = 0; i < n; ++i) {
        Slot &slot = items[i];
        slot.picture.path = files.at(i).filePath();
        if (!indexed)
            continue;
        slot.missingTiles = allTiles;
        const auto it = known.find(slot.picture.path);
        if (it == known.end())
            continue;
        const IndexSession::Known was = *it;
        // What stays in known at the end is what the index holds of files that are gone.
        known.erase(it);
        if (was.identity != slot.picture.identity || was.status == PictureStatus::Unknown)
            continue;
        // Known and unchanged: a picture that does not decode is not tried again; one that does is
        // decoded again only for the tile sizes the index lacks.
        slot.missingTiles = decodes(was.status) ? allTiles & ~was.tiles : 0;
        if (slot.missingTiles == 0) {
            slot.decode = false;
            slot.picture.status = was.status;
        }
    }
    const QStringList gone = known.keys();
    known.clear();

    DecodeBudget budget;
    int done = 0;
    auto next = [&](int i) {
        ++state.nbTiles;
        if (progress)
            progress(i * 100 / n);
        if (counted)
            counted(i, n);
    };
    if (n > 0)
        next(0);
    parallelForOrdered(
        state.threads, n,
        [&](int i) {
            Slot &slot = items[i];
            if (!slot.decode || CancelToken::cancelled(state.cancel))
                return;
            // A file that does not decode stays listed with a null picture; the variants skip it.
            bool inPart = false;
            bool bySystem = false;
            QImage picture = decodeLibraryPicture(slot.picture.path, &budget, &inPart, &bySystem);
            if (picture.isNull() && bySystem) {
                slot.unreadable = true;
                return;
            }
            slot.picture.status = picture.isNull() ? PictureStatus::Failed
                                  : inPart         ? PictureStatus::DecodedInPart
                                                   : PictureStatus::Decoded;
            if (!indexed) {
                slot.picture.img = std::move(picture);
                return;
            }
            for (int t = 0; t < tiles.size() && !picture.isNull(); ++t) {
                if (!(slot.missingTiles & (1u << t)))
                    continue;
                const QSize tile = tiles.at(t);
                const QImage S = scaledForTile(picture, tile.width(), tile.height());
                if (S.isNull())
                    continue;
                slot.records.append({tile, variantSignatures(S, tile.width(), tile.height(), state.ratio,
                                                       state.method == MatchMethod::Likeness),
                                     encodeScaledPicture(S, {slot.picture.path, slot.picture.identity, tile})});
            }
        },
        [&](int i) {
            Slot &slot = items[i];
            if (CancelToken::cancelled(state.cancel) && slot.picture.status == PictureStatus::Unknown && !slot.unreadable)
                return;
            ++done;
            if (indexed && slot.decode && !slot.unreadable)
                session.storePicture(slot.picture.path, slot.picture.identity, slot.picture.status, slot.records);
            slot.records.clear();
            if (i + 1 < n)
                next(i + 1);
        });
    if (CancelToken::cancelled(state.cancel) && done < n) {
        session.commit();
        return false;
    }
    // Entries of files that are gone are dropped, so the index follows the collection; not those
    // of a folder that is itself missing, which may only be on a disk that is not plugged in.
    if (indexed && entry.dir.exists())
        session.dropPictures(gone);
    session.commit();

    entry.images.reserve(entry.images.size() + n);
    for (Slot &slot : items) {
        // Cut short (found now or remembered by the index): used as decoded, and named.
        if (slot.picture.status == PictureStatus::DecodedInPart)
            entry.decodedInPart.append(slot.picture.path);
        if (slot.unreadable)
            entry.unreadable.append(slot.picture.path);
        entry.images.append(std::move(slot.picture));
    }
    return true;
}

bool analyseBaseDir(MosaicState &state, QDir dir, const ProgressFn &progress, bool recursive, const CountFn &counted,
                    const QFileInfoList *listed)
{
    BaseDir entry;
    entry.dir = dir;
    entry.recursive = recursive;
    if (!loadBaseDir(state, entry, progress, counted, listed))
        return false;
    state.baseDirs.append(entry);
    return true;
}
