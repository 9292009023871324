#include "libraryindex.h"

#include "indexlock.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <chrono>
#include <cstring>

namespace {

// What the file says it is. Anything else in meta (or no meta at all) is not ours, or is ours
// from a version whose tables differ: the file is replaced.
constexpr const char *kFormat = "tesra-library-index";
constexpr int kVersion = 2;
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
constexpr quint8 kScaledVersion = 1;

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
};

QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

QString uniqueConnectionName(const void *owner)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("tesra-index-%1-%2").arg(reinterpret_cast<quintptr>(owner)).arg(++counter);
}

// Opens a connection to file under name; false with why on failure.
bool openConnection(const QString &name, const QString &file, QString *why)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid()) {
        *why = QStringLiteral("the SQLite driver of Qt SQL is missing");
        return false;
    }
    db.setDatabaseName(file);
    // Another process holding the write lock makes us wait, not fail.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    return true;
}

void closeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void removeFiles(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// Looks at the file behind an open connection: empty (give it the tables), ours and current, or
// something else (why says what).
enum class Look { Empty, Ours, Other, Broken };
Look lookAt(QSqlDatabase &db, QString *why)
{
    QSqlQuery q(db);
    // The first statement that reads the file is where garbage shows ("file is not a database").
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        *why = q.lastError().text();
        return Look::Broken;
    }
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next()) {
        *why = q.lastError().text();
        return Look::Broken;
    }
    if (q.value(0).toInt() == 0)
        return Look::Empty;
    if (!q.exec(QStringLiteral("SELECT key, value FROM meta"))) {
        *why = QStringLiteral("not a library index");
        return Look::Other;
    }
    QString format, version;
    while (q.next()) {
        if (q.value(0).toString() == QLatin1String("format"))
            format = q.value(1).toString();
        else if (q.value(0).toString() == QLatin1String("version"))
            version = q.value(1).toString();
    }
    if (format != QLatin1String(kFormat)) {
        *why = QStringLiteral("not a library index");
        return Look::Other;
    }
    if (version != QString::number(kVersion)) {
        *why = QStringLiteral("format version %1, this program writes %2").arg(version).arg(kVersion);
        return Look::Other;
    }
    // The pages the rows read as data live on are checked too, so that a damaged file fails here
    // rather than later. The tile pictures (table scaled, most of the file's size) are left out:
    // checking them would cost a read of the whole file at every start, and each one carries a
    // zlib checksum that decodeScaledPicture verifies; one that fails is made again from its file.
    for (const char *table : {"meta", "pictures", "signatures"}) {
        if (!q.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(QLatin1String(table))) || !q.next()
            || q.value(0).toString() != QLatin1String("ok")) {
            *why = q.lastError().isValid() ? q.lastError().text() : q.value(0).toString();
            return Look::Broken;
        }
    }
    return Look::Ours;
}

bool createTables(QSqlDatabase &db, QString *why)
{
    QSqlQuery q(db);
    bool ok = db.transaction();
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
        *why = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
        db.rollback();
    }
    return ok;
}

} // namespace

// ---- the lossless form of S ---------------------------------------------------------------------

QByteArray encodeScaledPicture(const QImage &picture)
{
    if (picture.isNull())
        return QByteArray();
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    const int lineBytes = static_cast<int>((static_cast<qint64>(picture.width()) * picture.depth() + 7) / 8);
    out << kScaledVersion << qint32(picture.format()) << qint32(picture.width()) << qint32(picture.height())
        << picture.colorTable();
    raw.reserve(raw.size() + static_cast<qsizetype>(lineBytes) * picture.height());
    for (int y = 0; y < picture.height(); ++y)
        raw.append(reinterpret_cast<const char *>(picture.constScanLine(y)), lineBytes);
    return qCompress(raw, 1);
}

