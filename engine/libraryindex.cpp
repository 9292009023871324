#include "libraryindex.h"

#include "indexlock.h"
#include "picturescale.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// What the file says it is. Anything else in meta (or no meta at all) is not ours, or is ours
// from a version whose tables differ: the file is replaced, unless a later version wrote it.
constexpr const char *kFormat = "tesra-library-index";
constexpr int kVersion = 3;
// What is learnt is kept in memory and written in one short transaction per batch, so that no
// transaction is open while pictures decode: another process waits at most for one batch's
// writes. A batch ends at this many pictures, at this many bytes of tile pictures, or once its
// first picture has waited this long.
constexpr int kBatch = 200;
constexpr qint64 kBatchBytes = 8 << 20;
constexpr qint64 kBatchAgeMs = 1000;
// How long another process may hold the lock of the file's check before the index is given up.
constexpr int kLockWaitMs = 20000;
// How long a statement waits for another process's transaction (a batch's writes).
constexpr int kBusyTimeoutMs = 15000;

// SQLite's primary result codes that matter here.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNoMem = 7;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqlitePerm = 3;
constexpr int kSqliteNotADb = 26;

// The statements that make the tables; the start check compares them with those the file holds,
// so a table dropped or changed by hand is found there.
const char *const kSchema[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE pictures (id INTEGER PRIMARY KEY, folder TEXT NOT NULL, path TEXT NOT NULL UNIQUE,"
    " size INTEGER NOT NULL, modified INTEGER NOT NULL, status INTEGER NOT NULL)",
    "CREATE INDEX pictures_folder ON pictures (folder)",
    "CREATE TABLE signatures (width INTEGER NOT NULL, height INTEGER NOT NULL, picture INTEGER NOT NULL,"
    " means BLOB NOT NULL, PRIMARY KEY (width, height, picture)) WITHOUT ROWID",
    "CREATE INDEX signatures_picture ON signatures (picture)",
    "CREATE TABLE scaled (picture INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY (picture, width, height))",
    "CREATE INDEX scaled_tile ON scaled (width, height)",
    // The order in which tile sizes were last used (a counter, not a clock), for the size limit.
    "CREATE TABLE tilesizes (width INTEGER NOT NULL, height INTEGER NOT NULL, used INTEGER NOT NULL,"
    " PRIMARY KEY (width, height)) WITHOUT ROWID",
};

// ---- checksums -------------------------------------------------------------------------------------

// A 64-bit checksum for finding damage and misplaced entries (not an authentication: whoever can
// write the file can write a matching sum).
class Checksum
{
public:
    void add(const void *data, size_t n)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        for (; n >= 8; n -= 8, p += 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        quint64 tail = 0;
        std::memcpy(&tail, p, n);
        word(tail ^ (quint64(n) << 56));
    }
    void add(qint64 v) { word(static_cast<quint64>(v)); }
    void add(const QString &text)
    {
        add(static_cast<qint64>(text.size()));
        add(text.constData(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    void add(const ScaledKey &key)
    {
        add(key.path);
        add(key.identity.size);
        add(key.identity.modified);
        add(static_cast<qint64>(key.tile.width()));
        add(static_cast<qint64>(key.tile.height()));
    }
    quint64 value() const
    {
        quint64 h = state ^ (count * 0x9e3779b97f4a7c15ULL);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }

private:
    void word(quint64 w)
    {
        w *= 0x87c37b91114253d5ULL;
        w = (w << 31) | (w >> 33);
        w *= 0x4cf5ad432745937fULL;
        state ^= w;
        state = ((state << 27) | (state >> 37)) * 5 + 0x52dce729;
        ++count;
    }
    quint64 state = 0x2545f4914f6cdd1dULL;
    quint64 count = 0;
};

// A stored signature set: the 288 means, the 1,152 fine cells and their tag when the set has them,
// then the checksum of those bytes and the key. A set without its fine cells is what a classic
// render stores; a likeness render that finds one makes the set again, with them. Fine cells
// stored without the tag were cut by an earlier rule (whole pixels from the top-left corner): they
// are read as absent, so the next likeness render makes them again.
constexpr qsizetype kMeansBytes = sizeof(TileSignatures::mean);
constexpr qsizetype kFineBytes = sizeof(TileSignatures::fine);
constexpr char kFineTag[4] = {'f', 'i', 'n', '2'};
constexpr qsizetype kTagBytes = sizeof kFineTag;

QByteArray signaturesBlob(const TileSignatures &signatures, const ScaledKey &key)
{
    QByteArray blob(reinterpret_cast<const char *>(&signatures.mean[0][0][0]), kMeansBytes);
    if (signatures.hasFine) {
        blob.append(reinterpret_cast<const char *>(&signatures.fine[0][0][0]), kFineBytes);
        blob.append(kFineTag, kTagBytes);
    }
    Checksum sum;
    sum.add(key);
    sum.add(blob.constData(), static_cast<size_t>(blob.size()));
    const quint64 check = qToLittleEndian(sum.value());
    blob.append(reinterpret_cast<const char *>(&check), sizeof check);
    return blob;
}

bool signaturesFromBlob(const QByteArray &blob, const ScaledKey &key, TileSignatures *out)
{
    const bool fine = blob.size() == kMeansBytes + kFineBytes + kTagBytes + 8
        && std::memcmp(blob.constData() + kMeansBytes + kFineBytes, kFineTag, kTagBytes) == 0;
    const bool oldFine = blob.size() == kMeansBytes + kFineBytes + 8;
    if (blob.size() != kMeansBytes + 8 && !fine && !oldFine)
        return false;
    const qsizetype data = blob.size() - 8;
    Checksum sum;
    sum.add(key);
    sum.add(blob.constData(), static_cast<size_t>(data));
    if (qFromLittleEndian<quint64>(blob.constData() + data) != sum.value())
        return false;
    std::memcpy(&out->mean[0][0][0], blob.constData(), kMeansBytes);
    if (fine)
        std::memcpy(&out->fine[0][0][0], blob.constData() + kMeansBytes, kFineBytes);
    out->hasFine = fine;
    return true;
}

// ---- the stored form of S --------------------------------------------------------------------------

// Header, all little-endian: magic, format, width, height, colours, raw length, checksum; then the
// raw bytes (colour table, then every scan line) as qCompress gives them.
constexpr quint32 kScaledMagic = 0x32537374; // "tsS2"
constexpr int kHeaderBytes = 32;
// S covers its tile: one side is the tile's, the other at least as long. Pictures more elongated
// than this against their tile are not kept (they are made from their file when drawn).
constexpr int kLongestStretch = 16;

// The pixel formats the toolkit's decoders and scaling give for the library's picture types; a
// stored S in any other format is not one the index wrote.
bool storedFormat(int format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB16:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return true;
    default:
        return false;
    }
}

int formatDepth(int format)
{
    return QImage::toPixelFormat(static_cast<QImage::Format>(format)).bitsPerPixel();
}

// Whether an S of this format, size and colour count is one the index keeps for tile.
bool fitsTile(int format, qint64 width, qint64 height, qint64 colours, QSize tile)
{
    if (!storesScaled(tile) || !storedFormat(format))
        return false;
    const qint64 W = tile.width(), H = tile.height();
    const bool fits = (width == W && height >= H && height <= kLongestStretch * H)
                      || (height == H && width >= W && width <= kLongestStretch * W);
    if (!fits)
        return false;
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return colours == 2;
    case QImage::Format_Indexed8:
        return colours >= 1 && colours <= 256;
    default:
        return colours == 0;
    }
}

qint64 lineBytesOf(int format, qint64 width)
{
    return (width * formatDepth(format) + 7) / 8;
}

struct ScaledHeader {
    quint32 magic, format, width, height, colours, rawBytes;
    quint64 check;
};

void putHeader(char *out, const ScaledHeader &h)
{
    qToLittleEndian(h.magic, out);
    qToLittleEndian(h.format, out + 4);
    qToLittleEndian(h.width, out + 8);
    qToLittleEndian(h.height, out + 12);
    qToLittleEndian(h.colours, out + 16);
    qToLittleEndian(h.rawBytes, out + 20);
    qToLittleEndian(h.check, out + 24);
}

ScaledHeader getHeader(const char *in)
{
    return {qFromLittleEndian<quint32>(in), qFromLittleEndian<quint32>(in + 4), qFromLittleEndian<quint32>(in + 8),
            qFromLittleEndian<quint32>(in + 12), qFromLittleEndian<quint32>(in + 16), qFromLittleEndian<quint32>(in + 20),
            qFromLittleEndian<quint64>(in + 24)};
}

quint64 scaledChecksum(const ScaledKey &key, const char *header, const char *payload, qsizetype payloadBytes)
{
    Checksum sum;
    sum.add(key);
    sum.add(header, 24);
    sum.add(payload, static_cast<size_t>(payloadBytes));
    return sum.value();
}

// ---- connections and files ---------------------------------------------------------------------------

QString folderOf(const QString &path)
{
    // "/a/b.jpg" gives "/a". A slash at position 0, as in "/b.jpg", gives "/" instead of an empty
    // string, and so does a path without a slash (position -1).
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

QString uniqueConnectionName(const void *owner)
{
    // Connection names are shared by the whole process, and adding one under a name in use would
    // replace the other. The address alone is not enough: it can be reused by a later object, and
    // one IndexSession asks for two names, one for the check and one for its work.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("tesra-index-%1-%2").arg(reinterpret_cast<quintptr>(owner)).arg(++counter);
}

QString systemText(int code)
{
    return qt_error_string(code);
}

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// An error that says the file's content is damaged: pages that do not parse, or the tables this
// version made gone or changed.
bool saysDamaged(const QSqlError &error)
{
    const int code = primaryCode(error);
    if (code == kSqliteCorrupt || code == kSqliteNotADb)
        return true;
    const QString text = error.databaseText();
    return text.contains(QLatin1String("no such table")) || text.contains(QLatin1String("no such column"))
           || text.contains(QLatin1String("malformed"));
}

// The text of an error, with the state of the disk when SQLite could only say "I/O error".
QString describe(const QSqlError &error, const QString &file)
{
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    const int code = primaryCode(error);
    if (code == kSqliteIoErr || code == kSqliteFull || code == kSqliteCantOpen) {
        struct statvfs disk;
        if (::statvfs(QFile::encodeName(folderOf(file)).constData(), &disk) == 0 && disk.f_bavail == 0)
            text += QStringLiteral(": the disk is full");
    }
    return text;
}

// Opens a connection to file under name; false with why (and the error) on failure. The file is
// looked at first: SQLite would follow a link, and make its journal beside whatever it points at.
// Read only: never writes. Immutable: reads the file alone, making nothing beside it (only right
// when there is no log whose pages it would miss).
enum class Access { ReadWrite, ReadOnly, Immutable };

// SQLite counts every allocation of every connection under one global lock, for statistics
// nothing here reads; with a reader per thread (the variant pass) that lock, not the reading, set
// the pace. Turned off before the first connection starts the library: after that SQLite refuses
// the change, which then costs nothing but the lock.
void quietSqliteAllocations()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

bool openConnection(const QString &name, const QString &file, Access access, QString *why, QSqlError *error = nullptr)
{
    quietSqliteAllocations();
    struct stat st;
    const bool existed = ::lstat(QFile::encodeName(file).constData(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("it is not a regular file");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid()) {
        *why = QStringLiteral("the SQLite driver of Qt SQL is missing");
        return false;
    }
    // Another process holding the write lock makes us wait, not fail.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (access == Access::Immutable) {
        db.setDatabaseName(QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(file, "/"))
                           + QStringLiteral("?immutable=1"));
        options += QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
    } else {
        db.setDatabaseName(file);
        if (access == Access::ReadOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    }
    db.setConnectOptions(options);
    if (!db.open()) {
        *why = describe(db.lastError(), file);
        if (error)
            *error = db.lastError();
        return false;
    }
    // Opening reads nothing yet: a file put in the place of the one looked at meanwhile is found
    // here, before any statement.
    struct stat now;
    if (existed
        && (::lstat(QFile::encodeName(file).constData(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev
            || now.st_ino != st.st_ino)) {
        db.close();
        *why = QStringLiteral("it was replaced while it was opened");
        return false;
    }
    return true;
}

void closeConnection(const QString &name)
{
    {
        // This handle must be gone before removeDatabase runs, since Qt wants no copy of a
        // connection alive at that point; the inner block sees to it. The false keeps the lookup
        // from opening the connection. A name that is not registered gives an invalid handle, and
        // the call then does nothing.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QByteArray encoded(const QString &file, const char *suffix = "")
{
    return QFile::encodeName(file) + suffix;
}

// The files beside the index that SQLite makes (and our mark of a file found damaged).
const char *const kCompanions[] = {"-wal", "-shm", "-journal"};
constexpr const char *kDamagedMark = ".damaged";

// Removes the index and its companions; only regular files of this user are removed. False with
// why when one could not be.
bool removeOwnFiles(const QString &file, QString *why)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal", kDamagedMark}) {
        const QByteArray name = encoded(file, suffix);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::unlink(name.constData()) != 0) {
            *why = QStringLiteral("%1 could not be removed").arg(QFile::decodeName(name));
            return false;
        }
    }
    return true;
}

// The files of the index readable by this user only: they name the library's files and hold small
// copies of its pictures.
void tighten(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = encoded(file, suffix);
        struct stat st;
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 07777) != 0600)
            ::chmod(name.constData(), 0600);
    }
}

// Makes folder (and the folders above it that are missing) with mode 0700; an existing folder that
// is the program's own is made 0700 too.
bool makePrivateFolder(const QString &folder, bool own, QString *why)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat st;
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            *why = QStringLiteral("%1 is not a folder").arg(folder);
            return false;
        }
        if (own && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::chmod(name.constData(), st.st_mode & 0700);
        return true;
    }
    const int slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !makePrivateFolder(folder.left(slash), false, why))
        return false;
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("the folder %1 cannot be made: %2").arg(folder, systemText(errno));
        return false;
    }
    return true;
}

