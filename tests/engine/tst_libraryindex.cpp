// The library index on disk: what it keeps, what it does with files that are not what it wrote,
// with a cache folder it cannot use, and with an analysis that is cancelled.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "cancel.h"
#include "decodebudget.h"
#include "drawregion.h"
#include "driver.h"
#include "libraryindex.h"
#include "tilelibrary.h"
#include "variants.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QImage pattern(int w, int h, int seed, QImage::Format format = QImage::Format_RGB32)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba((x * 7 + seed * 40) & 255, (y * 5 + seed * 13) & 255, (x + y + seed * 71) & 255,
                                     (x * y + seed) & 255));
    return img.convertToFormat(format);
}

// A folder of count pictures (p00.png ...) and one file that does not decode.
QString makeFolder(const QString &path, int count)
{
    QDir().mkpath(path);
    for (int i = 0; i < count; ++i)
        pattern(90 + 7 * i, 70 + 3 * i, i).save(path + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0')));
    QFile broken(path + QStringLiteral("/broken.jpg"));
    if (broken.open(QIODevice::WriteOnly))
        broken.write("not a picture at all");
    return path;
}

bool setModified(const QString &path, const QDateTime &time)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

int indexedCount(LibraryIndex &index, const QString &folder)
{
    IndexSession session(&index);
    return session.picturesIn(folder, false, {}).size();
}

// A render of the folder with the state's index, on parameters small enough to take no time.
QImage renderWith(LibraryIndex *index, const QString &folder, const QString &reference, QString *why)
{
    MosaicState state;
    state.index = index;
    state.pathRef = reference;
    state.refWidth = 120;
    state.refHeight = 90;
    state.blockSize = 10;
    state.imgBaseSize = 12;
    state.ratio = 1.0f;
    state.flip = 2;
    state.distanceMin = 1;
    state.indexTileSizes = renderTileSizes(state);
    analyseBaseDir(state, QDir(folder), {});
    int ms = 0;
    const RenderReport report = calculMoz(state, &ms, {});
    if (!report.ok && why)
        *why = report.error.debugText();
    return state.imgFinal;
}

// Runs statements on an SQLite file with a connection of its own; false at the first that fails.
bool sql(const QString &file, const QStringList &statements, QString *why = nullptr)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &statement : statements) {
            if (!ok)
                break;
            ok = q.exec(statement);
            if (!ok && why)
                *why = q.lastError().text() + QStringLiteral(" in ") + statement;
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));
    return ok;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A tile picture in the form this program wrote before its entries carried a checksum: format,
// size and colour table as claimed, then the bytes given.
QByteArray unsignedScaled(int format, int width, int height, const QList<QRgb> &colours, const QByteArray &bytes)
{
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint8(1) << qint32(format) << qint32(width) << qint32(height) << colours;
    raw.append(bytes);
    return qCompress(raw, 1);
}

// The parameters of the small renders below.
void smallRender(MosaicState &s, const QString &reference, int tile = 12)
{
    s.pathRef = reference;
    s.refWidth = 120;
    s.refHeight = 90;
    s.blockSize = 10;
    s.imgBaseSize = tile;
    s.ratio = 1.0f;
    s.flip = 2;
    s.distanceMin = 1;
    s.exportWeb = true;
}

} // namespace

