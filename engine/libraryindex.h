#ifndef TESRA_LIBRARYINDEX_H
#define TESRA_LIBRARYINDEX_H

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QSqlError;

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// What the library learns of its picture files, kept on disk between runs: an SQLite file (write-
// ahead log, one short transaction per batch of pictures) holding per picture file its identity (absolute
// path, size, modification time) and whether it decodes, and per picture and tile size the six
// orientation variants' signatures and the tile-size picture S they are cut from. S is stored
// losslessly (every byte of its scan lines, in its own pixel format), so the variants drawn from a
// stored S are the very ones a fresh decode gives.
//
// Identity is path + size + modification time: a picture replaced by another of the same size and
// time stamp is not seen as changed.
//
// The index is a cache: it may cost time, never change a mosaic or touch a file that is not its
// own. An entry that is missing, stale or unreadable is a miss, never an error; every stored
// signature set and S carries a checksum over its bytes, its picture's identity and its tile size,
// and one that does not match (or whose sizes do not fit its tile) is a miss, made again from the
// file. Only a file that opened and did not decode is remembered as failed; a failure of the system
// (no permission, an I/O error, a file gone, no memory) is tried again at the next analysis.
//
// The file is opened only when it is a regular file of this user (never through a link), and its
// format is checked on a read-only connection before anything is written. A damaged or outdated
// index, or another file at its name, is replaced by an empty one (one line on the debug log); an
// index written by a later version is left alone. A write that fails (full disk, read-only folder)
// never deletes the index: there is one warning naming the cause, and what is new is not kept.
// Any other error of the index drops it for the rest of the run (one warning): the library then
// works from the files as it does without an index; an error that says the file is damaged has it
// rebuilt at the next start. The folder is made 0700 and the files 0600: they name the library's
// files and hold small copies of its pictures. Several processes may use one file at once.
//
// Size: the tile pictures are kept under a limit (by default the smaller of 2 GiB and a tenth of
// the free space of the index's disk); above it, those of the tile sizes used least recently go
// first. Signatures are small and stay.
//
// Threads: a LibraryIndex may be shared; the SQL work happens in IndexSession objects, each of which
// is used only on the thread that made it.

enum class PictureStatus : quint8 {
    Unknown = 0, // not yet decoded
    Decoded = 1,
    Failed = 2,  // does not decode: not tried again until the file changes
    DecodedInPart = 3, // the file ends before the picture does; used as the toolkit decodes it
};

inline bool decodes(PictureStatus status)
{
    return status == PictureStatus::Decoded || status == PictureStatus::DecodedInPart;
}

struct FileIdentity {
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds since the epoch
    bool operator==(const FileIdentity &o) const { return size == o.size && modified == o.modified; }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
};

// The signatures of a picture's six orientation variants at one tile size, in variant order; every
// mean fits a byte. fine: the same on 8 x 8 cells (cell index = 8 x cell column + cell row), for the
// likeness method, made and stored only for its renders (hasFine says whether they are there).
struct TileSignatures {
    quint8 mean[6][3][16] = {};
    quint8 fine[6][3][64] = {};
    bool hasFine = false;
};

// What the index keeps of one picture at one tile size.
struct TileRecord {
    QSize tile;          // W x H
    TileSignatures signatures;
    QByteArray scaled;   // S as encodeScaledPicture gives it
};

// Tile sizes up to this many pixels keep their S in the index; larger ones only their signatures
// (their drawn tiles are made from the files again).
constexpr qint64 kLargestStoredTile = 256 * 256;
inline bool storesScaled(QSize tile)
{
    return tile.width() > 0 && tile.height() > 0 && static_cast<qint64>(tile.width()) * tile.height() <= kLargestStoredTile;
}

// What a stored S belongs to: the picture (path and identity) and the tile size. Its checksum
// covers these, so that an S moved to another row, or kept from an older file, is caught.
struct ScaledKey {
    QString path;
    FileIdentity identity;
    QSize tile;
};

// Lossless form of a picture S made for key.tile: format, size, colour table and the bytes of every
// scan line, compressed, behind a header that is checked before anything is inflated or allocated.
// Empty when S is not a picture the index keeps (a pixel format no decoder of ours makes, a size
// that does not fit the tile, an invalid colour table).
QByteArray encodeScaledPicture(const QImage &picture, const ScaledKey &key);
// The picture encodeScaledPicture was given, or a null picture when data is not what it wrote for
// that key: damaged, cut, moved from another row, or claiming sizes that do not fit the tile.
QImage decodeScaledPicture(const QByteArray &data, const ScaledKey &key);
// The folder under which the index files a picture's path (the folder directly holding it).
QString indexedFolder(const QString &path);

class LibraryIndex
{
public:
    // <cache folder>/tesra/library-index.sqlite, the cache folder being the desktop's generic one
    // (XDG_CACHE_HOME moves it), so that the window and tesra-render share one index.
    static QString defaultFile();

    explicit LibraryIndex(const QString &file = defaultFile());
    LibraryIndex(const LibraryIndex &) = delete;
    LibraryIndex &operator=(const LibraryIndex &) = delete;