// What the start check finds at the index's name.
enum class Look {
    Empty,       // nothing, or an empty file: give it the tables
    Ours,        // an index of this version
    Rebuild,     // garbage, damaged, another file or an older version: replaced
    Newer,       // written by a later version: left alone
    Refused,     // a link, a device, a file of another user: left alone
    Unavailable, // could not be read now (I/O error, no memory, locked): kept for later
};

Look lookAt(const QString &file, QString *why)
{
    for (const char *suffix : kCompanions) {
        struct stat st;
        if (::lstat(encoded(file, suffix).constData(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
            *why = QStringLiteral("%1 is not a regular file of this user: left alone").arg(file + QLatin1String(suffix));
            return Look::Refused;
        }
    }
    struct stat st;
    if (::lstat(encoded(file).constData(), &st) != 0) {
        if (errno == ENOENT)
            return Look::Empty;
        *why = systemText(errno);
        return Look::Unavailable;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = QStringLiteral("it is a symbolic link: left alone");
        return Look::Refused;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = QStringLiteral("it is not a regular file: left alone");
        return Look::Refused;
    }
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("it belongs to another user: left alone");
        return Look::Refused;
    }
    if (st.st_size == 0) {
        // An empty file with a log beside it is not a fresh file: the log would bring back tables.
        for (const char *suffix : kCompanions) {
            struct stat companion;
            if (::lstat(encoded(file, suffix).constData(), &companion) == 0) {
                *why = QStringLiteral("an empty file with a log beside it");
                return Look::Rebuild;
            }
        }
        return Look::Empty;
    }
    {
        const int fd = ::open(encoded(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *why = systemText(errno);
            return Look::Unavailable;
        }
        char magic[16] = {};
        const ssize_t got = ::read(fd, magic, sizeof magic);
        const int code = errno;
        ::close(fd);
        if (got < 0) {
            *why = systemText(code);
            return Look::Unavailable;
        }
        if (got != 16 || std::memcmp(magic, "SQLite format 3", 16) != 0) {
            *why = QStringLiteral("not an SQLite file");
            return Look::Rebuild;
        }
    }
    struct stat mark;
    if (::lstat(encoded(file, kDamagedMark).constData(), &mark) == 0) {
        *why = QStringLiteral("found damaged during an earlier run");
        return Look::Rebuild;
    }

    // Read only: nothing is written to a file before it is known to be ours; without a log beside
    // it, not even SQLite's shared-memory file is made.
    struct stat log;
    const bool hasLog = ::lstat(encoded(file, "-wal").constData(), &log) == 0;
    const QString name = uniqueConnectionName(&st);
    Look look = Look::Ours;
    QSqlError error;
    if (!openConnection(name, file, hasLog ? Access::ReadOnly : Access::Immutable, why, &error)) {
        closeConnection(name);
        return saysDamaged(error) ? Look::Rebuild : Look::Unavailable;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlQuery q(db);
        auto failed = [&] {
            *why = describe(q.lastError(), file);
            return saysDamaged(q.lastError()) ? Look::Rebuild : Look::Unavailable;
        };
        QSet<QString> schema;
        if (!q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL"))) {
            look = failed();
        } else {
            while (q.next())
                schema.insert(q.value(0).toString());
            if (q.lastError().isValid())
                look = failed();
        }
        if (look == Look::Ours && schema.isEmpty())
            look = Look::Empty;
        QString format, version;
        if (look == Look::Ours) {
            if (!q.exec(QStringLiteral("SELECT key, value FROM meta"))) {
                *why = QStringLiteral("not a library index");
                look = Look::Rebuild;
            } else {
                while (q.next()) {
                    if (q.value(0).toString() == QLatin1String("format"))
                        format = q.value(1).toString();
                    else if (q.value(0).toString() == QLatin1String("version"))
                        version = q.value(1).toString();
                }
                if (format != QLatin1String(kFormat)) {
                    *why = QStringLiteral("not a library index");
                    look = Look::Rebuild;
                }
            }
        }
        if (look == Look::Ours) {
            bool number = false;
            const int stored = version.toInt(&number);
            if (number && stored > kVersion) {
                *why = QStringLiteral("written by a later version of this program (format %1, this one reads %2): left alone")
                           .arg(stored)
                           .arg(kVersion);
                look = Look::Newer;
            } else if (!number || stored != kVersion) {
                *why = QStringLiteral("format version %1, this program writes %2").arg(version).arg(kVersion);
                look = Look::Rebuild;
            }
        }
        if (look == Look::Ours) {
            QSet<QString> expected;
            for (const char *sql : kSchema)
                expected.insert(QString::fromLatin1(sql));
            if (schema != expected) {
                *why = QStringLiteral("its tables are not those this version made");
                look = Look::Rebuild;
            }
        }
        // The pages the rows read as data live on are checked too, so that a damaged file fails
        // here rather than later. The tile pictures (table scaled, most of the file's size) are
        // left out: checking them would cost a read of the whole file at every start, and each
        // carries its own checksum; damage found in them later has the file rebuilt at the next
        // start.
        for (const char *table : {"meta", "pictures", "signatures", "tilesizes"}) {
            if (look != Look::Ours)
                break;
            if (!q.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(QLatin1String(table))) || !q.next()) {
                look = failed();
            } else if (q.value(0).toString() != QLatin1String("ok")) {
                *why = q.value(0).toString();
                look = Look::Rebuild;
            }
        }
    }
    closeConnection(name);
    return look;
}

// Gives an empty (or missing) file the tables, readable by this user only.
bool createIndex(const QString &file, QString *why)
{
    const int fd = ::open(encoded(file).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = systemText(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    const QString name = uniqueConnectionName(why);
    bool ok = openConnection(name, file, Access::ReadWrite, why);
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlQuery q(db);
        // Pages freed (by the size limit, by pictures dropped) go back to the disk at every commit.
        ok = q.exec(QStringLiteral("PRAGMA auto_vacuum=FULL")) && q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        ok = ok && db.transaction();
        for (const char *sql : kSchema)
            ok = ok && q.exec(QString::fromLatin1(sql));
        ok = ok && q.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"));
        if (ok) {
            q.addBindValue(QStringLiteral("format"));
            q.addBindValue(QString::fromLatin1(kFormat));
            ok = q.exec();
        }
        if (ok) {
            q.addBindValue(QStringLiteral("version"));
            q.addBindValue(QString::number(kVersion));
            ok = q.exec();
        }
        ok = ok && db.commit();
        if (!ok) {
            *why = describe(q.lastError().isValid() ? q.lastError() : db.lastError(), file);
            db.rollback();
        }
    }
    closeConnection(name);
    return ok;
}

} // namespace

// ---- the stored form of S ---------------------------------------------------------------------

QByteArray encodeScaledPicture(const QImage &picture, const ScaledKey &key)
{
    if (picture.isNull())
        return QByteArray();
    const int format = picture.format();
    const QList<QRgb> colours = picture.colorTable();
    if (!fitsTile(format, picture.width(), picture.height(), colours.size(), key.tile))
        return QByteArray();
    const qint64 lineBytes = lineBytesOf(format, picture.width());
    QByteArray raw;
    raw.reserve(colours.size() * 4 + lineBytes * picture.height());
    for (QRgb c : colours) {
        const quint32 le = qToLittleEndian(static_cast<quint32>(c));
        raw.append(reinterpret_cast<const char *>(&le), 4);
    }
    for (int y = 0; y < picture.height(); ++y)
        raw.append(reinterpret_cast<const char *>(picture.constScanLine(y)), lineBytes);
    const QByteArray payload = qCompress(raw, 1);
    QByteArray out(kHeaderBytes, '\0');
    ScaledHeader h{kScaledMagic, static_cast<quint32>(format), static_cast<quint32>(picture.width()),
                   static_cast<quint32>(picture.height()), static_cast<quint32>(colours.size()),
                   static_cast<quint32>(raw.size()), 0};
    putHeader(out.data(), h);
    h.check = scaledChecksum(key, out.constData(), payload.constData(), payload.size());
    putHeader(out.data(), h);
    out.append(payload);
    return out;
}

QImage decodeScaledPicture(const QByteArray &data, const ScaledKey &key)
{
    // Everything the header claims is checked against the tile, and the payload's checksum, before
    // anything is inflated or allocated.
    if (data.size() < kHeaderBytes + 4)
        return QImage();
    const ScaledHeader h = getHeader(data.constData());
    if (h.magic != kScaledMagic || h.format >= QImage::NImageFormats
        || !fitsTile(static_cast<int>(h.format), h.width, h.height, h.colours, key.tile))
        return QImage();
    const int format = static_cast<int>(h.format);
    const qint64 lineBytes = lineBytesOf(format, h.width);
    const qint64 rawBytes = static_cast<qint64>(h.colours) * 4 + lineBytes * h.height;
    const char *payload = data.constData() + kHeaderBytes;
    const qsizetype payloadBytes = data.size() - kHeaderBytes;
    // qCompress puts the inflated length first; zlib never grows data by more than a few bytes in
    // a thousand.
    if (h.rawBytes != rawBytes || qFromBigEndian<quint32>(payload) != rawBytes || payloadBytes > rawBytes + rawBytes / 100 + 64)
        return QImage();
    if (scaledChecksum(key, data.constData(), payload, payloadBytes) != h.check)
        return QImage();
    const QByteArray raw = qUncompress(reinterpret_cast<const uchar *>(payload), payloadBytes);
    if (raw.size() != rawBytes)
        return QImage();
    QImage picture(static_cast<int>(h.width), static_cast<int>(h.height), static_cast<QImage::Format>(format));
    if (picture.isNull())
        return QImage();
    const char *bytes = raw.constData();
    if (h.colours > 0) {
        QList<QRgb> colours(h.colours);
        for (quint32 i = 0; i < h.colours; ++i)
            colours[i] = qFromLittleEndian<quint32>(bytes + 4 * i);
        picture.setColorTable(colours);
        bytes += 4 * h.colours;
    }
    for (int y = 0; y < picture.height(); ++y) {
        const char *line = bytes + y * lineBytes;
        // Every index within the colour table.
        if (format == QImage::Format_Indexed8) {
            for (qint64 x = 0; x < lineBytes; ++x)
                if (static_cast<uchar>(line[x]) >= h.colours)
                    return QImage();
        }
        std::memcpy(picture.scanLine(y), line, static_cast<size_t>(lineBytes));
    }
    return picture;
}

// Gives callers the folder exactly as storePicture writes it; the lookups compare folders as plain
// text, so another spelling would find nothing.
QString indexedFolder(const QString &path)
{
    return folderOf(path);
}

// ---- LibraryIndex ---------------------------------------------------------------------------------

struct IndexSession::Db {
    // Kept apart from the handle because removing the connection needs the name after the handle
    // has been released.
    QString name;
    QSqlDatabase db;
};


QString LibraryIndex::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/tesra/library-index.sqlite");
}