class TestLibraryIndex : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString folder;
    QString reference;

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        QVERIFY(dir.isValid());
        folder = makeFolder(dir.filePath(QStringLiteral("lib")), 8);
        reference = dir.filePath(QStringLiteral("ref.png"));
        QVERIFY(pattern(120, 90, 99).save(reference));
    }

    void scaledPictureRoundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("premultiplied, half transparent") << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("RGBA8888 premultiplied") << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("64-bit premultiplied") << int(QImage::Format_RGBA64_Premultiplied);
        QTest::newRow("indexed") << int(QImage::Format_Indexed8);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
        QTest::newRow("one bit") << int(QImage::Format_Mono);
    }

    // S comes back with its format, colour table and every pixel: the variants cut from it are
    // the variants of a fresh decode. An odd width leaves padding at the end of each line.
    void scaledPictureRoundTrip()
    {
        QFETCH(int, format);
        const QImage original = pattern(37, 23, 3, static_cast<QImage::Format>(format));
        const ScaledKey key{QStringLiteral("/photos/p.png"), {1234, 5678}, QSize(37, 20)};
        const QImage back = decodeScaledPicture(encodeScaledPicture(original, key), key);
        QCOMPARE(back.format(), original.format());
        QCOMPARE(back.colorTable(), original.colorTable());
        QCOMPARE(back, original);
        for (int v = 0; v < 6; ++v)
            QCOMPARE(variantImages(back, 20, 20, 1.0, 6).at(v), variantImages(original, 20, 20, 1.0, 6).at(v));
        // Damaged data is no picture, not a crash.
        QByteArray cut = encodeScaledPicture(original, key);
        cut.chop(cut.size() / 2);
        QVERIFY(decodeScaledPicture(cut, key).isNull());
        QVERIFY(decodeScaledPicture(QByteArray("garbage"), key).isNull());
    }

    void notOursIsRebuilt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("another program's database") << "foreign";
        QTest::newRow("an older version") << "older";
        QTest::newRow("cut in the middle") << "cut";
    }

    // A file that is not a current index of ours is replaced by an empty one, with one debug line,
    // and never read as data: the pictures are analysed again and the next run finds them.
    void notOursIsRebuilt()
    {
        QFETCH(QString, kind);
        QTemporaryDir cache;
        const QString file = cache.filePath(QStringLiteral("index.sqlite"));
        if (kind == QLatin1String("garbage")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(50000, 'x'));
        } else if (kind == QLatin1String("cut")) {
            {
                LibraryIndex full(file);
                MosaicState s;
                s.index = &full;
                s.imgBaseSize = 12;
                s.ratio = 1.0f;
                s.indexTileSizes = renderTileSizes(s);
                analyseBaseDir(s, QDir(folder), {});
            }
            {
                // Fold the log into the file, then keep its first pages only.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cut"));
                db.setDatabaseName(file);
                QVERIFY(db.open());
                QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("cut"));
            QFile f(file);
            QVERIFY(f.size() > 3 * 4096);
            QVERIFY(f.resize(2 * 4096));
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            if (kind == QLatin1String("foreign")) {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE photos (name TEXT, rating INTEGER)")));
                QVERIFY(q.exec(QStringLiteral("INSERT INTO photos VALUES ('holiday.jpg', 5)")));
            } else {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")));
                QVERIFY(q.exec(QStringLiteral("INSERT INTO meta VALUES ('format', 'tesra-library-index'), ('version', '0')")));
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE pictures (path TEXT)")));
            }
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }

        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true\nqt.*.debug=false"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^library index .* rebuilt: ")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        {
            LibraryIndex index(file);
            QString why;
            const QImage got = renderWith(&index, folder, reference, &why);
            QVERIFY2(!got.isNull(), qPrintable(why));
            const QImage expected = renderWith(nullptr, folder, reference, &why);
            QCOMPARE(got, expected);
            QVERIFY(index.available());
            QCOMPARE(indexedCount(index, folder), 9);
        }
        {
            LibraryIndex again(file); // no second rebuild: the debug line above was the only one
            QCOMPARE(indexedCount(again, folder), 9);
        }
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    }

    void unusableCacheFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file where the folder goes") << "file";
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("full disk") << "full";
    }

    // One warning, then the pictures stay in memory (or what is new is not kept): the render is
    // the one without any index.
    void unusableCacheFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir cache;
        QString file;
        QString mounted;
        if (kind == QLatin1String("file")) {
            QFile blocker(cache.filePath(QStringLiteral("tesra")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            file = cache.filePath(QStringLiteral("tesra/index.sqlite"));
        } else if (kind == QLatin1String("readonly")) {
            if (geteuid() == 0)
                QSKIP("permissions do not stop the superuser");
            QVERIFY(QFile::setPermissions(cache.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            file = cache.filePath(QStringLiteral("tesra/index.sqlite"));
        } else {
            // A filesystem too small for the pictures' tile data, however small the tiles.
            mounted = cache.filePath(QStringLiteral("small"));
            QDir().mkpath(mounted);
            if (geteuid() != 0
                || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                               QStringLiteral("size=48k"), QStringLiteral("tmpfs"), mounted})
                       != 0)
                QSKIP("needs the superuser's right to mount a small tmpfs");
            file = mounted + QStringLiteral("/index.sqlite");
        }
        QStringList warnings;
        QString why;
        QImage got;
        {
            LibraryIndex index(file);
            index.setWarningHandler([&](const QString &text) { warnings.append(text); });
            got = renderWith(&index, folder, reference, &why);
            // A second analysis with the same object does not warn again.
            renderWith(&index, folder, reference, &why);
        }
        if (!mounted.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {mounted});
        if (kind == QLatin1String("readonly"))
            QFile::setPermissions(cache.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(!got.isNull(), qPrintable(why));
        QCOMPARE(got, renderWith(nullptr, folder, reference, &why));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.at(0).contains(file), qPrintable(warnings.at(0)));
    }

    // What the analysis learns is reused: unchanged files are not decoded again (a file whose
    // content changed but whose size and time did not is, as documented, taken as unchanged),
    // pictures that do not decode are remembered as such, and entries of files that are gone are
    // dropped when their folder is analysed.
    void reusedAndKeptInStep()
    {
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 5);
        LibraryIndex index(work.filePath(QStringLiteral("cache/index.sqlite")));
        auto analyse = [&] {
            MosaicState s;
            s.index = &index;
            analyseBaseDir(s, QDir(lib), {});
            QHash<QString, PictureStatus> statuses;
            for (const ImgBase &p : s.baseDirs.at(0).images) {
                if (!p.img.isNull())
                    statuses.insert(p.path, PictureStatus::Unknown); // kept pixels: not indexed
                else
                    statuses.insert(p.path, p.status);
            }
            return statuses;
        };
        // A whole second, which the file system and QDateTime both hold exactly.
        const QString p01 = lib + QStringLiteral("/p01.png");
        const QDateTime time = QDateTime::fromSecsSinceEpoch(QFileInfo(p01).lastModified().toSecsSinceEpoch() - 60);
        QVERIFY(setModified(p01, time));
        QHash<QString, PictureStatus> first = analyse();
        QCOMPARE(first.size(), 6);
        QCOMPARE(first.value(lib + QStringLiteral("/broken.jpg")), PictureStatus::Failed);
        QCOMPARE(first.value(lib + QStringLiteral("/p00.png")), PictureStatus::Decoded);

        // Garbage of the same size and time under p01.png: still a decoded picture to the index.
        const qint64 size = QFileInfo(p01).size();
        {
            QFile f(p01);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'z'));
        }
        QVERIFY(setModified(p01, time));
        QCOMPARE(analyse().value(p01), PictureStatus::Decoded);
        // One second later it is a changed file, decoded again, and found broken.
        QVERIFY(setModified(p01, time.addSecs(1)));
        QCOMPARE(analyse().value(p01), PictureStatus::Failed);

        QVERIFY(QFile::remove(lib + QStringLiteral("/p02.png")));
        QCOMPARE(analyse().size(), 5);
        IndexSession session(&index);
        const auto known = session.picturesIn(lib, false, {});
        QCOMPARE(known.size(), 5);
        QVERIFY(!known.contains(lib + QStringLiteral("/p02.png")));
    }

    void fileGoneBeforeTheRender_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("tile size prepared by the analysis") << true;
        QTest::newRow("tile size new to the index") << false;
    }

    // A picture deleted between the analysis and the render: what the index holds of it still
    // serves (the mosaic of a library in memory, which holds its pixels); without that, it is
    // left out and the render goes on.
    void fileGoneBeforeTheRender()
    {
        QFETCH(bool, prepared);
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        LibraryIndex index(work.filePath(QStringLiteral("index.sqlite")));
        MosaicState memory;
        MosaicState indexed;
        for (MosaicState *s : {&memory, &indexed}) {
            s->pathRef = reference;
            s->refWidth = 120;
            s->refHeight = 90;
            s->blockSize = 10;
            s->imgBaseSize = 12;
            s->ratio = 1.0f;
            s->distanceMin = 1;
            s->exportWeb = true;
        }
        indexed.index = &index;
        if (prepared)
            indexed.indexTileSizes = renderTileSizes(indexed);
        analyseBaseDir(memory, QDir(lib), {});
        analyseBaseDir(indexed, QDir(lib), {});
        const QString gone = lib + QStringLiteral("/p03.png");
        QVERIFY(QFile::remove(gone));
        int ms = 0;
        const RenderReport expected = calculMoz(memory, &ms, {});
        const RenderReport got = calculMoz(indexed, &ms, {});
        QVERIFY2(got.ok, qPrintable(got.error.debugText()));
        if (prepared) {
            QCOMPARE(indexed.imgFinal, memory.imgFinal);
            QCOMPARE(got.page, expected.page);
        } else {
            QVERIFY(!got.page.contains(QFile::encodeName(gone)));
            QCOMPARE(indexed.listImgBase.at(0).images.size(), memory.listImgBase.at(0).images.size() - 1);
        }
    }

    // Stored tile pictures that are damaged (bytes changed, cut, emptied) are not used: each is
    // made again from its file, so the mosaic is still the one of a library in memory.
    void damagedTilePictures()
    {
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        const QString file = work.filePath(QStringLiteral("index.sqlite"));
        auto setUp = [this](MosaicState &s) {
            s.pathRef = reference;
            s.refWidth = 120;
            s.refHeight = 90;
            s.blockSize = 10;
            s.imgBaseSize = 12;
            s.ratio = 1.0f;
            s.distanceMin = 1;
            s.flip = 2;
        };
        MosaicState memory;
        MosaicState indexed;
        setUp(memory);
        setUp(indexed);
        {
            LibraryIndex index(file);
            indexed.index = &index;
            indexed.indexTileSizes = renderTileSizes(indexed);
            analyseBaseDir(indexed, QDir(lib), {});
            indexed.index = nullptr;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM scaled")) && q.next());
            QVERIFY(q.value(0).toInt() >= 6);
            // One row each way: a byte changed in the middle, cut in half, emptied.
            QVERIFY(q.exec(QStringLiteral(
                "UPDATE scaled SET data = substr(data, 1, length(data) / 2) || X'5A' || substr(data, length(data) / 2 + 2)"
                " WHERE picture IN (SELECT picture FROM scaled ORDER BY picture LIMIT 2)")));
            QVERIFY(q.exec(QStringLiteral("UPDATE scaled SET data = substr(data, 1, length(data) / 2)"
                                          " WHERE picture IN (SELECT picture FROM scaled ORDER BY picture LIMIT 2 OFFSET 2)")));
            QVERIFY(q.exec(QStringLiteral("UPDATE scaled SET data = X''"
                                          " WHERE picture IN (SELECT picture FROM scaled ORDER BY picture LIMIT 2 OFFSET 4)")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("damage"));

        LibraryIndex index(file);
        QVERIFY(index.available());
        MosaicState warm;
        setUp(warm);
        warm.index = &index;
        analyseBaseDir(memory, QDir(lib), {});
        analyseBaseDir(warm, QDir(lib), {});
        int ms = 0;
        const RenderReport expected = calculMoz(memory, &ms, {});
        const RenderReport got = calculMoz(warm, &ms, {});
        QVERIFY2(expected.ok && got.ok, qPrintable(got.error.debugText()));
        QCOMPARE(warm.imgFinal, memory.imgFinal);
    }

    // A cancelled analysis adds nothing and says so; what it indexed stays for the next one.
    void cancelledAnalysis()
    {
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 30);
        LibraryIndex index(work.filePath(QStringLiteral("index.sqlite")));
        CancelToken token;
        MosaicState s;
        s.index = &index;
        s.cancel = &token;
        // One thread: the progress callback runs between pictures, so the cancel comes in time.
        s.threads = 1;
        QList<int> seen;
        const bool done = analyseBaseDir(s, QDir(lib), [&](int percent) {
            seen.append(percent);
            if (percent >= 30)
                token.cancel();
        });
        QVERIFY(!done);
        QVERIFY(s.baseDirs.isEmpty());
        const int kept = indexedCount(index, lib);
        QVERIFY2(kept > 0 && kept < 31, qPrintable(QString::number(kept)));
        token.reset();
        QVERIFY(analyseBaseDir(s, QDir(lib), {}));
        QCOMPARE(s.baseDirs.size(), 1);
        QCOMPARE(s.baseDirs.at(0).images.size(), 31);
        QCOMPARE(indexedCount(index, lib), 31);
    }

    // Subfolders: the folder's own pictures first, then each subfolder by name ignoring case,
    // depth first; hidden folders skipped; a link back up the tree is not followed twice.
    void subfolders()
    {
        QTemporaryDir work;
        const QString root = work.filePath(QStringLiteral("photos"));
        for (const char *sub : {"2024/summer", "2024/Autumn", "2023", ".thumbnails", "empty"})
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)));
        const QStringList files = {"b.jpg", "A.png", "2024/z.png", "2024/summer/s.png", "2024/Autumn/a.png",
                                   "2023/x.gif", ".thumbnails/t.png"};
        for (const QString &f : files)
            QVERIFY(pattern(8, 8, 1).save(root + QLatin1Char('/') + f, f.endsWith(QLatin1String("gif")) ? "png" : nullptr));
        QVERIFY(QFile::link(root, root + QStringLiteral("/2024/back-to-top")));
        QVERIFY(QFile::link(root + QStringLiteral("/2023"), root + QStringLiteral("/also-2023")));

        QStringList got;
        for (const QFileInfo &info : libraryFiles(QDir(root), true))
            got.append(info.filePath().mid(root.size() + 1));
        const QStringList expected = {"A.png", "b.jpg", "2023/x.gif", "2024/z.png", "2024/Autumn/a.png",
                                      "2024/summer/s.png"};
        QCOMPARE(got, expected);
        QStringList flat;
        for (const QFileInfo &info : libraryFiles(QDir(root), false))
            flat.append(info.fileName());
        QCOMPARE(flat, listPictures(QDir(root)));
    }

    void hostileTilePictures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("indexed with a short colour table") << "indexed";
        QTest::newRow("one bit without colours") << "mono";
        QTest::newRow("5000 x 50") << "long";
        QTest::newRow("16 bits a channel") << "deep";
        QTest::newRow("floating point, NaN") << "nan";
        QTest::newRow("moved from another row") << "moved";
        QTest::newRow("one byte changed") << "flipped";
    }

    // Stored tile pictures that the index did not write for their row, however well formed, are
    // not drawn: each is made from its file, the mosaic is the one of a library in memory, and the
    // pictures drawn are written again, so that the next run finds them sound.
    void hostileTilePictures()
    {
        QFETCH(QString, kind);
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        const QString file = work.filePath(QStringLiteral("index.sqlite"));
        {
            LibraryIndex index(file);
            MosaicState s;
            smallRender(s, reference);
            s.index = &index;
            s.indexTileSizes = renderTileSizes(s);
            QVERIFY(analyseBaseDir(s, QDir(lib), {}));
        }
        QString statement;
        QByteArray blob;
        if (kind == QLatin1String("indexed"))
            blob = unsignedScaled(QImage::Format_Indexed8, 12, 12, {qRgb(250, 0, 0)}, QByteArray(144, char(200)));
        else if (kind == QLatin1String("mono"))
            blob = unsignedScaled(QImage::Format_Mono, 12, 12, {}, QByteArray(24, char(0xff)));
        else if (kind == QLatin1String("long"))
            blob = unsignedScaled(QImage::Format_RGB32, 5000, 50, {}, QByteArray(5000 * 50 * 4, char(0x7f)));
        else if (kind == QLatin1String("deep"))
            blob = unsignedScaled(QImage::Format_RGBA64, 12, 12, {}, QByteArray(12 * 12 * 8, char(0xee)));
        else if (kind == QLatin1String("nan"))
            blob = unsignedScaled(QImage::Format_RGBA32FPx4, 12, 12, {}, QByteArray(12 * 12 * 16, char(0xff)));
        else if (kind == QLatin1String("moved"))
            statement = QStringLiteral("UPDATE scaled SET data = (SELECT data FROM scaled ORDER BY picture LIMIT 1)"
                                       " WHERE picture <> (SELECT min(picture) FROM scaled)");
        else
            statement = QStringLiteral("UPDATE scaled SET data = substr(data, 1, 40) || X'00' || substr(data, 42)");
        if (!blob.isEmpty())
            statement = QStringLiteral("UPDATE scaled SET data = X'%1'").arg(QString::fromLatin1(blob.toHex()));
        QString why;
        QVERIFY2(sql(file, {statement}, &why), qPrintable(why));

        MosaicState memory;
        MosaicState warm;
        smallRender(memory, reference);
        smallRender(warm, reference);
        LibraryIndex index(file);
        QStringList warnings;
        index.setWarningHandler([&](const QString &text) { warnings.append(text); });
        warm.index = &index;
        warm.indexTileSizes = renderTileSizes(warm);
        QVERIFY(analyseBaseDir(memory, QDir(lib), {}));
        QVERIFY(analyseBaseDir(warm, QDir(lib), {}));
        int ms = 0;
        const RenderReport expected = calculMoz(memory, &ms, {});
        const RenderReport got = calculMoz(warm, &ms, {});
        QVERIFY2(expected.ok && got.ok, qPrintable(got.error.debugText()));
        QCOMPARE(warm.imgFinal, memory.imgFinal);
        QVERIFY(got.leftOut.isEmpty());
        QCOMPARE(warnings, QStringList());

        int drawn = 0;
        IndexSession session(&index);
        for (const ImgBase &picture : warm.baseDirs.at(0).images) {
            if (!got.page.contains(QFile::encodeName(picture.path)))
                continue;
            ++drawn;
            const ScaledKey key{picture.path, picture.identity, QSize(12, 12)};
            QVERIFY2(!decodeScaledPicture(session.scaledData(picture.path, picture.identity, key.tile), key).isNull(),
                     qPrintable(picture.path));
        }
        QVERIFY(drawn > 0);
    }

    void systemFailuresAreNotRemembered_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no file descriptor left") << "descriptors";
        QTest::newRow("no permission to read") << "permission";
    }

    // A picture the system kept from being read is left out of that analysis only: the next one
    // decodes it, and its mosaic is the one of a library in memory. Only a file that opened and
    // did not decode is remembered as such.
    void systemFailuresAreNotRemembered()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("permission") && ::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 5);
        LibraryIndex index(work.filePath(QStringLiteral("index.sqlite")));
        const QStringList names = QDir(lib).entryList({QStringLiteral("p*.png")}, QDir::Files);
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        {
            MosaicState s;
            s.index = &index;
            s.threads = 1; // the limit below is set between pictures, on this thread
            bool limited = false;
            if (kind == QLatin1String("permission")) {
                for (const QString &name : names)
                    QVERIFY(QFile::setPermissions(lib + QLatin1Char('/') + name, {}));
            }
            QVERIFY(analyseBaseDir(s, QDir(lib), [&](int) {
                if (kind != QLatin1String("descriptors"))
                    return;
                // A process may open descriptors below its limit: the limit is set to the lowest
                // one free now, before each picture.
                const int lowest = ::dup(0);
                if (lowest < 0)
                    return;
                ::close(lowest);
                rlimit tight = saved;
                tight.rlim_cur = rlim_t(lowest);
                limited = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
            }));
            QVERIFY(kind != QLatin1String("descriptors") || limited);
            ::setrlimit(RLIMIT_NOFILE, &saved);
            for (const QString &name : names)
                QFile::setPermissions(lib + QLatin1Char('/') + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const BaseDir &entry = s.baseDirs.at(0);
            QVERIFY2(entry.unreadable.size() >= names.size(), qPrintable(entry.unreadable.join(QLatin1Char(' '))));
            for (const ImgBase &picture : entry.images)
                QVERIFY(picture.status != PictureStatus::Decoded && picture.img.isNull());
        }
        MosaicState again;
        smallRender(again, reference);
        again.index = &index;
        QVERIFY(analyseBaseDir(again, QDir(lib), {}));
        QVERIFY(again.baseDirs.at(0).unreadable.isEmpty());
        for (const ImgBase &picture : again.baseDirs.at(0).images)
            QCOMPARE(picture.status, picture.path.endsWith(QLatin1String("broken.jpg")) ? PictureStatus::Failed : PictureStatus::Decoded);
        MosaicState memory;
        smallRender(memory, reference);
        QVERIFY(analyseBaseDir(memory, QDir(lib), {}));
        int ms = 0;
        QVERIFY(calculMoz(again, &ms, {}).ok);
        QVERIFY(calculMoz(memory, &ms, {}).ok);
        QCOMPARE(again.imgFinal, memory.imgFinal);
    }

    void pictureThatCannotBeDrawn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<bool>("bands");
        // Tiles of 264 and 528 pixels: the index keeps no picture of either size.
        QTest::newRow("deleted") << "deleted" << false << false;
        QTest::newRow("replaced by another picture") << "replaced" << false << false;
        QTest::newRow("cut short") << "cut" << false << false;
        QTest::newRow("deleted, variable mode") << "deleted" << true << false;
        QTest::newRow("deleted, drawn in bands") << "deleted" << false << true;
        QTest::newRow("replaced, variable mode, drawn in bands") << "replaced" << true << true;
    }

    // With tiles too large for the index to keep their pictures, a file deleted, replaced or cut
    // after the analysis is left out of the render from its start, named once: the mosaic and the
    // page are those of a library in which that picture never decoded, never a black tile.
    void pictureThatCannotBeDrawn()
    {
        QFETCH(QString, kind);
        QFETCH(bool, variable);
        QFETCH(bool, bands);
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        LibraryIndex index(work.filePath(QStringLiteral("index.sqlite")));
        MosaicState memory;
        MosaicState indexed;
        for (MosaicState *s : {&memory, &indexed}) {
            smallRender(*s, reference, variable ? 528 : 264);
            s->blockSize = 30;
            s->tileVariable = variable;
            s->nbPasse = 2;
        }
        QVERIFY(!storesScaled(QSize(264, 264)));
        indexed.index = &index;
        indexed.indexTileSizes = renderTileSizes(indexed);
        QVERIFY(analyseBaseDir(memory, QDir(lib), {}));
        QVERIFY(analyseBaseDir(indexed, QDir(lib), {}));
        int ms = 0;
        RenderReport first = calculMoz(indexed, &ms, {});
        QVERIFY(first.ok);
        QString victim;
        for (const ImgBase &picture : indexed.baseDirs.at(0).images)
            if (victim.isEmpty() && first.page.contains(QFile::encodeName(picture.path) + '"'))
                victim = picture.path;
        QVERIFY(!victim.isEmpty());
        if (kind == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(victim));
        } else if (kind == QLatin1String("replaced")) {
            QVERIFY(QFile::remove(victim));
            QVERIFY(pattern(150, 110, 42).save(victim, "png"));
        } else {
            QFile f(victim);
            QVERIFY(f.resize(f.size() / 2));
        }
        for (ImgBase &picture : memory.baseDirs[0].images)
            if (picture.path == victim)
                picture.img = QImage();
        const RenderReport expected = calculMoz(memory, &ms, {});
        const RenderReport got = bands ? placeMosaic(indexed, &ms, {}) : calculMoz(indexed, &ms, {});
        QVERIFY2(expected.ok && got.ok, qPrintable(got.error.debugText()));
        QCOMPARE(got.leftOut, QStringList{victim});
        if (bands)
            QCOMPARE(drawRegion(*got.placements, memory.imgFinal.rect()), memory.imgFinal);
        else
            QCOMPARE(indexed.imgFinal, memory.imgFinal);
        QCOMPARE(got.page, expected.page);
    }

    void leftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to another database") << "link";
        QTest::newRow("a link to a character device") << "device link";
        QTest::newRow("a character device") << "device";
        QTest::newRow("written by a later version") << "newer";
        QTest::newRow("a file of another user") << "foreign owner";
        QTest::newRow("its log is a link") << "log link";
    }

    // What is not an index of this version that this user may replace is left as it is, byte for
    // byte, with nothing made beside it; one warning, and the render is the one without an index.
    void leftAlone()
    {
        QFETCH(QString, kind);
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("index.sqlite"));
        QString target = file;
        const bool root = ::geteuid() == 0;
        if ((kind.startsWith(QLatin1String("device")) || kind == QLatin1String("foreign owner")) && !root)
            QSKIP("making a device node or giving a file away needs the superuser");
        QString why;
        if (kind == QLatin1String("link") || kind == QLatin1String("log link")) {
            target = work.filePath(QStringLiteral("photos.sqlite"));
            QVERIFY2(sql(target, {QStringLiteral("CREATE TABLE photos (name TEXT, rating INTEGER)"),
                                  QStringLiteral("INSERT INTO photos VALUES ('holiday.jpg', 5)")},
                         &why),
                     qPrintable(why));
            QVERIFY(QFile::link(target, kind == QLatin1String("link") ? file : file + QStringLiteral("-journal")));
            if (kind == QLatin1String("log link"))
                target = file + QStringLiteral("-journal");
        } else if (kind.startsWith(QLatin1String("device"))) {
            const QString node = kind == QLatin1String("device") ? file : work.filePath(QStringLiteral("zero"));
            QVERIFY(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0);
            if (node != file)
                QVERIFY(QFile::link(node, file));
            target = node;
        } else {
            {
                LibraryIndex made(file);
                MosaicState s;
                s.index = &made;
                QVERIFY(analyseBaseDir(s, QDir(folder), {}));
            }
            if (kind == QLatin1String("newer"))
                QVERIFY(sql(file, {QStringLiteral("UPDATE meta SET value = '99' WHERE key = 'version'")}));
            else
                QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
        }
        const bool device = kind.startsWith(QLatin1String("device"));
        const QByteArray before = device ? QByteArray() : fileBytes(target);
        QStringList beside = QDir(work.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        beside.removeAll(QStringLiteral("index.sqlite.lock")); // the lock of the file's check is the index's own

        QStringList warnings;
        QImage got;
        {
            LibraryIndex index(file);
            index.setWarningHandler([&](const QString &text) { warnings.append(text); });
            got = renderWith(&index, folder, reference, &why);
            QVERIFY(!index.available());
        }
        QVERIFY2(!got.isNull(), qPrintable(why));
        QCOMPARE(got, renderWith(nullptr, folder, reference, &why));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.at(0).contains(file), qPrintable(warnings.at(0)));
        if (!device)
            QVERIFY(fileBytes(target) == before);
        QStringList after = QDir(work.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        after.removeAll(QStringLiteral("index.sqlite.lock"));
        QCOMPARE(after, beside);
        if (kind != QLatin1String("newer") && kind != QLatin1String("foreign owner"))
            QVERIFY(QFileInfo(kind == QLatin1String("log link") ? file + QStringLiteral("-journal") : file).isSymLink() || device);
    }

    // The folder the index makes is 0700 and its files 0600, whatever the umask; an index of this
    // program found readable by others is made private when it is opened.
    void privateFiles()
    {
        QTemporaryDir work;
        const mode_t mask = ::umask(022);
        const QString file = work.filePath(QStringLiteral("cache/tesra/index.sqlite"));
        {
            LibraryIndex index(file);
            IndexSession session(&index);
            QVERIFY(session.active());
            session.storePicture(QStringLiteral("/photos/a.png"), {10, 20}, PictureStatus::Failed, {});
            session.commit();
            QCOMPARE(modeOf(work.filePath(QStringLiteral("cache"))), 0700);
            QCOMPARE(modeOf(work.filePath(QStringLiteral("cache/tesra"))), 0700);
            for (const char *suffix : {"", "-wal", "-shm"})
                QCOMPARE(modeOf(file + QLatin1String(suffix)), 0600);
        }
        // The program's own folder in the cache, and its index, opened by others' leave.
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("home-cache"))));
        const QString own = LibraryIndex::defaultFile();
        {
            LibraryIndex index(own);
            QVERIFY(IndexSession(&index).active());
        }
        QVERIFY(::chmod(QFile::encodeName(own).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(own).path()).constData(), 0755) == 0);
        {
            LibraryIndex index(own);
            QVERIFY(IndexSession(&index).active());
            QCOMPARE(modeOf(own), 0600);
            QCOMPARE(modeOf(QFileInfo(own).path()), 0700);
        }
        qputenv("XDG_CACHE_HOME", savedCache);
        ::umask(mask);
    }

    void damageFoundLater_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a page of the tile pictures' key zeroed") << "zeroed";
        QTest::newRow("the tile pictures' table dropped") << "dropped";
        QTest::newRow("the signatures' table dropped") << "signatures";
    }

    // Damage the start check does not look for: the render in which it shows is the one without
    // an index, and the index is whole again from the next run on, without another warning.
    void damageFoundLater()
    {
        QFETCH(QString, kind);
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        const QString file = work.filePath(QStringLiteral("index.sqlite"));
        auto run = [&](QStringList *warnings) {
            LibraryIndex index(file);
            index.setWarningHandler([warnings](const QString &text) { warnings->append(text); });
            MosaicState s;
            smallRender(s, reference);
            s.index = &index;
            s.indexTileSizes = renderTileSizes(s);
            int ms = 0;
            if (!analyseBaseDir(s, QDir(lib), {}) || !calculMoz(s, &ms, {}).ok)
                return QImage();
            return s.imgFinal;
        };
        QStringList warnings;
        const QImage expected = renderWith(nullptr, lib, reference, nullptr);
        QCOMPARE(run(&warnings), expected);
        QString why;
        if (kind == QLatin1String("zeroed")) {
            int page = 0;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("page"));
                db.setDatabaseName(file);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
                QVERIFY(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_scaled_1'")) && q.next());
                page = q.value(0).toInt();
                q.finish();
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("page"));
            QVERIFY(page > 1);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(qint64(page - 1) * 4096));
            QCOMPARE(f.write(QByteArray(4096, '\0')), qint64(4096));
        } else {
            QVERIFY2(sql(file, {kind == QLatin1String("dropped") ? QStringLiteral("DROP TABLE scaled") : QStringLiteral("DROP TABLE signatures")}, &why),
                     qPrintable(why));
        }
        warnings.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        QCOMPARE(run(&warnings), expected);
        QVERIFY2(warnings.size() <= 1, qPrintable(warnings.join(QLatin1Char('\n'))));
        warnings.clear();
        QCOMPARE(run(&warnings), expected);
        QCOMPARE(run(&warnings), expected);
        QCOMPARE(warnings, QStringList());
        QVERIFY2(sql(file, {QStringLiteral("SELECT count(*) FROM scaled"), QStringLiteral("SELECT count(*) FROM signatures")}, &why),
                 qPrintable(why));
        LibraryIndex index(file);
        QCOMPARE(indexedCount(index, lib), 9);
        IndexSession session(&index);
        const auto known = session.picturesIn(lib, false, {QSize(12, 12)});
        int stored = 0;
        for (const auto &k : known)
            stored += k.tiles & 1;
        QCOMPARE(stored, 8);
    }

    // Garbage in the live shared-memory file: the index is dropped for the run at the first error
    // (one warning at most) and the render goes on from the files.
    void damagedSharedMemory()
    {
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        const QString file = work.filePath(QStringLiteral("index.sqlite"));
        const QImage expected = renderWith(nullptr, lib, reference, nullptr);
        LibraryIndex index(file);
        QStringList warnings;
        index.setWarningHandler([&](const QString &text) { warnings.append(text); });
        MosaicState s;
        smallRender(s, reference);
        s.index = &index;
        s.indexTileSizes = renderTileSizes(s);
        IndexSession holder(&index); // keeps the log and the shared memory in use
        QVERIFY(holder.active());
        QVERIFY(analyseBaseDir(s, QDir(lib), {}));
        {
            QFile shm(file + QStringLiteral("-shm"));
            QVERIFY(shm.open(QIODevice::ReadWrite));
            QByteArray garbage(int(shm.size()), '\0');
            for (int i = 0; i < garbage.size(); ++i)
                garbage[i] = char((i * 7919 + 13) & 0xff);
            QVERIFY(shm.write(garbage) == garbage.size());
        }
        int ms = 0;
        const RenderReport report = calculMoz(s, &ms, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        QCOMPARE(s.imgFinal, expected);
        QVERIFY2(warnings.size() <= 1, qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // A disk that fills up under an index: SQLite cannot make its shared-memory file, and the
    // index is kept as it is (one warning, the render from the files); once there is room again it
    // serves with everything it held.
    void fullDiskKeepsTheIndex()
    {
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        const QString mounted = work.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mounted));
        if (::geteuid() != 0
            || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                           QStringLiteral("size=4m"), QStringLiteral("tmpfs"), mounted})
                   != 0)
            QSKIP("needs the superuser's right to mount a small tmpfs");
        const QString file = mounted + QStringLiteral("/index.sqlite");
        const QImage expected = renderWith(nullptr, lib, reference, nullptr);
        QString why;
        {
            LibraryIndex index(file);
            QCOMPARE(renderWith(&index, lib, reference, &why), expected);
        }
        QVERIFY(!QFile::exists(file + QStringLiteral("-shm")));
        const QByteArray before = fileBytes(file);
        {
            // Every block of the disk taken.
            QFile filler(mounted + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            const QByteArray small(512, 'f');
            while (filler.write(small) == small.size() && filler.flush()) {
            }
        }
        QStringList warnings;
        QImage got;
        {
            LibraryIndex index(file);
            index.setWarningHandler([&](const QString &text) { warnings.append(text); });
            got = renderWith(&index, lib, reference, &why);
        }
        QFile::remove(mounted + QStringLiteral("/filler"));
        const QByteArray after = fileBytes(file);
        bool kept = false;
        {
            LibraryIndex index(file);
            kept = indexedCount(index, lib) == 9;
        }
        QProcess::execute(QStringLiteral("umount"), {mounted});
        QCOMPARE(got, expected);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(!warnings.at(0).contains(QLatin1String("rebuilt")), qPrintable(warnings.at(0)));
        QVERIFY(after == before);
        QVERIFY(kept);
    }

    // Above its size limit the index lets go of the tile pictures of the tile sizes used least
    // recently first, keeps their signatures, and says what each size holds; renders are unchanged.
    void sizeLimit()
    {
        QTemporaryDir work;
        const QString lib = makeFolder(work.filePath(QStringLiteral("lib")), 8);
        const QString file = work.filePath(QStringLiteral("index.sqlite"));
        const QList<int> sizes = {64, 72, 80};
        qint64 oneSize = 0;
        {
            LibraryIndex probe(work.filePath(QStringLiteral("probe.sqlite")));
            MosaicState s;
            s.index = &probe;
            s.ratio = 1.0f;
            s.indexTileSizes = {QSize(80, 80)};
            QVERIFY(analyseBaseDir(s, QDir(lib), {}));
            QCOMPARE(probe.tileSizes().size(), 1);
            oneSize = probe.tileSizes().at(0).bytes;
        }
        QVERIFY(oneSize > 50000);
        LibraryIndex index(file);
        index.setSizeLimit(oneSize * 5 / 2);
        for (int t : sizes) {
            MosaicState s;
            s.index = &index;
            s.ratio = 1.0f;
            s.indexTileSizes = {QSize(t, t)};
            QVERIFY(analyseBaseDir(s, QDir(lib), {}));
            if (t == 72) {
                // A render at the first size: it is now used more recently than the second.
                smallRender(s, reference, 64);
                s.blockSize = 30;
                int ms = 0;
                QVERIFY(calculMoz(s, &ms, {}).ok);
            }
        }
        const QList<LibraryIndex::TileSizeUse> held = index.tileSizes();
        QVERIFY(held.size() >= 2);
        QCOMPARE(held.at(0).tile, QSize(80, 80));
        QCOMPARE(held.at(0).pictures, 8);
        QCOMPARE(held.at(1).tile, QSize(64, 64));
        for (const auto &use : held)
            QVERIFY(use.tile != QSize(72, 72) || use.pictures < 8);
        QVERIFY2(index.sizeOnDisk() <= index.sizeLimit(), qPrintable(QString::number(index.sizeOnDisk())));
        {
            IndexSession session(&index);
            QCOMPARE(session.signaturesIn(lib, QSize(72, 72)).size(), 8);
        }
        MosaicState memory;
        MosaicState indexed;
        smallRender(memory, reference, 72);
        smallRender(indexed, reference, 72);
        memory.blockSize = indexed.blockSize = 30;
        indexed.index = &index;
        QVERIFY(analyseBaseDir(memory, QDir(lib), {}));
        QVERIFY(analyseBaseDir(indexed, QDir(lib), {}));
        int ms = 0;
        QVERIFY(calculMoz(memory, &ms, {}).ok);
        QVERIFY(calculMoz(indexed, &ms, {}).ok);
        QCOMPARE(indexed.imgFinal, memory.imgFinal);
    }

    // The decoding budget: never more held at once than it allows; a request above the whole
    // budget waits for the others and runs alone.
    void decodeBudget()
    {
        DecodeBudget budget(100);
        std::atomic<qint64> held{0};
        std::atomic<qint64> most{0};
        std::atomic<int> running{0};
        std::atomic<bool> bigRanAlone{true};
        std::vector<std::thread> threads;
        for (int i = 0; i < 12; ++i) {
            threads.emplace_back([&, i] {
                const qint64 want = i == 5 ? 1000 : 30;
                const BudgetShare share(&budget, want);
                const int others = running++;
                const qint64 now = held += std::min<qint64>(want, 100);
                qint64 seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                if (want > 100 && others != 0)
                    bigRanAlone = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                held -= std::min<qint64>(want, 100);
                --running;
            });
        }
        for (std::thread &t : threads)
            t.join();
        QVERIFY(most.load() <= 100);
        QVERIFY(bigRanAlone.load());
    }
};

QTEST_GUILESS_MAIN(TestLibraryIndex)
#include "tst_libraryindex.moc"
