// The library index on disk: what it keeps, what it does with files that are not what it wrote,
// with a cache folder it cannot use, and with an analysis that is cancelled.
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "cancel.h"
#include "decodebudget.h"
#include "driver.h"
#include "libraryindex.h"
#include "tilelibrary.h"
#include "variants.h"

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
    if (!report.ok)
        *why = report.error.debugText();
    return state.imgFinal;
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