QImage decodeScaledPicture(const QByteArray &data)
{
    if (data.isEmpty())
        return QImage();
    const QByteArray raw = qUncompress(data);
    QDataStream in(raw);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    qint32 format = 0, width = 0, height = 0;
    QList<QRgb> colours;
    in >> version >> format >> width >> height >> colours;
    if (in.status() != QDataStream::Ok || version != kScaledVersion || format <= QImage::Format_Invalid
        || format >= QImage::NImageFormats || width < 1 || height < 1 || width > 65535 || height > 65535)
        return QImage();
    QImage picture(width, height, static_cast<QImage::Format>(format));
    if (picture.isNull())
        return QImage();
    const qsizetype lineBytes = (static_cast<qint64>(width) * picture.depth() + 7) / 8;
    const qsizetype start = in.device()->pos();
    if (raw.size() - start != lineBytes * height)
        return QImage();
    if (!colours.isEmpty())
        picture.setColorTable(colours);
    const char *bytes = raw.constData() + start;
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), bytes + y * lineBytes, static_cast<size_t>(lineBytes));
    return picture;
}

QString indexedFolder(const QString &path)
{
    return folderOf(path);
}

// ---- LibraryIndex ---------------------------------------------------------------------------------

QString LibraryIndex::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/tesra/library-index.sqlite");
}

LibraryIndex::LibraryIndex(const QString &file) : path(file) {}

qint64 LibraryIndex::sizeOnDisk() const
{
    qint64 total = 0;
    for (const char *suffix : {"", "-wal", "-shm"})
        total += QFileInfo(path + QLatin1String(suffix)).size();
    return total;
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
              && session.exec("DELETE FROM pictures");
    // Give the space back: the log is folded into the file, then the file shrinks.
    ok = ok && session.exec("PRAGMA wal_checkpoint(TRUNCATE)") && session.exec("VACUUM");
    if (!ok && error)
        *error = QStringLiteral("the library index %1 could not be emptied").arg(path);
    return ok;
}

void LibraryIndex::unusable(const QString &why)
{
    if (!usable.exchange(false))
        return;
    const QString text = QStringLiteral("library index %1 not available (%2): pictures are kept in memory instead").arg(path, why);
    if (warn)
        warn(text);
    else
        qWarning().noquote() << text;
}

void LibraryIndex::notWritable(const QString &why)
{
    if (!writable.exchange(false))
        return;
    const QString text = QStringLiteral("library index %1 cannot be written (%2): what is new is not kept for next time").arg(path, why);
    if (warn)
        warn(text);
    else
        qWarning().noquote() << text;
}

// ---- IndexSession ---------------------------------------------------------------------------------

struct IndexSession::Db {
    QString name;
    QSqlDatabase db;
};

