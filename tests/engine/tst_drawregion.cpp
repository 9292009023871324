// Decide, then draw: a mosaic drawn from its placement list band by band, or any region of it,
// is the very mosaic the whole-image render draws, in both tile modes, at every colour level,
// with the library in memory or in the index.
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

#include "drawregion.h"
#include "driver.h"
#include "libraryindex.h"
#include "tilelibrary.h"
#include "variants.h"

namespace {

// The mask wraps each channel at 256. A step in the seed shifts red by 40, green by 13 and blue by
// 71, so the nine seeds used below give nine different pictures, the same on every run.
QImage pattern(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + seed * 40) & 255, (y * 5 + seed * 13) & 255, (x * y / 7 + seed * 71) & 255));
    return img;
}

// One setting of the colour options; setUp copies the flag and the three factors into the state.
struct Level {
    bool color;
    float hue, saturation, value;
};
// The colour slider's four levels.
const Level kLevels[] = {{false, 0, 0, 0}, {true, 0, 0, 0.75f}, {true, 0.3f, 0.3f, 0.85f}, {true, 1, 1, 1}};

} // namespace

// Prepares two states alike, has calculMoz render one whole and placeMosaic only decide the other,
// then draws regions from the second's placement list and compares them with the first's picture.
class TestDrawRegion : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString library;
    QString reference;

    // Called twice per row with the same arguments, so that the two states differ in nothing but
    // the path they are rendered by. A null index leaves the library in memory.
    void setUp(MosaicState &s, bool variable, int level, bool border, LibraryIndex *index)
    {
        s.pathRef = reference;
        // Width and height must be those of the reference that initTestCase saves.
        s.refWidth = 160;
        s.refHeight = 120;
        s.tileVariable = variable;
        s.nbPasse = 3;
        // Variable mode halves the sizes from pass to pass: 20 gives 10 and 5, 28 gives 14 and 7,
        // whole numbers through all three passes.
        s.blockSize = variable ? 20 : 10;
        s.imgBaseSize = variable ? 28 : 13;
        s.borderSize = border ? 3 : 0;
        s.ratio = 4.0f / 3.0f;
        s.flip = 2;
        s.distanceMin = 1;
        s.color = kLevels[level].color;
        s.hueFactor = kLevels[level].hue;
        s.saturationFactor = kLevels[level].saturation;
        s.valueFactor = kLevels[level].value;
        s.exportWeb = true;
        s.index = index;
        // The tile sizes are worked out from the state, so this comes after the fields above are
        // set and before the library is read.
        if (index)
            s.indexTileSizes = renderTileSizes(s);
        QVERIFY(analyseBaseDir(s, QDir(library), {}));
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        QVERIFY(dir.isValid());
        library = dir.filePath(QStringLiteral("lib"));
        QDir().mkpath(library);
        // The pictures grow from 60 x 50 to 132 x 90, so their proportions run from 1.2 to about
        // 1.47, on both sides of the 4/3 tiles.
        for (int i = 0; i < 9; ++i)
            QVERIFY(pattern(60 + 9 * i, 50 + 5 * i, i).save(library + QStringLiteral("/p%1.png").arg(i)));
        reference = dir.filePath(QStringLiteral("ref.png"));
        // A plain quarter, a coarse checker and a fine one, so that the variable mode has tiles
        // of every pass.
        QImage ref(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                const int square = y < 60 ? 12 : 3;
                const bool dark = ((x / square) + (y / square)) % 2;
                // The plain quarter is tested first and hides the checker there. At (84, 0)
                // squares are 12 wide, 7 + 0 is odd and the pixel is blue; at (84, 60) they are 3
                // wide, 28 + 20 is even and the pixel is yellow.
                ref.setPixel(x, y, y < 60 && x < 80 ? qRgb(200, 120, 40) : dark ? qRgb(20, 30, 200) : qRgb(240, 230, 20));
            }
        }
        QVERIFY(ref.save(reference));
    }

    void bandsAreTheWholeMosaic_data()
    {
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("border");
        QTest::addColumn<bool>("indexed");
        // Each mode gets four rows from memory, with a border at levels 1 and 3, and one from the
        // index, which pairs level 2 with a border.
        for (const bool variable : {false, true}) {
            for (int level = 0; level < 4; ++level) {
                QTest::addRow("%s, colour level %d", variable ? "variable" : "fixed", level)
                    << variable << level << (level % 2 == 1) << false;
            }
            QTest::addRow("%s, colour level 2, library in the index", variable ? "variable" : "fixed")
                << variable << 2 << true << true;
        }
    }
    void bandsAreTheWholeMosaic()
    {
        QFETCH(bool, variable);
        QFETCH(int, level);
        QFETCH(bool, border);
        QFETCH(bool, indexed);
        // Declared before the states, which hold a bare pointer to it, so that it is destroyed
        // after them.
        std::unique_ptr<LibraryIndex> index;
        if (indexed)
            index = std::make_unique<LibraryIndex>(dir.filePath(QStringLiteral("index-%1.sqlite").arg(QTest::currentDataTag())));
        MosaicState whole;
        MosaicState placed;
        setUp(whole, variable, level, border, index.get());
        setUp(placed, variable, level, border, index.get());
        int ms = 0;
        const RenderReport drawn = calculMoz(whole, &ms, {});
        QVERIFY2(drawn.ok, qPrintable(drawn.error.debugText()));
        const RenderReport decided = placeMosaic(placed, &ms, {});
        QVERIFY2(decided.ok, qPrintable(decided.error.debugText()));
        // Deciding leaves no picture, so whatever is drawn from here on comes from the list.
        QVERIFY(placed.imgFinal.isNull());
        QCOMPARE(decided.page, drawn.page);
        QVERIFY(decided.placements && drawn.placements);
        const PlacementList &list = *decided.placements;
        QCOMPARE(list.size, whole.imgFinal.size());
        QCOMPARE(list.tiles.size(), drawn.placements->tiles.size());
        // Without tiles in the second and third passes the comparisons below would say nothing
        // about drawing them.
        if (variable)
            QVERIFY(list.passes.size() == 3 && list.passes.at(1).count > 0 && list.passes.at(2).count > 0);

        // Bands of odd heights, one of a single row, drawn one after the other, and by threads.
        for (const int height : {1, 7, 37, 101}) {
            // QImage equality compares the format too, so this must be the format of imgFinal.
            QImage bands(list.size, QImage::Format_RGB666);
            for (int top = 0; top < list.size.height(); top += height) {
                // The last band is cut to what is left: a mosaic 156 rows high in bands of 37 ends
                // with one of 8.
                const QRect band(0, top, list.size.width(), std::min(height, list.size.height() - top));
                const QImage part = drawRegion(list, band, height % 2 ? 1 : 4);
                QCOMPARE(part.size(), band.size());
                for (int y = 0; y < band.height(); ++y)
                    memcpy(bands.scanLine(top + y), part.constScanLine(y), static_cast<size_t>(part.bytesPerLine()));
            }
            QVERIFY2(bands == whole.imgFinal, qPrintable(QStringLiteral("bands of %1 rows").arg(height)));
        }
        // A region that cuts tiles on every side, as a zoom tile would.
        const QRect inner(11, 9, list.size.width() / 2, list.size.height() / 3);
        QCOMPARE(drawRegion(list, inner, 2), whole.imgFinal.copy(inner));

        // Regions drawn at once on several threads, each fetching its own tile pictures.
        std::vector<QRect> quarters;
        const int w = list.size.width() / 2;
        const int h = list.size.height() / 2;
        // One pixel more than half each way, so that an odd last row or column is covered; the
        // intersection trims what sticks out when the size is even.
        for (const QPoint at : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            quarters.push_back(QRect(at, QSize(w + 1, h + 1)) & QRect(QPoint(), list.size));
        // Sized before the threads start: each writes its own element, so nothing is reallocated
        // and no lock is needed.
        std::vector<QImage> drawnAtOnce(quarters.size());
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        for (size_t q = 0; q < quarters.size(); ++q)
            threads.emplace_back([&, q] { drawnAtOnce[q] = drawRegion(list, quarters[q], 2); });
        for (std::thread &t : threads)
            t.join();
        for (size_t q = 0; q < quarters.size(); ++q)
            QVERIFY2(drawnAtOnce[q] == whole.imgFinal.copy(quarters[q]), qPrintable(QStringLiteral("quarter %1").arg(q)));

        // Saved, the bands drawn as they are written make the file of the whole picture.
        QTemporaryDir out;
        // Separate folders keep the two saves apart, as both files take their name from the same
        // reference. The placed state has no picture, so its file has to be made from the list.
        for (MosaicState *s : {&whole, &placed}) {
            s->pathSave = out.filePath(s == &whole ? QStringLiteral("whole") : QStringLiteral("bands"));
            const EngineError saved = saveRender(*s, s == &whole ? drawn : decided);
            QVERIFY2(!saved.isError(), qPrintable(saved.debugText()));
        }
        auto bytes = [&](const QString &sub, const QString &suffix) {
            QFile f(out.filePath(sub + QStringLiteral("/ref_Mosaic.") + suffix));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
        };
        QCOMPARE(bytes(QStringLiteral("bands"), QStringLiteral("jpg")), bytes(QStringLiteral("whole"), QStringLiteral("jpg")));
        QCOMPARE(bytes(QStringLiteral("bands"), QStringLiteral("html")), bytes(QStringLiteral("whole"), QStringLiteral("html")));
    }
};

// QImage works without a GUI application. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestDrawRegion)
#include "tst_drawregion.moc"
