// With the library index, the library keeps no pixels: signatures and tile pictures come from the
// index or from the files again. Every mosaic and page must still be the one the in-memory library
// gives, cold, warm and after a file changed, at any thread count.
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include "driver.h"
#include "libraryindex.h"
#include "perftestutil.h"
#include "tilelibrary.h"
#include "variants.h"

#include <random>

using namespace perftest;

namespace {

bool setModified(const QString &path, const QDateTime &time)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

struct Params {
    bool variable;
    int flip;
    int level;
    int threads;
    bool prepared; // the analysis knows the render's tile sizes (the command line's way)
};

void setParams(MosaicState &s, const Params &p, const QString &reference, const QString &out)
{
    const float factors[4][3] = {{0, 0, 0}, {0, 0, 0.75f}, {0.3f, 0.3f, 0.85f}, {1, 1, 1}};
    s.pathRef = reference;
    s.refWidth = 240;
    s.refHeight = 180;
    s.tileVariable = p.variable;
    s.nbPasse = 3;
    s.flip = p.flip;
    s.distanceMin = 1;
    s.color = p.level > 0;
    s.colorLevel = p.level;
    s.hueFactor = factors[p.level][0];
    s.saturationFactor = factors[p.level][1];
    s.valueFactor = factors[p.level][2];
    s.ratio = p.variable ? 1.0f : 4.0f / 3.0f;
    s.blockSize = p.variable ? 40 : 12;
    s.imgBaseSize = p.variable ? 32 : 14;
    s.borderSize = p.variable ? 0 : 1;
    s.exportWeb = true;
    s.pathSave = out;
    s.threads = p.threads;
}

struct Result {
    QImage mosaic;
    QByteArray page;
    QString error;
};

// One render from scratch: a fresh state, the library analysed (with index when given), the render.
Result render(const Params &p, const QStringList &folders, const QString &reference, LibraryIndex *index,
              const QString &out)
{
    MosaicState state;
    setParams(state, p, reference, out);
    state.index = index;
    if (index && p.prepared)
        state.indexTileSizes = renderTileSizes(state);
    for (const QString &folder : folders)
        analyseBaseDir(state, QDir(folder), {});
    if (index) {
        // The point of the index: the library holds no pixels.
        for (const BaseDir &dir : std::as_const(state.baseDirs))
            for (const ImgBase &picture : dir.images)
                if (!picture.img.isNull())
                    return {QImage(), QByteArray(), QStringLiteral("%1 kept its pixels").arg(picture.path)};
    }
    int ms = 0;
    const RenderReport report = calculMoz(state, &ms, {});
    Result r;
    if (!report.ok) {
        r.error = report.error.debugText();
        return r;
    }
    r.mosaic = state.imgFinal;
    r.page = report.page;
    if (r.page.isEmpty())
        r.error = QStringLiteral("no page");
    return r;
}

} // namespace