// Touches no file: the check, and the creation if needed, wait for the first IndexSession.
LibraryIndex::LibraryIndex(const QString &file) : path(file) {}

qint64 LibraryIndex::sizeOnDisk() const
{
    qint64 total = 0;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        struct stat st;
        if (::lstat(encoded(path, suffix).constData(), &st) == 0 && S_ISREG(st.st_mode))
            total += st.st_size;
    }
    return total;
}

qint64 LibraryIndex::effectiveSizeLimit() const
{
    const qint64 set = limit.load();
    if (set > 0)
        return set;
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folderOf(path)).constData(), &disk) != 0)
        return kDefaultLargestSize;
    const qint64 free = static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
    return std::min(kDefaultLargestSize, (free + sizeOnDisk()) / 10);
}

bool LibraryIndex::clear(QString *error)
{
    IndexSession session(this);
    if (!session.active()) {
        if (error)
            *error = QStringLiteral("the library index %1 is not available").arg(path);
        return false;
    }
    session.commit();
    bool ok = session.exec("DELETE FROM scaled") && session.exec("DELETE FROM signatures")
              && session.exec("DELETE FROM pictures") && session.exec("DELETE FROM tilesizes");
    // Give the space back: the log is folded into the file, then the file shrinks.
    ok = ok && session.exec("PRAGMA wal_checkpoint(TRUNCATE)") && session.exec("VACUUM");
    if (!ok && error)
        *error = QStringLiteral("the library index %1 could not be emptied").arg(path);
    return ok;
}

