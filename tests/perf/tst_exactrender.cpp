/*
 * Compares the threaded library analysis and the whole render with the plain versions in
 * `literal`, on real files in a temporary folder. initTestCase writes the picture library and the
 * reference once, and the data-driven tests then read them. Each row builds two states, sets the
 * thread count on the fast one only, runs both and compares results, counters and the order of
 * progress values.
 */
#include <QDir>
#include <QLoggingCategory>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include "driver.h"
#include "exportweb.h"
#include "geometry.h"
#include "literal.h"
#include "perftestutil.h"
#include "tilelibrary.h"
#include "variants.h"

#include <random>

using namespace perftest;

namespace {

// A library folder of pictures of every kind the analysis meets: large ones that are shrunk
// (landscape, portrait, elongated), small ones kept as they are, JPEG, PNG with and without
// transparency, an indexed and a grey PNG, and a file that does not decode.
void makeLibrary(const QString &dir, unsigned seed, int count)
{
    // A fixed seed gives the same pictures on each run; the index handed to makePicture also forms
    // the zero-padded name, such as pic007.
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i)
        makePicture(rng, dir + QStringLiteral("/pic%1").arg(i, 3, 10, QLatin1Char('0')), i);
    // This file comes on top of `count`, so 37 pictures make a folder of 38 files.
    QFile broken(dir + QStringLiteral("/broken.jpg"));
    if (broken.open(QIODevice::WriteOnly))
        broken.write("not a picture");
}

// The settings of one render. It is filled by position from brace lists, so changing the order of
// the members means changing the rows of render_data() and the list in render() too.
struct Params {
    bool variable;
    // The fixed rows use 1, the variable ones 2 or 3.
    int passes;
    // As the rows name it: 0 no orientation, 1 mirror, 2 all orientations.
    int flip;
    int distance;
    // Row of the factor table in setParams, so it must stay within 0 to 3.
    int level;
    // Below 1 for portrait tiles, such as 9/16.
    float ratio;
    int block;
    int tile;
    int border;
};

// Copies one row's settings into a state. It leaves the analysed library and the thread count
// alone, so it can follow analyseBaseDir.
void setParams(MosaicState &s, const Params &p, const QString &reference, const QSize &size)
{
    const float factors[4][3] = {{0, 0, 0}, {0, 0, 0.75f}, {0.3f, 0.3f, 0.85f}, {1, 1, 1}};
    s.pathRef = reference;
    s.refWidth = size.width();
    s.refHeight = size.height();
    s.tileVariable = p.variable;
    s.nbPasse = p.passes;
    s.flip = p.flip;
    s.distanceMin = p.distance;
    // Level 0 switches colour adjustment off altogether; levels 1 to 3 switch it on with growing
    // factors.
    s.color = p.level > 0;
    s.hueFactor = factors[p.level][0];
    s.saturationFactor = factors[p.level][1];
    s.valueFactor = factors[p.level][2];
    s.ratio = p.ratio;
    s.blockSize = p.block;
    s.imgBaseSize = p.tile;
    s.borderSize = p.border;
    s.exportWeb = true;
    s.pathSave = QFileInfo(reference).absolutePath();
}

} // namespace