class TestIndexedRender : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList folders;
    QString reference;

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        QVERIFY(dir.isValid());
        std::mt19937 rng(20261218);
        // Two folders, so that library order crosses a folder boundary, and a file that does not
        // decode.
        for (int f = 0; f < 2; ++f) {
            const QString folder = dir.filePath(QStringLiteral("lib%1").arg(f));
            QVERIFY(QDir().mkpath(folder));
            for (int i = 0; i < 14; ++i)
                makePicture(rng, folder + QStringLiteral("/p%1").arg(i, 2, 10, QLatin1Char('0')), i + 3 * f);
            folders.append(folder);
        }
        QFile broken(folders.at(0) + QStringLiteral("/broken.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        reference = dir.filePath(QStringLiteral("ref.png"));
        QVERIFY(randomPicture(rng, 240, 180).save(reference));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    }

    void sameAsInMemory_data()
    {
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("level");
        for (bool variable : {false, true})
            for (int flip : {0, 1, 2})
                for (int level : {0, 1, 2, 3})
                    QTest::addRow("%s flip %d colour %d", variable ? "variable" : "fixed", flip, level)
                        << variable << flip << level;
    }

    // Cold (an empty index), warm (the same index, a new process's state), then after one picture
    // was replaced by another under the same name: each time the mosaic and the page of the
    // in-memory library. Rows differ in thread count and in whether the analysis prepared the tile
    // sizes, so each way of filling the index meets every mode.
    void sameAsInMemory()
    {
        QFETCH(bool, variable);
        QFETCH(int, flip);
        QFETCH(int, level);
        const int row = (variable ? 12 : 0) + flip * 4 + level;
        const int threadChoices[] = {1, 2, 0};
        const Params p{variable, flip, level, threadChoices[row % 3], row % 2 == 0};
        const QString out = dir.filePath(QStringLiteral("out"));

        // A copy of the library of its own, since this row changes a file.
        QTemporaryDir work;
        QStringList mine;
        for (const QString &folder : std::as_const(folders)) {
            const QString copy = work.filePath(QFileInfo(folder).fileName());
            QVERIFY(QDir().mkpath(copy));
            for (const QString &name : QDir(folder).entryList(QDir::Files)) {
                QVERIFY(QFile::copy(folder + QLatin1Char('/') + name, copy + QLatin1Char('/') + name));
                QVERIFY(setModified(copy + QLatin1Char('/') + name, QFileInfo(folder + QLatin1Char('/') + name).lastModified()));
            }
            mine.append(copy);
        }
        LibraryIndex index(work.filePath(QStringLiteral("cache/index.sqlite")));

        const Result expected = render(p, mine, reference, nullptr, out);
        QVERIFY2(expected.error.isEmpty(), qPrintable(expected.error));
        for (const char *when : {"cold", "warm"}) {
            const Result got = render(p, mine, reference, &index, out);
            QVERIFY2(got.error.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(when, got.error)));
            QVERIFY2(imageDifference(got.mosaic, expected.mosaic).isEmpty(),
                     qPrintable(QStringLiteral("%1: %2").arg(when, imageDifference(got.mosaic, expected.mosaic))));
            QVERIFY2(got.page == expected.page, when);
        }
        QVERIFY(index.available());
        QVERIFY(index.sizeOnDisk() > 0);

        // The picture drawn first is replaced by its negative under the same name, a second later:
        // the mosaic can only stay right if the index sees the change.
        qsizetype first = -1;
        QString changed;
        for (const QString &folder : std::as_const(mine)) {
            for (const QString &name : QDir(folder).entryList(QDir::Files)) {
                const QString path = folder + QLatin1Char('/') + name;
                const qsizetype at = expected.page.indexOf(path.toUtf8());
                if (at >= 0 && (first < 0 || at < first)) {
                    first = at;
                    changed = path;
                }
            }
        }
        QVERIFY(!changed.isEmpty());
        const QDateTime before = QFileInfo(changed).lastModified();
        QImage negative(changed);
        QVERIFY(!negative.isNull());
        negative = negative.convertToFormat(QImage::Format_RGB32);
        negative.invertPixels();
        QVERIFY(negative.save(changed, QFileInfo(changed).suffix().toLower() == QLatin1String("png") ? "png" : "jpg"));
        QVERIFY(setModified(changed, before.addSecs(1)));
        const Result expectedAfter = render(p, mine, reference, nullptr, out);
        QVERIFY(expectedAfter.mosaic != expected.mosaic);
        const Result after = render(p, mine, reference, &index, out);
        QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
        QVERIFY2(imageDifference(after.mosaic, expectedAfter.mosaic).isEmpty(),
                 qPrintable(imageDifference(after.mosaic, expectedAfter.mosaic)));
        QVERIFY(after.page == expectedAfter.page);
    }

    // The signatures the analysis stores at a tile size are those the in-memory variant pass
    // computes, variant by variant.
    void storedSignaturesAreTheVariantPasses()
    {
        QTemporaryDir work;
        LibraryIndex index(work.filePath(QStringLiteral("index.sqlite")));
        MosaicState memory;
        MosaicState indexed;
        for (MosaicState *s : {&memory, &indexed}) {
            s->imgBaseSize = 20;
            s->ratio = 16.0f / 9.0f;
            s->flip = 2;
        }
        indexed.index = &index;
        indexed.indexTileSizes = renderTileSizes(indexed);
        QCOMPARE(indexed.indexTileSizes, QList<QSize>{QSize(35, 20)});
        for (const QString &folder : std::as_const(folders)) {
            analyseBaseDir(memory, QDir(folder), {});
            analyseBaseDir(indexed, QDir(folder), {});
        }
        EngineError why;
        QVERIFY(iniMoy(memory, &why));
        QVERIFY(iniMoy(indexed, &why));
        QCOMPARE(indexed.listImgBase.at(0).images.size(), memory.listImgBase.at(0).images.size());
        for (int v = 0; v < memory.listImgBase.at(0).images.size(); ++v) {
            const ImgBase &a = memory.listImgBase.at(0).images.at(v);
            const ImgBase &b = indexed.listImgBase.at(0).images.at(v);
            QCOMPARE(b.path, a.path);
            QVERIFY(b.img.isNull());
            QVERIFY2(std::equal(&a.mean[0][0], &a.mean[0][0] + 48, &b.mean[0][0]), qPrintable(a.path));
        }
    }

    void nestedFoldersReadFromTheIndex_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("all cores") << 0;
    }

    // The warm variant pass reads the index folder by folder. A recursive library whose pictures
    // lie in several folders, one name the start of another's ("a", "a b", "a/x"), plus the same
    // folder added a second time, must give the in-memory variants in library order, warm as cold,
    // and a picture changed since the last pass is decoded again, not taken from the index.
    void nestedFoldersReadFromTheIndex()
    {
        QFETCH(int, threads);
        QTemporaryDir work;
        const QString root = work.filePath(QStringLiteral("tree"));
        const QStringList subfolders = {QString(), QStringLiteral("/a"), QStringLiteral("/a b"), QStringLiteral("/a/x"),
                                        QStringLiteral("/ab")};
        std::mt19937 rng(7);
        int i = 0;
        for (const QString &sub : subfolders) {
            QVERIFY(QDir().mkpath(root + sub));
            for (int k = 0; k < 3; ++k, ++i)
                makePicture(rng, root + sub + QStringLiteral("/q%1").arg(k), i);
        }
        LibraryIndex index(work.filePath(QStringLiteral("cache/index.sqlite")));
        auto variants = [&](LibraryIndex *with) {
            MosaicState s;
            s.imgBaseSize = 16;
            s.ratio = 4.0f / 3.0f;
            s.flip = 2;
            s.threads = threads;
            s.index = with;
            analyseBaseDir(s, QDir(root), {}, true);
            analyseBaseDir(s, QDir(root + QStringLiteral("/a b")), {});
            EngineError why;
            if (!iniMoy(s, &why))
                return QList<ImgBase>();
            return s.listImgBase.at(0).images;
        };
        auto compare = [](const QList<ImgBase> &got, const QList<ImgBase> &expected, const char *when) {
            QVERIFY2(got.size() == expected.size(), when);
            for (qsizetype v = 0; v < expected.size(); ++v) {
                QVERIFY2(got.at(v).path == expected.at(v).path, qPrintable(QStringLiteral("%1: %2").arg(when).arg(v)));
                QVERIFY2(std::equal(&got.at(v).mean[0][0], &got.at(v).mean[0][0] + 48, &expected.at(v).mean[0][0]),
                         qPrintable(QStringLiteral("%1: %2").arg(when, expected.at(v).path)));
            }
        };
        const QList<ImgBase> expected = variants(nullptr);
        QCOMPARE(expected.size(), 18 * 6);
        compare(variants(&index), expected, "cold");
        compare(variants(&index), expected, "warm");

        const QString changed = root + QStringLiteral("/a b/q0.png");
        QVERIFY(QFileInfo::exists(changed));
        const QDateTime before = QFileInfo(changed).lastModified();
        QImage negative(changed);
        negative = negative.convertToFormat(QImage::Format_ARGB32);
        negative.invertPixels();
        QVERIFY(negative.save(changed));
        QVERIFY(setModified(changed, before.addSecs(1)));
        const QList<ImgBase> expectedAfter = variants(nullptr);
        compare(variants(&index), expectedAfter, "changed");
    }
};

QTEST_GUILESS_MAIN(TestIndexedRender)
#include "tst_indexedrender.moc"