QList<LibraryIndex::TileSizeUse> LibraryIndex::tileSizes()
{
    QList<TileSizeUse> sizes;
    IndexSession session(this);
    if (!session.live())
        return sizes;
    QSqlQuery q(session.db->db);
    q.setForwardOnly(true);
    // length() of a blob is read from its row's header, without the blob's pages.
    if (!q.exec(QStringLiteral("SELECT c.width, c.height, count(*), sum(length(c.data)), coalesce(max(t.used), 0)"
                               " FROM scaled c LEFT JOIN tilesizes t ON t.width = c.width AND t.height = c.height"
                               " GROUP BY c.width, c.height ORDER BY 5 DESC, 1 DESC, 2 DESC"))) {
        session.failed(q.lastError(), false);
        return sizes;
    }
    while (q.next())
        sizes.append({QSize(q.value(0).toInt(), q.value(1).toInt()), q.value(2).toLongLong(), q.value(3).toLongLong()});
    return sizes;
}

// One warning for the index's whole life, whatever goes wrong first.
void LibraryIndex::warnOnce(const QString &text)
{
    if (warned.exchange(true))
        return;
    if (warn)
        warn(text);
    else
        qWarning().noquote() << text;
}

void LibraryIndex::unusable(const QString &why)
{
    if (!usable.exchange(false))
        return;
    warnOnce(QStringLiteral("library index %1 not available (%2): pictures are kept in memory instead").arg(path, why));
}