    QString file() const { return path; }
    // False once the file turned out unusable (see above); stays false for the object's life.
    bool available() const { return usable.load(); }
    // The file and its log, in bytes (0 when there is none).
    qint64 sizeOnDisk() const;
    // Where the one warning goes (from any thread); by default the toolkit's warning log.
    void setWarningHandler(std::function<void(const QString &)> handler) { warn = std::move(handler); }

    // Empties the index (every picture will be decoded again). False with a reason when the file
    // could not be emptied.
    bool clear(QString *error = nullptr);

    // The most the tile pictures may take, in bytes; 0 (the default) for the smaller of 2 GiB and
    // a tenth of the free space of the index's disk (the index's own pages counted as free).
    void setSizeLimit(qint64 bytes) { limit.store(bytes); }
    qint64 sizeLimit() const { return limit.load(); }
    // The limit in force now: sizeLimit(), or the default it stands for.
    qint64 effectiveSizeLimit() const;
    static constexpr qint64 kDefaultLargestSize = 2LL << 30;

    // What each tile size holds, most recently used first.
    struct TileSizeUse {
        QSize tile;
        qint64 pictures = 0; // stored S
        qint64 bytes = 0;    // their data
    };
    QList<TileSizeUse> tileSizes();

private:
    friend class IndexSession;
    void unusable(const QString &why);
    void notWritable(const QString &why);
    void damaged(const QString &why);
    void warnOnce(const QString &text);
    bool prepare(QString *why);

    QString path;
    std::function<void(const QString &)> warn;
    std::atomic<bool> usable{true};
    std::atomic<bool> writable{true};
    std::atomic<qint64> limit{0};
    std::atomic<bool> warned{false}; // the one warning was given
    std::mutex checkMutex;
    bool checked = false;     // the file's format was looked at (once per object)
    std::atomic<int> sessions{0};
};

// One connection to the index, for the thread that makes it. Inactive (every read a miss, every
// write ignored) when the index is null or unavailable.
class IndexSession
{
public:
    explicit IndexSession(LibraryIndex *index);
    ~IndexSession();
    IndexSession(const IndexSession &) = delete;
    IndexSession &operator=(const IndexSession &) = delete;

    bool active() const { return db != nullptr; }

    struct Known {
        FileIdentity identity;
        PictureStatus status = PictureStatus::Unknown;
        quint32 tiles = 0; // bit i: the tile size i of the request is stored
    };
    // The pictures indexed in folder (and below it when recursive), by absolute path, with the
    // tile sizes of `tiles` that are stored for each.
    QHash<QString, Known> picturesIn(const QString &folder, bool recursive, const QList<QSize> &tiles);

    // Writes what was learnt of one file; tile records replace those of the same size. A changed
    // identity drops everything stored before for that path. Kept in memory and written with
    // others in one short transaction (see commit), never holding the file while pictures decode.
    void storePicture(const QString &path, const FileIdentity &identity, PictureStatus status,
                      const QList<TileRecord> &tiles);
    // Drops the pictures of folder (and below it when recursive) whose path is not in present.
    void dropMissing(const QString &folder, bool recursive, const QSet<QString> &present);
    // Drops the pictures of these paths, with everything stored for them.
    void dropPictures(const QStringList &paths);

    struct Signatures {
        FileIdentity identity;
        TileSignatures signatures;
    };
    // The stored signature sets at one tile size of the pictures directly in folder (the folder
    // indexedFolder gives for their paths), by path. One query on the folder's rows only, so
    // several sessions on several threads can read a large library's folders side by side.
    QHash<QString, Signatures> signaturesIn(const QString &folder, QSize tile);
    // The stored S of a picture at one tile size (encoded; decodeScaledPicture makes it a picture),
    // when its identity still matches; empty otherwise.
    QByteArray scaledData(const QString &path, const FileIdentity &identity, QSize tile);
    // Whether an S of the picture at that tile size is stored (not whether it is sound), without
    // reading it.
    bool holdsScaled(const QString &path, const FileIdentity &identity, QSize tile);

    // Notes that tile is in use now (a render reads it), for the order in which the size limit
    // lets tile sizes go.
    void noteUse(QSize tile);

    // Writes are grouped: commit() writes the current group (the destructor commits too). Reads
    // commit first, so that they see what the session stored.
    void commit();

private:
    friend class LibraryIndex;
    struct Db;
    struct Pending;
    bool exec(const char *sql);
    void writePicture(const QString &path, const FileIdentity &identity, PictureStatus status,
                      const QList<TileRecord> &tiles);
    bool live();
    void begin();
    void failed(const QSqlError &error, bool writing);
    void noteTileUse(QSize tile);
    void outOfMemory();
    QHash<QString, Known> readPictures(const QString &folder, bool recursive, const QList<QSize> &tiles);
    QHash<QString, Signatures> readSignatureSets(const QString &folder, QSize tile);
    QByteArray readScaled(const QString &path, const FileIdentity &identity, QSize tile);
    void keepUnderLimit();

    LibraryIndex *index = nullptr;
    std::unique_ptr<Db> db;
    bool inTransaction = false;
    std::vector<Pending> queued;
    qint64 queuedBytes = 0;
    std::chrono::steady_clock::time_point queuedSince;
    bool trimming = false;         // keepUnderLimit is running (its own commits do not call it again)
    QList<QSize> usedTiles;        // tile sizes whose use was noted by this session
};

#endif
