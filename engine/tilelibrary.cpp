#include "tilelibrary.h"

#include "cancel.h"
#include "decodebudget.h"
#include "imageload.h"
#include "parallel.h"
#include "picturescale.h"
#include "variants.h"

#include <QFile>
#include <QSet>

#include <climits>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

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

// A folder's identity on its disk: a folder reached twice (through a link, a bind mount) has one.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId &o) const { return device == o.device && inode == o.inode; }
};
size_t qHash(const FolderId &id, size_t seed = 0)
{
    return qHashMulti(seed, static_cast<quint64>(id.device), static_cast<quint64>(id.inode));
}

bool folderId(const QByteArray &path, FolderId *id)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

// The kernel's own views of itself, its devices and its processes: no pictures there, and
// reading some of them never ends.
bool isSystemFolder(const QByteArray &path, const FolderId &id, const QList<FolderId> &systemFolders)
{
    if (systemFolders.contains(id))
        return true;
    struct statfs fs;
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:     // proc
    case 0x62656572: // sysfs
    case 0x1cd1:     // devpts
    case 0x27e0eb:   // cgroup
    case 0x63677270: // cgroup2
    case 0x64626720: // debugfs
    case 0x73636673: // securityfs
    case 0x74726163: // tracefs
    case 0x42494e4d: // binfmt_misc
    case 0x6e736673: // nsfs
    case 0xcafe4a11: // bpf
        return true;
    default:
        return false;
    }
}