IndexSession::IndexSession(LibraryIndex *owner) : index(owner)
{
    if (!index || !index->available())
        return;
    QString why;
    {
        // The file is looked at once per object, under a lock that other processes respect, so that
        // a file being rebuilt by one is never read half made by another.
        std::lock_guard<std::mutex> guard(index->checkMutex);
        if (!index->checked) {
            const QFileInfo info(index->path);
            if (!QDir().mkpath(info.absolutePath())) {
                index->unusable(QStringLiteral("the folder %1 cannot be made").arg(info.absolutePath()));
                return;
            }
            // Only a living process can hold it; one that holds it checks or makes the file,
            // which takes well under a second, so a long wait means that process is stuck.
            IndexLock lock;
            if (lock.lock(index->path + QStringLiteral(".lock"), kLockWaitMs) != IndexLock::Result::Locked) {
                index->unusable(lock.why());
                return;
            }
            const QString name = uniqueConnectionName(this);
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (!openConnection(name, index->path, &why))
                    break;
                QSqlDatabase db = QSqlDatabase::database(name, false);
                QString problem;
                const Look look = lookAt(db, &problem);
                bool ready = look == Look::Ours;
                if (look == Look::Empty)
                    ready = createTables(db, &why);
                if (look == Look::Other || look == Look::Broken) {
                    db = QSqlDatabase();
                    closeConnection(name);
                    if (attempt == 0) {
                        qDebug().noquote() << QStringLiteral("library index %1 rebuilt: %2").arg(index->path, problem);
                        removeFiles(index->path);
                        continue;
                    }
                    why = problem;
                    break;
                }
                db = QSqlDatabase();
                closeConnection(name);
                if (ready)
                    index->checked = true;
                break;
            }
            if (!index->checked) {
                closeConnection(name);
                index->unusable(why.isEmpty() ? QStringLiteral("it cannot be opened") : why);
                return;
            }
        }
    }
    auto made = std::make_unique<Db>();
    made->name = uniqueConnectionName(this);
    if (!openConnection(made->name, index->path, &why)) {
        closeConnection(made->name);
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

bool IndexSession::exec(const char *sql)
{
    if (!db)
        return false;
    QSqlQuery q(db->db);
    return q.exec(QString::fromLatin1(sql));
}

void IndexSession::begin()
{
    if (!inTransaction && db && index->writable.load()) {
        // Taken as a writer from the start: a transaction that first reads and then writes could
        // find another process's commit in between and fail at once instead of waiting its turn.
        QSqlQuery q(db->db);
        inTransaction = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!inTransaction)
            writeFailed(q.lastError().text());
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
        if (index->writable.load()) {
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
    QSqlQuery q(db->db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        writeFailed(q.lastError().text());
        QSqlQuery(db->db).exec(QStringLiteral("ROLLBACK"));
    }
}

void IndexSession::writeFailed(const QString &what)
{
    index->notWritable(what);
    if (inTransaction) {
        QSqlQuery(db->db).exec(QStringLiteral("ROLLBACK"));
        inTransaction = false;
    }
}

QHash<QString, IndexSession::Known> IndexSession::picturesIn(const QString &folder, bool recursive,
                                                             const QList<QSize> &tiles)
{
    QHash<QString, Known> known;
    if (!db)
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
    if (!q.exec())
        return known;
    while (q.next()) {
        Known k;
        k.identity = {q.value(1).toLongLong(), q.value(2).toLongLong()};
        const int status = q.value(3).toInt();
        k.status = status >= 1 && status <= 3 ? static_cast<PictureStatus>(status) : PictureStatus::Unknown;
        known.insert(q.value(0).toString(), k);
    }
    for (int i = 0; i < tiles.size() && i < 32; ++i) {
        QSqlQuery t(db->db);
        t.setForwardOnly(true);
        t.prepare(QStringLiteral("SELECT p.path FROM pictures p JOIN signatures s ON s.picture = p.id"
                                 " AND s.width = :w AND s.height = :h JOIN scaled c ON c.picture = p.id"
                                 " AND c.width = :w AND c.height = :h WHERE ") + where);
        t.bindValue(QStringLiteral(":w"), tiles.at(i).width());
        t.bindValue(QStringLiteral(":h"), tiles.at(i).height());
        t.bindValue(QStringLiteral(":folder"), folder);
        if (recursive)
            t.bindValue(QStringLiteral(":below"), folder + QLatin1Char('/'));
        if (!t.exec())
            continue;
        while (t.next()) {
            auto it = known.find(t.value(0).toString());
            if (it != known.end())
                it->tiles |= 1u << i;
        }
    }
    return known;
}

void IndexSession::storePicture(const QString &path, const FileIdentity &identity, PictureStatus status,
                                const QList<TileRecord> &tiles)
{
    if (!db || !index->writable.load())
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
    auto fail = [&] { writeFailed(q.lastError().text()); };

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
        q.addBindValue(QByteArray(reinterpret_cast<const char *>(&tile.signatures.mean[0][0][0]), sizeof tile.signatures.mean));
        if (!q.exec())
            return fail();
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
    if (!db || !index->writable.load())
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
    if (!db || !index->writable.load() || gone.isEmpty())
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
                return writeFailed(q.lastError().text());
        }
    }
    commit();
}

QHash<QString, IndexSession::Signatures> IndexSession::signaturesIn(const QString &folder, QSize tile)
{
    QHash<QString, Signatures> found;
    if (!db)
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
    if (!q.exec())
        return found;
    while (q.next()) {
        const QByteArray means = q.value(3).toByteArray();
        if (means.size() != static_cast<qsizetype>(sizeof(TileSignatures::mean)))
            continue;
        Signatures &s = found[q.value(0).toString()];
        s.identity = {q.value(1).toLongLong(), q.value(2).toLongLong()};
        std::memcpy(&s.signatures.mean[0][0][0], means.constData(), sizeof s.signatures.mean);
    }
    return found;
}

QByteArray IndexSession::scaledData(const QString &path, const FileIdentity &identity, QSize tile)
{
    if (!db)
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
    if (!q.exec() || !q.next())
        return QByteArray();
    return q.value(0).toByteArray();
}