void LibraryIndex::notWritable(const QString &why)
{
    if (!writable.exchange(false))
        return;
    warnOnce(QStringLiteral("library index %1 cannot be written (%2): what is new is not kept for next time").arg(path, why));
}

void LibraryIndex::damaged(const QString &why)
{
    // Marked for the next start, which rebuilds it under the lock; this run goes on without it.
    const int fd = ::open(encoded(path, kDamagedMark).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    unusable(QStringLiteral("%1; it is made anew at the next start").arg(why));
}

// The file is looked at once per object, under a lock that other processes respect, so that a file
// being rebuilt by one is never read half made by another.
bool LibraryIndex::prepare(QString *why)
{
    const QFileInfo info(path);
    if (!makePrivateFolder(info.absolutePath(), path == defaultFile(), why))
        return false;
    // Only a living process can hold it; one that holds it checks or makes the file, which takes
    // well under a second, so a long wait means that process is stuck.
    IndexLock lock;
    if (lock.lock(path + QStringLiteral(".lock"), kLockWaitMs) != IndexLock::Result::Locked) {
        *why = lock.why();
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString problem;
        switch (lookAt(path, &problem)) {
        case Look::Ours:
            tighten(path);
            return true;
        case Look::Empty:
            return createIndex(path, why);
        case Look::Rebuild:
            if (attempt == 0) {
                qDebug().noquote() << QStringLiteral("library index %1 rebuilt: %2").arg(path, problem);
                if (!removeOwnFiles(path, why))
                    return false;
                continue;
            }
            *why = problem;
            return false;
        case Look::Newer:
        case Look::Refused:
        case Look::Unavailable:
            *why = problem;
            return false;
        }
    }
    return false;
}

// ---- IndexSession ---------------------------------------------------------------------------------

IndexSession::IndexSession(LibraryIndex *owner) : index(owner)
{
    if (!index || !index->available())
        return;
    QString why;
    {
        std::lock_guard<std::mutex> guard(index->checkMutex);
        if (!index->checked) {
            if (!index->prepare(&why)) {
                index->unusable(why.isEmpty() ? QStringLiteral("it cannot be opened") : why);
                return;
            }
            index->checked = true;
        }
    }
    auto made = std::make_unique<Db>();
    made->name = uniqueConnectionName(this);
    QSqlError error;
    if (!openConnection(made->name, index->path, Access::ReadWrite, &why, &error)) {
        closeConnection(made->name);
        if (saysDamaged(error))
            index->damaged(why);
        else
            index->unusable(why);
        return;
    }
    made->db = QSqlDatabase::database(made->name, false);
    db = std::move(made);
    // Durable at every checkpoint rather than every commit: a crash can lose the last batches,
    // which are then simply analysed again.
    exec("PRAGMA synchronous=NORMAL");
    ++index->sessions;
}

// The order matters: the commit needs the connection, the name must be copied before Db is freed,
// and the handle has to go before the connection is removed. The commit saves the last batch,
// which is usually short of kBatch.
IndexSession::~IndexSession()
{
    if (!db)
        return;
    commit();
    const QString name = db->name;
    db->db = QSqlDatabase();
    db.reset();
    closeConnection(name);
    --index->sessions;
}

// False, with the connection closed (and SQLite's memory given back), once the index is dropped.
bool IndexSession::live()
{
    if (!db)
        return false;
    if (index->available())
        return true;
    inTransaction = false;
    const QString name = db->name;
    db->db = QSqlDatabase();
    db.reset();
    closeConnection(name);
    --index->sessions;
    return false;
}

bool IndexSession::exec(const char *sql)
{
    if (!live())
        return false;
    QSqlQuery q(db->db);
    if (q.exec(QString::fromLatin1(sql)))
        return true;
    failed(q.lastError(), true);
    return false;
}

// What an error of the index means for the run: damage has the file rebuilt at the next start; a
// write the disk or the folder refuses stops the writing; anything else drops the index for the
// run. A busy file (another process's long write) is only a miss.
void IndexSession::failed(const QSqlError &error, bool writing)
{
    const int code = primaryCode(error);
    const QString why = describe(error, index->path);
    if (saysDamaged(error)) {
        index->damaged(why);
    } else if (code == kSqliteBusy || code == kSqliteLocked) {
        if (writing)
            index->notWritable(why);
    } else if (writing
               && (code == kSqliteFull || code == kSqliteReadOnly || code == kSqliteIoErr || code == kSqliteCantOpen
                   || code == kSqlitePerm)) {
        index->notWritable(why);
    } else {
        index->unusable(code == kSqliteNoMem ? why + QStringLiteral(" (out of memory)") : why);
    }
    if (db && inTransaction) {
        QSqlQuery(db->db).exec(QStringLiteral("ROLLBACK"));
        inTransaction = false;
    }
}

void IndexSession::begin()
{
    if (!inTransaction && db && index->available() && index->writable.load()) {
        // Taken as a writer from the start: a transaction that first reads and then writes could
        // find another process's commit in between and fail at once instead of waiting its turn.
        QSqlQuery q(db->db);
        inTransaction = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!inTransaction)
            failed(q.lastError(), true);
    }
}

