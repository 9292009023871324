/*
 * Qt Test cases for filling the tile library from folders: which files are listed and in what
 * order, how pictures are rescaled, and how progress and the tile count are reported. Tests that
 * touch the disk make their own temporary folder, fill it where needed and hand it to listPictures
 * or analyseBaseDir. A MosaicState collects the results: each analyseBaseDir call appends one
 * entry to baseDirs and adds that folder's files to nbTiles, so the order of calls shows in the
 * state.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "enginetestutil.h"
#include "tilelibrary.h"

using namespace testutil;

namespace {

// The smallest GIF: one pixel, since the toolkit can read GIF but not write it.
const QByteArray kOnePixelGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                              ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                              35);

// qFatal ends the whole program, while a failing QVERIFY in a helper would only leave the helper
// and let the test go on without its file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

} // namespace

class TestTileLibrary : public QObject
{
    Q_OBJECT

private slots:
    void listingFiltersAndSorts()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        const QImage tiny = solid(4, 4, Qt::red);
        // Upper-case suffixes must pass the filters as well.
        save(tiny, dir.filePath(QStringLiteral("b.JPG")));
        save(tiny, dir.filePath(QStringLiteral("a.png")));
        save(tiny, dir.filePath(QStringLiteral("C.jpeg")));
        save(tiny, dir.filePath(QStringLiteral("e.bmp")));        // not one of the four filters
        save(tiny, dir.filePath(QStringLiteral(".hidden.png")));  // hidden
        // The array has an explicit length because it contains zero bytes, where a plain C string
        // would end.
        writeFile(dir.filePath(QStringLiteral("d.gif")), kOnePixelGif);
        writeFile(dir.filePath(QStringLiteral("broken.png")), "not a picture");
        writeFile(dir.filePath(QStringLiteral("notes.txt")), "text");
        QVERIFY(dir.mkdir(QStringLiteral("folder.jpg")));          // a folder is no picture
        QVERIFY(dir.mkdir(QStringLiteral("sub")));
        save(tiny, dir.filePath(QStringLiteral("sub/inner.png"))); // subfolders are not read

        // The order ignores case: C.jpeg comes after broken.png, whereas a comparison by character
        // code would put it first, as C is 67 and a is 97.
        const QStringList expected = {QStringLiteral("a.png"), QStringLiteral("b.JPG"), QStringLiteral("broken.png"),
                                      QStringLiteral("C.jpeg"), QStringLiteral("d.gif")};
        QCOMPARE(listPictures(dir), expected);

        MosaicState state;
        analyseBaseDir(state, dir, {});
        QCOMPARE(state.baseDirs.size(), 1);
        const BaseDir &entry = state.baseDirs.first();
        QCOMPARE(entry.images.size(), 5);
        QCOMPARE(state.nbTiles, 5); // the undecodable file counts too
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(entry.images.at(i).path, dir.absolutePath() + QLatin1Char('/') + expected.at(i));
        QVERIFY(entry.images.at(2).img.isNull()); // broken.png stays listed, without a picture
        QCOMPARE(entry.images.at(4).img.size(), QSize(1, 1));
        // The means are still zero after loading, although a red picture would give a red mean:
        // signatures are not computed at this stage.
        for (const ImgBase &img : entry.images)
            for (int k = 0; k < 3; ++k)
                for (int n = 0; n < 16; ++n)
                    QCOMPARE(img.mean[k][n], 0);
    }

    void shrinking_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        // A side above 280 triggers scaling that brings the shorter side to 250 and keeps the
        // proportions: 300 * 250 / 200 = 375.
        QTest::newRow("landscape") << QSize(300, 200) << QSize(375, 250);
        QTest::newRow("280 square stays") << QSize(280, 280) << QSize(280, 280);
        QTest::newRow("small stays") << QSize(100, 30) << QSize(100, 30);
        QTest::newRow("very wide grows along its short side") << QSize(1000, 100) << QSize(2500, 250);
        // 281 exceeds the limit by one, so 200 becomes 250 and 281 * 1.25 = 351.25 gives 351.
        QTest::newRow("just above in height") << QSize(200, 281) << QSize(250, 351);
    }

    void shrinking()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QCOMPARE(shrinkForLibrary(solid(size.width(), size.height(), Qt::green)).size(), expected);
    }

    void progressAndCount()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        for (int i = 0; i < 10; ++i)
            save(solid(8, 8, QColor(i * 20, 0, 0)), dir.filePath(QStringLiteral("p%1.png").arg(i)));

        MosaicState state;
        // A starting count other than zero shows that the call adds to nbTiles instead of
        // overwriting it: 7 + 10 = 17.
        state.nbTiles = 7;
        QList<int> values;
        analyseBaseDir(state, dir, [&values](int v) { values.append(v); });
        // Picture i of 10 reports i * 100 / 10, so the last value is 90 and a caller must not wait
        // for 100.
        QCOMPARE(values, (QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
        QCOMPARE(state.nbTiles, 17);

        // A second directory is appended after the first; nbTiles keeps growing.
        analyseBaseDir(state, dir, {});
        QCOMPARE(state.baseDirs.size(), 2);
        QCOMPARE(state.nbTiles, 27);
    }

    void missingOrEmptyFolderGivesAnEmptyEntry()
    {
        QTemporaryDir tmp;
        MosaicState state;
        QList<int> values;
        // filePath only builds a name; the folder is never created. It still gets an entry, so
        // positions in baseDirs match the order of the calls.
        analyseBaseDir(state, QDir(tmp.filePath(QStringLiteral("absent"))), [&values](int v) { values.append(v); });
        analyseBaseDir(state, QDir(tmp.path()), {});
        QCOMPARE(state.baseDirs.size(), 2);
        QVERIFY(state.baseDirs.at(0).images.isEmpty());
        QVERIFY(state.baseDirs.at(1).images.isEmpty());
        // Without pictures there is no progress report, not even a 0.
        QVERIFY(values.isEmpty());
        QCOMPARE(state.nbTiles, 0);
    }
};

QTEST_GUILESS_MAIN(TestTileLibrary)
#include "tst_tilelibrary.moc"