class TestExactRender : public QObject
{
    Q_OBJECT

private:
    // Deletes the folder when the test object is destroyed, so the paths below stay valid through
    // all the tests.
    QTemporaryDir dir;
    QString library;
    QString reference;
    QSize referenceSize;

private slots:
    // Qt Test calls this before the other slots, and a failure here keeps them from running.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // the driver's timing log
        QVERIFY(dir.isValid());
        library = dir.filePath(QStringLiteral("library"));
        // The library gets its own subfolder so that the reference, saved one level up, is not
        // analysed as a tile.
        QVERIFY(QDir().mkpath(library));
        makeLibrary(library, 42, 37);
        std::mt19937 rng(9);
        // Both sides are prime, so no block size used below divides them: 173 pixels in blocks of
        // 8 leave 5 over.
        const QImage ref = randomPicture(rng, 173, 131);
        reference = dir.filePath(QStringLiteral("reference.png"));
        QVERIFY(ref.save(reference));
        referenceSize = ref.size();
    }

    // The analysis: the same pictures, in the same order, the same count and the same progress
    // values, in order, on the calling thread.
    void analysis_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("1 thread") << 1;
        QTest::newRow("2 threads") << 2;
        QTest::newRow("all threads") << 0;
    }

    void analysis()
    {
        QFETCH(int, threads);
        MosaicState fast, plain;
        fast.threads = threads;
        QList<int> fastProgress, plainProgress;
        // Notes for each progress call whether it came on the thread that started the analysis.
        // The lists have no lock, so they depend on that too.
        QList<bool> onCaller;
        BaseDir fastEntry, plainEntry;
        fastEntry.dir = QDir(library);
        plainEntry.dir = QDir(library);
        QThread *caller = QThread::currentThread();
        loadBaseDir(fast, fastEntry, [&](int v) {
            fastProgress.append(v);
            onCaller.append(QThread::currentThread() == caller);
        });
        literal::loadBaseDir(plain, plainEntry, [&](int v) { plainProgress.append(v); });

        QCOMPARE(fast.nbTiles, plain.nbTiles);
        QCOMPARE(fastProgress, plainProgress);
        QVERIFY(!onCaller.contains(false));
        // The 37 pictures plus broken.jpg: a file that cannot be decoded still keeps its entry.
        QCOMPARE(fastEntry.images.size(), 38);
        const QString diff = variantDifference({fastEntry}, {plainEntry});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Each null image adds 1. Exactly one is expected, so a real picture failing to load on
        // both sides would not go unnoticed.
        int undecoded = 0;
        for (const ImgBase &img : fastEntry.images)
            undecoded += img.img.isNull();
        QCOMPARE(undecoded, 1);
    }

    // Whole renders from the same library: the same variants, grids, pixels, progress and page.
    void render_data()
    {
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("level");
        QTest::addColumn<float>("ratio");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("threads");
        struct Row {
            const char *name;
            Params p;
        };
        // Six settings, each run at three thread counts, make 18 rows.
        const Row rows[] = {
            {"fixed, all orientations, distance 1, level 2", {false, 1, 2, 1, 2, 1.0f, 8, 12, 1}},
            {"fixed, mirror, distance 2, level 3, 4/3", {false, 1, 1, 2, 3, 4.0f / 3.0f, 9, 10, 0}},
            {"fixed, no orientation, distance 0, level 0, 16/9", {false, 1, 0, 0, 0, 16.0f / 9.0f, 6, 9, 2}},
            {"fixed, portrait tiles, level 1", {false, 1, 2, 1, 1, 9.0f / 16.0f, 12, 16, 1}},
            {"variable, 3 passes, all orientations", {true, 3, 2, 1, 2, 1.0f, 32, 24, 2}},
            {"variable, 2 passes, 2.35/1, distance 3", {true, 2, 1, 3, 3, 2.35f, 10, 10, 0}},
        };
        for (const Row &row : rows) {
            for (int threads : {1, 2, 0}) {
                const Params &p = row.p;
                // Values must be streamed in the order and with the types of the addColumn calls
                // above.
                QTest::newRow(qPrintable(QStringLiteral("%1, threads %2").arg(row.name).arg(threads)))
                    << p.variable << p.passes << p.flip << p.distance << p.level << p.ratio << p.block << p.tile
                    << p.border << threads;
            }
        }
    }

    void render()
    {
        QFETCH(bool, variable);
        QFETCH(int, passes);
        QFETCH(int, flip);
        QFETCH(int, distance);
        QFETCH(int, level);
        QFETCH(float, ratio);
        QFETCH(int, block);
        QFETCH(int, tile);
        QFETCH(int, border);
        QFETCH(int, threads);
        const Params p{variable, passes, flip, distance, level, ratio, block, tile, border};

        MosaicState fast, plain;
        for (MosaicState *s : {&fast, &plain}) {
            // Both states use the same analysis, so a difference found here comes from the render;
            // analysis() covers the loading itself.
            analyseBaseDir(*s, QDir(library), {});
            setParams(*s, p, reference, referenceSize);
            // A nonzero start shows whether the counter is carried on or reset.
            s->tilesWritten = 3;
        }
        // Set after the analysis, so the row's thread count bears on calculMoz alone.
        fast.threads = threads;

        QList<int> fastProgress, plainProgress;
        int renderTime = 0;
        const RenderReport report = calculMoz(fast, &renderTime, [&](int v) { fastProgress.append(v); });
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        // The plain renderer fills a page supplied by its caller, whereas calculMoz returns its
        // page in the report. Name and site address come from the plain state, and the two texts
        // are compared at the end.
        ExportWeb plainPage(plain.pathSave + outputFileName(plain, QStringLiteral("jpg")), plain.siteUrl);
        QVERIFY(literal::render(plain, &plainPage, [&](int v) { plainProgress.append(v); }));

        // Checks follow the order of the work: variants, grids, then pixels. A failed check leaves
        // the function, so the message names the earliest stage that differs.
        const QString variants = variantDifference(fast.listImgBase, plain.listImgBase);
        QVERIFY2(variants.isEmpty(), qPrintable(variants));
        const QString grids = gridDifference(fast.blocks, plain.blocks);
        QVERIFY2(grids.isEmpty(), qPrintable(grids));
        // Two null images would agree in format, so an image must exist before the comparison
        // means anything.
        QVERIFY(!fast.imgFinal.isNull());
        QCOMPARE(fast.imgFinal.format(), plain.imgFinal.format());
        const QString pixels = imageDifference(fast.imgFinal, plain.imgFinal);
        QVERIFY2(pixels.isEmpty(), qPrintable(pixels));
        QCOMPARE(fastProgress, plainProgress);
        QCOMPARE(fast.tilesWritten, plain.tilesWritten);
        QCOMPARE(fast.avancement, plain.avancement);

        // The report holds UTF-8 bytes ending in a newline that page() does not add, so it is
        // appended here.
        QCOMPARE(QString::fromUtf8(report.page), plainPage.page() + QLatin1Char('\n'));
    }
};

// Rendering to a QImage needs only the core application, not a display.
QTEST_GUILESS_MAIN(TestExactRender)
#include "tst_exactrender.moc"