struct IndexSession::Pending {
    QString path;
    FileIdentity identity;
    PictureStatus status;
    QList<TileRecord> tiles;
};

void IndexSession::commit()
{
    if (!db)
        return;
    if (!queued.empty()) {
        std::vector<Pending> batch;
        batch.swap(queued);
        queuedBytes = 0;
        if (index->available() && index->writable.load()) {
            begin();
            for (const Pending &picture : batch) {
                if (!inTransaction)
                    break;
                writePicture(picture.path, picture.identity, picture.status, picture.tiles);
            }
        }
    }
    if (!inTransaction)
        return;
    inTransaction = false;
    if (!index->available())
        return;
    {
        QSqlQuery q(db->db);
        if (!q.exec(QStringLiteral("COMMIT"))) {
            const QSqlError error = q.lastError();
            QSqlQuery(db->db).exec(QStringLiteral("ROLLBACK"));
            failed(error, true);
            return;
        }
    }
    // Looked at after every batch, so that a long analysis never takes the file far above it.
    if (!trimming) {
        trimming = true;
        keepUnderLimit();
        trimming = false;
    }
}

// Notes that tile is in use now, for the size limit's order. Within the current transaction.
void IndexSession::noteTileUse(QSize tile)
{
    if (usedTiles.contains(tile) || !inTransaction)
        return;
    usedTiles.append(tile);
    QSqlQuery q(db->db);
    q.prepare(QStringLiteral("INSERT INTO tilesizes (width, height, used) VALUES (?, ?,"
                             " (SELECT coalesce(max(used), 0) + 1 FROM tilesizes))"
                             " ON CONFLICT (width, height) DO UPDATE SET used = excluded.used"));
    q.addBindValue(tile.width());
    q.addBindValue(tile.height());
    if (!q.exec())
        failed(q.lastError(), true);
}