// The entries of the folder at path that a listing would take (pictures by their suffix,
// subfolders, hidden ones left out) but whose names the system's encoding cannot give back: the
// toolkit's listing leaves them out without a word.
int undecodableNames(const QByteArray &path, bool folders)
{
    DIR *listing = ::opendir(path.constData());
    if (!listing)
        return 0;
    int count = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || QFile::encodeName(QFile::decodeName(name)) == name)
            continue;
        const QByteArray lower = name.toLower();
        bool counted = false;
        for (const char *suffix : {".jpg", ".jpeg", ".png", ".gif"})
            counted = counted || lower.endsWith(suffix);
        if (!counted && folders) {
            struct stat st;
            counted = ::stat((path + '/' + name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        count += counted;
    }
    ::closedir(listing);
    return count;
}

bool tooLong(const QByteArray &path)
{
    return path.size() >= PATH_MAX;
}

// The folder's pictures, then (when recursive) its subfolders' in turn, depth first, by name
// ignoring case, without recursion (a tree may be thousands of folders deep). Each folder is
// looked at once, by its identity on disk, so the work grows with the tree and not with its
// depth. Links are followed only to folders inside the chosen folder's own tree.
void collectFiles(const QString &rootPath, bool recursive, QFileInfoList &out, ListingSkips *skips,
                  const CancelToken *cancel)
{
    ListingSkips ignored;
    ListingSkips &skipped = skips ? *skips : ignored;
    const QString root = QFileInfo(rootPath).canonicalFilePath();
    const QString inside = root == QLatin1String("/") ? root : root + QLatin1Char('/');
    QList<FolderId> systemFolders;
    for (const char *system : {"/proc", "/sys", "/dev"}) {
        FolderId id;
        if (folderId(system, &id))
            systemFolders.append(id);
    }
    QSet<FolderId> visited;

    struct Frame {
        QString path;
        QFileInfoList subfolders;
        int next = 0;
    };
    std::vector<Frame> stack;
    // Lists the folder at path; false when it is not to be gone into.
    auto enter = [&](const QString &path, bool top) {
        const QByteArray encoded = QFile::encodeName(path);
        if (recursive && !top) {
            FolderId id;
            if (!folderId(encoded, &id)) {
                ++skipped.unreadable;
                return;
            }
            if (visited.contains(id)) {
                ++skipped.reachedTwice;
                return;
            }
            visited.insert(id);
        } else if (recursive) {
            FolderId id;
            if (folderId(encoded, &id))
                visited.insert(id);
        }
        const QDir dir(path);
        const QString base = path + QLatin1Char('/');
        const QStringList names = pictureListing(dir).entryList();
        for (const QString &name : names) {
            const QString file = base + name;
            const QByteArray encodedFile = QFile::encodeName(file);
            if (tooLong(encodedFile))
                ++skipped.tooLong;
            else
                out.append(QFileInfo(file));
        }
        if (skips)
            skipped.badNames += undecodableNames(encoded, recursive);
        if (!recursive)
            return;
        QDir folders(dir);
        folders.setFilter(QDir::Dirs | QDir::NoDotAndDotDot); // no QDir::Hidden: hidden folders stay out
        folders.setSorting(QDir::Name | QDir::IgnoreCase);
        stack.push_back({path, folders.entryInfoList(), 0});
    };

    enter(rootPath, true);
    while (!stack.empty()) {
        if (CancelToken::cancelled(cancel)) {
            skipped.cancelled = true;
            return;
        }
        Frame &frame = stack.back();
        if (frame.next >= frame.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        const QFileInfo sub = frame.subfolders.at(frame.next++);
        const QString path = frame.path + QLatin1Char('/') + sub.fileName();
        const QByteArray encoded = QFile::encodeName(path);
        if (tooLong(encoded)) {
            ++skipped.tooLong;
            continue;
        }
        if (sub.isSymLink()) {
            const QString target = sub.canonicalFilePath();
            if (target.isEmpty()) {
                ++skipped.unreadable;
                continue;
            }
            if (target != root && !target.startsWith(inside)) {
                ++skipped.linksOut;
                continue;
            }
        }
        FolderId id;
        if (!sub.isReadable() || !sub.isExecutable() || !folderId(encoded, &id)) {
            ++skipped.unreadable;
            continue;
        }
        if (isSystemFolder(encoded, id, systemFolders)) {
            ++skipped.system;
            continue;
        }
        enter(path, false); // may grow the stack: frame is not used after this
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

QFileInfoList libraryFiles(const QDir &dir, bool recursive, ListingSkips *skips, const CancelToken *cancel)
{
    QFileInfoList out;
    collectFiles(dir.absolutePath(), recursive, out, skips, cancel);
    return out;
}

QString ListingSkips::summary() const
{
    QStringList parts;
    auto add = [&](int count, const char *one, const char *many) {
        if (count > 0)
            parts.append(QString::fromLatin1(count == 1 ? one : many).arg(count));
    };
    add(unreadable, "%1 subfolder that cannot be read", "%1 subfolders that cannot be read");
    add(badNames, "%1 name that is not valid UTF-8", "%1 names that are not valid UTF-8");
    add(tooLong, "%1 path longer than the system allows", "%1 paths longer than the system allows");
    add(reachedTwice, "%1 folder reached a second time through a link", "%1 folders reached a second time through links");
    add(linksOut, "%1 link leading out of the folder", "%1 links leading out of the folder");
    add(system, "%1 folder of the system (such as /proc, /sys or /dev)", "%1 folders of the system (such as /proc, /sys or /dev)");
    return parts.join(QLatin1String(", "));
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
    const QFileInfoList files = listed ? *listed : libraryFiles(entry.dir, entry.recursive, &entry.skipped, state.cancel);
    if (CancelToken::cancelled(state.cancel))
        return false;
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
    auto decodeSlot = [&](int i) {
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
    };
    parallelForOrdered(
        state.threads, n, decodeSlot,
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
    // What the system refused while many threads read at once (no file descriptor left, say) is
    // tried once more here, one file at a time, before it is left out.
    for (int i = 0; i < n && !CancelToken::cancelled(state.cancel); ++i) {
        Slot &slot = items[i];
        if (!slot.unreadable)
            continue;
        slot.unreadable = false;
        decodeSlot(i);
        if (!slot.unreadable && indexed)
            session.storePicture(slot.picture.path, slot.picture.identity, slot.picture.status, slot.records);
        slot.records.clear();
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