// Above the limit, the tile pictures of the tile sizes used least recently go first, whole sizes
// at a time; of the last one left, pictures go until the index fits. Freed pages go back to the
// disk.
void IndexSession::keepUnderLimit()
{
    const qint64 limit = index->effectiveSizeLimit();
    auto ask = [&](const QString &sql, qint64 *value) {
        QSqlQuery q(db->db);
        if (q.exec(sql) && q.next()) {
            *value = q.value(0).toLongLong();
            return true;
        }
        failed(q.lastError(), false);
        return false;
    };
    auto used = [&]() -> qint64 {
        qint64 pages = 0, free = 0, size = 0;
        if (!ask(QStringLiteral("PRAGMA page_count"), &pages) || !ask(QStringLiteral("PRAGMA freelist_count"), &free)
            || !ask(QStringLiteral("PRAGMA page_size"), &size))
            return -1;
        return (pages - free) * size;
    };
    qint64 now = used();
    if (now < 0 || now <= limit || !index->writable.load())
        return;
    QList<QSize> order;
    {
        QSqlQuery q(db->db);
        q.setForwardOnly(true);
        // Sizes never noted come first, then the least recently used.
        if (!q.exec(QStringLiteral("SELECT c.width, c.height, coalesce(max(t.used), 0) FROM scaled c"
                                   " LEFT JOIN tilesizes t ON t.width = c.width AND t.height = c.height"
                                   " GROUP BY c.width, c.height ORDER BY 3, 1, 2")))
            return failed(q.lastError(), false);
        while (q.next())
            order.append(QSize(q.value(0).toInt(), q.value(1).toInt()));
    }
    for (int i = 0; i < order.size() && now > limit && index->available() && index->writable.load(); ++i) {
        const QSize tile = order.at(i);
        const bool last = i + 1 == order.size();
        qint64 left = 1;
        while (now > limit && left > 0) {
            begin();
            if (!inTransaction)
                return;
            {
                QSqlQuery q(db->db);
                if (!last) {
                    q.prepare(QStringLiteral("DELETE FROM scaled WHERE width = ? AND height = ?"));
                    q.addBindValue(tile.width());
                    q.addBindValue(tile.height());
                } else {
                    // A share in proportion to the excess, at least one picture.
                    q.prepare(QStringLiteral("DELETE FROM scaled WHERE rowid IN (SELECT rowid FROM scaled"
                                             " WHERE width = ? AND height = ? ORDER BY rowid DESC LIMIT ?)"));
                    q.addBindValue(tile.width());
                    q.addBindValue(tile.height());
                    qint64 rows = 0;
                    if (!ask(QStringLiteral("SELECT count(*) FROM scaled WHERE width = %1 AND height = %2")
                                 .arg(tile.width())
                                 .arg(tile.height()),
                             &rows))
                        return;
                    q.addBindValue(std::max<qint64>(1, rows * (now - limit) / now + 1));
                }
                if (!q.exec())
                    return failed(q.lastError(), true);
            }
            commit();
            if (!index->available() || !index->writable.load())
                return;
            now = used();
            if (now < 0)
                return;
            if (!last)
                break;
            if (!ask(QStringLiteral("SELECT count(*) FROM scaled WHERE width = %1 AND height = %2").arg(tile.width()).arg(tile.height()),
                     &left))
                return;
        }
    }
    // The log folded back into the file, so that the file on disk shows the new size (it stays as it
    // is while another process reads).
    QSqlQuery(db->db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

QHash<QString, IndexSession::Known> IndexSession::readPictures(const QString &folder, bool recursive,
                                                               const QList<QSize> &tiles)
{
    QHash<QString, Known> known;
    if (!live())
        return known;
    if (!queued.empty())
        commit(); // what this session learnt is read back too
    const QString where = recursive ? QStringLiteral("(p.folder = :folder OR substr(p.folder, 1, length(:below)) = :below)")
                                    : QStringLiteral("p.folder = :folder");
    QSqlQuery q(db->db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT p.path, p.size, p.modified, p.status FROM pictures p WHERE ") + where);
    q.bindValue(QStringLiteral(":folder"), folder);
    if (recursive)
        q.bindValue(QStringLiteral(":below"), folder + QLatin1Char('/'));
    if (!q.exec()) {
        failed(q.lastError(), false);
        return known;
    }
    while (q.next()) {
        Known k;
        k.identity = {q.value(1).toLongLong(), q.value(2).toLongLong()};
        const int status = q.value(3).toInt();
        k.status = status >= 1 && status <= 3 ? static_cast<PictureStatus>(status) : PictureStatus::Unknown;
        known.insert(q.value(0).toString(), k);
    }
    if (q.lastError().isValid()) {
        failed(q.lastError(), false);
        return {};
    }
    for (int i = 0; i < tiles.size() && i < 32; ++i) {
        QSqlQuery t(db->db);
        t.setForwardOnly(true);
        // CROSS JOIN keeps the folder's pictures the outer loop, their signature and tile rows
        // found by key: left to itself, SQLite walks every tile row of the size, in every
        // folder's query (80 ms a folder at 100,000 pictures, against 4).
        t.prepare(QStringLiteral("SELECT p.path FROM pictures p CROSS JOIN signatures s ON s.picture = p.id"
                                 " AND s.width = :w AND s.height = :h CROSS JOIN scaled c ON c.picture = p.id"
                                 " AND c.width = :w AND c.height = :h WHERE ") + where);
        t.bindValue(QStringLiteral(":w"), tiles.at(i).width());
        t.bindValue(QStringLiteral(":h"), tiles.at(i).height());
        t.bindValue(QStringLiteral(":folder"), folder);
        if (recursive)
            t.bindValue(QStringLiteral(":below"), folder + QLatin1Char('/'));
        if (!t.exec()) {
            failed(t.lastError(), false);
            return {};
        }
        while (t.next()) {
            auto it = known.find(t.value(0).toString());
            if (it != known.end())
                it->tiles |= 1u << i;
        }
        if (t.lastError().isValid()) {
            failed(t.lastError(), false);
            return {};
        }
    }
    return known;
}

void IndexSession::storePicture(const QString &path, const FileIdentity &identity, PictureStatus status,
                                const QList<TileRecord> &tiles)
{
    // A picture scaled without the toolkit's threads is near its own pixels, not equal to them:
    // keeping it would let a later run differ from one that decodes the file.
    if (!live() || !index->writable.load() || !exactPictureScaling())
        return;
    if (queued.empty())
        queuedSince = std::chrono::steady_clock::now();
    queued.push_back({path, identity, status, tiles});
    for (const TileRecord &tile : tiles)
        queuedBytes += tile.scaled.size();
    if (static_cast<int>(queued.size()) >= kBatch || queuedBytes >= kBatchBytes
        || std::chrono::steady_clock::now() - queuedSince >= std::chrono::milliseconds(kBatchAgeMs))
        commit();
}

void IndexSession::writePicture(const QString &path, const FileIdentity &identity, PictureStatus status,
                                const QList<TileRecord> &tiles)
{
    if (!inTransaction)
        return;
    QSqlQuery q(db->db);
    auto fail = [&] { failed(q.lastError(), true); };

    q.prepare(QStringLiteral("SELECT id, size, modified FROM pictures WHERE path = ?"));
    q.addBindValue(path);
    if (!q.exec())
        return fail();
    qint64 id = -1;
    if (q.next()) {
        id = q.value(0).toLongLong();
        const FileIdentity stored{q.value(1).toLongLong(), q.value(2).toLongLong()};
        q.finish();
        if (stored != identity) {
            // Another file under the same name: nothing stored for the old one stays.
            for (const char *sql : {"DELETE FROM signatures WHERE picture = ?", "DELETE FROM scaled WHERE picture = ?"}) {
                q.prepare(QString::fromLatin1(sql));
                q.addBindValue(id);
                if (!q.exec())
                    return fail();
            }
        }
        q.prepare(QStringLiteral("UPDATE pictures SET size = ?, modified = ?, status = ? WHERE id = ?"));
        q.addBindValue(identity.size);
        q.addBindValue(identity.modified);
        q.addBindValue(static_cast<int>(status));
        q.addBindValue(id);
        if (!q.exec())
            return fail();
    } else {
        if (q.lastError().isValid())
            return fail();
        q.finish();
        q.prepare(QStringLiteral("INSERT INTO pictures (folder, path, size, modified, status) VALUES (?, ?, ?, ?, ?)"));
        q.addBindValue(folderOf(path));
        q.addBindValue(path);
        q.addBindValue(identity.size);
        q.addBindValue(identity.modified);
        q.addBindValue(static_cast<int>(status));
        if (!q.exec())
            return fail();
        id = q.lastInsertId().toLongLong();
    }
    for (const TileRecord &tile : tiles) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO signatures (width, height, picture, means) VALUES (?, ?, ?, ?)"));
        q.addBindValue(tile.tile.width());
        q.addBindValue(tile.tile.height());
        q.addBindValue(id);
        q.addBindValue(signaturesBlob(tile.signatures, {path, identity, tile.tile}));
        if (!q.exec())
            return fail();
        noteTileUse(tile.tile);
        if (!inTransaction)
            return;
        if (tile.scaled.isEmpty())
            continue;
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO scaled (picture, width, height, data) VALUES (?, ?, ?, ?)"));
        q.addBindValue(id);
        q.addBindValue(tile.tile.width());
        q.addBindValue(tile.tile.height());
        q.addBindValue(tile.scaled);
        if (!q.exec())
            return fail();
    }
}

void IndexSession::dropMissing(const QString &folder, bool recursive, const QSet<QString> &present)
{
    if (!live() || !index->writable.load())
        return;
    const QHash<QString, Known> known = picturesIn(folder, recursive, {});
    QStringList gone;
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        if (!present.contains(it.key()))
            gone.append(it.key());
    dropPictures(gone);
}

void IndexSession::dropPictures(const QStringList &gone)
{
    if (!live() || !index->writable.load() || gone.isEmpty())
        return;
    commit();
    begin();
    if (!inTransaction)
        return;
    QSqlQuery q(db->db);
    for (const QString &path : std::as_const(gone)) {
        for (const char *sql : {"DELETE FROM signatures WHERE picture = (SELECT id FROM pictures WHERE path = ?)",
                                "DELETE FROM scaled WHERE picture = (SELECT id FROM pictures WHERE path = ?)",
                                "DELETE FROM pictures WHERE path = ?"}) {
            q.prepare(QString::fromLatin1(sql));
            q.addBindValue(path);
            if (!q.exec())
                return failed(q.lastError(), true);
        }
    }
    commit();
}

QHash<QString, IndexSession::Signatures> IndexSession::readSignatureSets(const QString &folder, QSize tile)
{
    QHash<QString, Signatures> found;
    if (!live())
        return found;
    if (!queued.empty())
        commit(); // what this session learnt is read back too
    QSqlQuery q(db->db);
    q.setForwardOnly(true);
    // CROSS JOIN keeps SQLite from walking every signature of the tile size: the folder's rows
    // come from its index, each one's signatures from the primary key.
    q.prepare(QStringLiteral("SELECT p.path, p.size, p.modified, s.means FROM pictures p CROSS JOIN signatures s"
                             " ON s.width = ? AND s.height = ? AND s.picture = p.id WHERE p.folder = ?"));
    q.addBindValue(tile.width());
    q.addBindValue(tile.height());
    q.addBindValue(folder);
    if (!q.exec()) {
        failed(q.lastError(), false);
        return found;
    }
    while (q.next()) {
        ScaledKey key{q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toLongLong()}, tile};
        Signatures s;
        // A set that is not what was written for this row is a miss: the picture is decoded again.
        if (!signaturesFromBlob(q.value(3).toByteArray(), key, &s.signatures))
            continue;
        s.identity = key.identity;
        found.insert(key.path, s);
    }
    if (q.lastError().isValid()) {
        failed(q.lastError(), false);
        return {};
    }
    return found;
}

QByteArray IndexSession::readScaled(const QString &path, const FileIdentity &identity, QSize tile)
{
    if (!live())
        return QByteArray();
    if (!queued.empty())
        commit(); // what this session learnt is read back too
    QSqlQuery q(db->db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT c.data FROM pictures p JOIN scaled c ON c.picture = p.id"
                             " WHERE p.path = ? AND p.size = ? AND p.modified = ? AND c.width = ? AND c.height = ?"));
    q.addBindValue(path);
    q.addBindValue(identity.size);
    q.addBindValue(identity.modified);
    q.addBindValue(tile.width());
    q.addBindValue(tile.height());
    if (!q.exec()) {
        failed(q.lastError(), false);
        return QByteArray();
    }
    if (!q.next()) {
        if (q.lastError().isValid())
            failed(q.lastError(), false);
        return QByteArray();
    }
    return q.value(0).toByteArray();
}

bool IndexSession::holdsScaled(const QString &path, const FileIdentity &identity, QSize tile)
{
    if (!live())
        return false;
    if (!queued.empty())
        commit();
    QSqlQuery q(db->db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT 1 FROM pictures p JOIN scaled c ON c.picture = p.id"
                             " WHERE p.path = ? AND p.size = ? AND p.modified = ? AND c.width = ? AND c.height = ?"));
    q.addBindValue(path);
    q.addBindValue(identity.size);
    q.addBindValue(identity.modified);
    q.addBindValue(tile.width());
    q.addBindValue(tile.height());
    if (!q.exec()) {
        failed(q.lastError(), false);
        return false;
    }
    return q.next();
}

void IndexSession::noteUse(QSize tile)
{
    if (!live() || !index->writable.load() || usedTiles.contains(tile))
        return;
    commit();
    begin();
    noteTileUse(tile);
    commit();
}

// The reads that allocate what the file says: memory refused there (a damaged file can make SQLite
// map or copy far more than it should) drops the index for the run, as any other error of it does.
void IndexSession::outOfMemory()
{
    index->unusable(QStringLiteral("out of memory while reading it"));
}

QHash<QString, IndexSession::Known> IndexSession::picturesIn(const QString &folder, bool recursive,
                                                             const QList<QSize> &tiles)
{
    try {
        return readPictures(folder, recursive, tiles);
    } catch (const std::bad_alloc &) {
        outOfMemory();
        return {};
    }
}

QHash<QString, IndexSession::Signatures> IndexSession::signaturesIn(const QString &folder, QSize tile)
{
    try {
        return readSignatureSets(folder, tile);
    } catch (const std::bad_alloc &) {
        outOfMemory();
        return {};
    }
}

QByteArray IndexSession::scaledData(const QString &path, const FileIdentity &identity, QSize tile)
{
    try {
        return readScaled(path, identity, tile);
    } catch (const std::bad_alloc &) {
        outOfMemory();
        return {};
    }
}
