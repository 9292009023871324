// The parameter panel without widgets: the automatic values the command line takes, the range and
// pass rules, the tile fitting and the resolution figures.
#include "parampanel.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <vector>

namespace {

const float kRatio4by3 = 4.0f / 3.0f;
const float kRatio16by9 = 16.0f / 9.0f;

// Every pass of a variable render at this block size has blocks of at least 4 x 4 pixels, with
// the engine's own width formula.
bool blocksWorkable(int blockSize, int passes, float ratio)
{
    for (int p = 0, block = blockSize; p < passes; ++p, block /= 2) {
        if (block < 4 || int(0.25 * (double(block) * ratio)) < 1)
            return false;
    }
    return true;
}

// The smallest tiles of the last pass keep 4 pixels each way.
bool tilesWorkable(int imgBaseSize, int passes, float ratio)
{
    const int smallest = imgBaseSize >> std::max(0, passes - 1);
    return smallest >= 4 && int(smallest * double(ratio)) >= 4;
}

// The tile count the passes draw for one pattern of detailed blocks, following the selection rule
// of the passes: pass 0 draws blocks without detail, middle passes draw uncovered blocks without
// detail, the last pass draws every uncovered block. detailed(p, row, column) gives the flag.
qint64 drawnTiles(int columns, int rows, int passes,
                  const std::function<bool(int, int, int)> &detailed)
{
    qint64 drawn = 0;
    std::vector<std::vector<bool>> placedBefore;
    for (int p = 0; p < passes; ++p) {
        const int c = columns << p;
        const int r = rows << p;
        std::vector<std::vector<bool>> placed(r, std::vector<bool>(c, false));
        for (int y = 0; y < r; ++y) {
            for (int x = 0; x < c; ++x) {
                const bool covered = p > 0 && placedBefore[y / 2][x / 2];
                bool draw;
                if (p == passes - 1)
                    draw = !covered;
                else
                    draw = !covered && !detailed(p, y, x);
                placed[y][x] = covered || draw;
                drawn += draw ? 1 : 0;
            }
        }
        placedBefore = placed;
    }
    return drawn;
}

} // namespace

class TestParamPanel : public QObject
{
    Q_OBJECT

private slots:
    void automaticValues_data();
    void automaticValues();
    void automaticValuesNeverBreakARender();
    void smallReferences_data();
    void smallReferences();
    void hugeReferences_data();
    void hugeReferences();

    void passCounts_data();
    void passCounts();
    void nearestEntry_data();
    void nearestEntry();
    void launchBlockSizeIsTheSmallestWorkable();
    void launchBlockSizeExamples_data();
    void launchBlockSizeExamples();

    void blockSizeRange_data();
    void blockSizeRange();
    void oddBlockSizes_data();
    void oddBlockSizes();
    void passRangeFollowsBlockSize_data();
    void passRangeFollowsBlockSize();
    void passCountsStopAtTheTileTables_data();
    void passCountsStopAtTheTileTables();
    void passSearch_data();
    void passSearch();

    void tileFitting_data();
    void tileFitting();

    void resolution_data();
    void resolution();
    void tileCountBoundIsTheMaximum_data();
    void tileCountBoundIsTheMaximum();

    void simulatedControlFollowsTheRules();
};

void TestParamPanel::automaticValues_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("imgBaseSize");
    QTest::addColumn<int>("borderSize");
    QTest::addColumn<int>("nbPasse"); // -1: not looked at (fixed mode has one pass)

    // x = 1452, sqrt 38.1.
    QTest::newRow("4000x3000 fixed 1/1") << 4000 << 3000 << 1.0f << false << 38 << 50 << 5 << -1;
    // x = 33 333, block 182 allows 2 passes; the search tries 180 (3), 178 (2), stops at 176 (5);
    // 4 passes and the tile 50 becomes 56.
    QTest::newRow("4000x3000 variable 1/1") << 4000 << 3000 << 1.0f << true << 176 << 56 << 0 << 4;
    // x = 1892, sqrt 43.5.
    QTest::newRow("4000x3000 fixed 4/3") << 4000 << 3000 << kRatio4by3 << false << 43 << 50 << 5
                                         << -1;
    // x = 44 444, block 210 allows 2 (210, 105); 208 allows 5 (down to 13, 17 wide). Tile 50 is
    // nearest to 48, which already allows 4 passes.
    QTest::newRow("4000x3000 variable 4/3") << 4000 << 3000 << kRatio4by3 << true << 208 << 48
                                            << 0 << 4;
    // x = 59 259, block 243 is odd and moves to 244 (3 passes), 242 allows 2, 240 allows 5. Tile 50
    // is nearest to 36, too small for 4 passes: 72.
    QTest::newRow("4000x3000 variable 16/9") << 4000 << 3000 << kRatio16by9 << true << 240 << 72
                                             << 0 << 4;
    // x = 31 would give block 5, 2.5 pixels wide: cells without pixels. The slider's minimum is 8
    // and the block size follows the slider.
    QTest::newRow("800x600 fixed 1/2") << 800 << 600 << 0.5f << false << 8 << 50 << 5 << -1;
}

void TestParamPanel::automaticValues()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(float, ratio);
    QFETCH(bool, variable);

    const AutoParams p = automaticParameters(width, height, ratio, variable);
    QTEST(p.blockSize, "blockSize");
    QTEST(p.imgBaseSize, "imgBaseSize");
    QTEST(p.borderSize, "borderSize");
    QFETCH(int, nbPasse);
    if (nbPasse >= 0)
        QCOMPARE(p.nbPasse, nbPasse);
}

void TestParamPanel::automaticValuesNeverBreakARender()
{
    const QList<QSize> sizes = {
        {1, 1},       {3, 3},       {4, 4},       {5, 200},     {200, 5},     {31, 33},
        {32, 32},     {48, 50},     {64, 64},     {100, 75},    {150, 150},   {333, 222},
        {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1920, 1080}, {2048, 1536},
        {3000, 4000}, {4000, 3000}, {6000, 4000}, {8000, 6000}, {300, 2000},  {2000, 300},
    };
    for (const RatioPreset &preset : kRatioPresets) {
        for (const QSize &size : sizes) {
            for (bool variable : {false, true}) {
                SimulatedPanel sim;
                sim.chooseRatio(preset.ratio);
                sim.chooseMode(variable);
                sim.loadReference(size.width(), size.height());
                const PanelValues &v = sim.values;
                const QByteArray what = QByteArray(preset.text) + ' '
                    + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height())
                    + (variable ? " variable" : " fixed");

                // The parameters are what their controls show.
                QVERIFY2(v.blockSize == sim.blockSizeSlider.value(), what);
                QVERIFY2(v.imgBaseSize == sim.imgBaseSizeSpinBox.value(), what);
                QVERIFY2(v.borderSize == sim.borderSizeSpinBox.value(), what);
                QVERIFY2(v.nbPasse == sim.nbPasseSpinBox.value(), what);
                QVERIFY2(v.blockSize >= smallestBlock(preset.ratio), what);

                const int passes = variable ? v.nbPasse : 1;
                const int launched =
                    variable ? launchBlockSize(v.blockSize, v.nbPasse, v.ratio) : v.blockSize;
                QVERIFY2(blocksWorkable(launched, passes, v.ratio), what);
                QVERIFY2(tilesWorkable(v.imgBaseSize, passes, v.ratio), what);
                if (variable) {
                    QVERIFY2(v.nbPasse >= 2, what);
                    QVERIFY2(v.blockSize % 2 == 0, what);
                    QVERIFY2(v.borderSize == 0, what);
                } else {
                    QVERIFY2(v.borderSize == 5 && v.imgBaseSize == 50, what);
                }
            }
        }
    }
}

void TestParamPanel::smallReferences_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("tiles");

    // The range would be 0..3 (or less): it becomes the smallest block instead.
    QTest::newRow("1x1 fixed") << 1 << 1 << 1.0f << false << 4 << 0;
    QTest::newRow("3x3 variable") << 3 << 3 << 1.0f << true << 4 << 0;
    QTest::newRow("10x10 fixed") << 10 << 10 << 1.0f << false << 4 << 4;
    // Launch and display use 8 for two passes: one block.
    QTest::newRow("10x10 variable") << 10 << 10 << 1.0f << true << 4 << 1;
    QTest::newRow("32x32 variable") << 32 << 32 << 1.0f << true << 4 << 16;
    QTest::newRow("40x30 fixed 9/16") << 40 << 30 << 0.5625f << false << 8 << 24;
    QTest::newRow("40x30 variable 1/2") << 40 << 30 << 0.5f << true << 8 << 5;
    // No pixels at all (an unreadable reference): no block, nothing to count.
    QTest::newRow("0x0 fixed") << 0 << 0 << 1.0f << false << 0 << -1;
    QTest::newRow("0x0 variable") << 0 << 0 << 1.0f << true << 0 << -1;
}

void TestParamPanel::smallReferences()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(float, ratio);
    QFETCH(bool, variable);

    SimulatedPanel sim;
    sim.chooseRatio(ratio);
    sim.chooseMode(variable);
    sim.loadReference(width, height);
    const PanelValues &v = sim.values;
    QTEST(v.blockSize, "blockSize");
    QCOMPARE(sim.blockSizeSlider.value(), v.blockSize);

    const Resolution r = computeResolution(width, height, v.blockSize, v.imgBaseSize, v.borderSize,
                                           v.ratio, v.tileVariable, v.nbPasse);
    QFETCH(int, tiles);
    QCOMPARE(r.computable, tiles >= 0);
    if (tiles >= 0)
        QCOMPARE(r.tiles, qint64(tiles));
    QCOMPARE(automaticParameters(width, height, ratio, variable).blockSize, v.blockSize);
}

// Sizes up to the end of an int, at every ratio and in both modes: the automatic values and the
// counts stay true numbers (nothing wraps), and the blocks still fit the reference.
void TestParamPanel::hugeReferences_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("largest JPEG") << 65500 << 65500;
    QTest::newRow("long strip") << 268435456 << 1;
    QTest::newRow("tall strip") << 4 << 268435456;
    QTest::newRow("widest int") << 2147483647 << 16;
    QTest::newRow("int by int") << 2147483647 << 2147483647;
}

void TestParamPanel::hugeReferences()
{
    QFETCH(int, width);
    QFETCH(int, height);
    for (const RatioPreset &preset : kRatioPresets) {
        for (bool variable : {false, true}) {
            const QByteArray what = QByteArray(preset.text) + (variable ? " variable" : " fixed");
            SimulatedPanel sim;
            sim.chooseRatio(preset.ratio);
            sim.chooseMode(variable);
            sim.loadReference(width, height);
            const PanelValues &v = sim.values;
            QVERIFY2(v.blockSize >= smallestBlock(preset.ratio), what);
            QVERIFY2(v.imgBaseSize > 0 && v.borderSize >= 0, what);
            const Resolution r = computeResolution(width, height, v.blockSize, v.imgBaseSize, v.borderSize,
                                                   v.ratio, v.tileVariable, v.nbPasse);
            QVERIFY2(r.columns >= 0 && r.rows >= 0, what);
            QVERIFY2(r.tiles == qint64(r.columns) * r.rows, what);
            QVERIFY2(r.megapixels >= 0.0f && r.maxTiles >= double(r.tiles), what);
            const int launched = variable ? launchBlockSize(v.blockSize, v.nbPasse, v.ratio) : v.blockSize;
            QVERIFY2(qint64(r.rows) * launched <= height, what);
            QVERIFY2(double(r.columns) * launched * double(v.ratio) <= double(width), what);
        }
    }
}

void TestParamPanel::passCounts_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("passes");

    QTest::newRow("64") << 64 << 1.0f << 5;   // 64 32 16 8 4
    QTest::newRow("12") << 12 << 1.0f << 2;   // 12 6
    QTest::newRow("10") << 10 << 1.0f << 2;   // 10 5, then the odd term ends it
    QTest::newRow("6") << 6 << 1.0f << 1;     // 6
    QTest::newRow("3") << 3 << 1.0f << 0;
    QTest::newRow("0") << 0 << 1.0f << 0;
    QTest::newRow("32 at 1/2") << 32 << 0.5f << 3;    // 32 16 8: 4 wide at 8
    QTest::newRow("7 at 9/16") << 7 << 0.5625f << 0;  // 3.94 wide
    QTest::newRow("16 at 9/16") << 16 << 0.5625f << 2; // 16 8, 4.5 wide at 8
    QTest::newRow("176") << 176 << 1.0f << 5;  // 176 88 44 22 11
    QTest::newRow("180") << 180 << 1.0f << 3;  // 180 90 45
    QTest::newRow("13 at 4/3") << 13 << kRatio4by3 << 1;
}

void TestParamPanel::passCounts()
{
    QFETCH(int, blockSize);
    QFETCH(float, ratio);
    QTEST(passCount(blockSize, ratio), "passes");
}

void TestParamPanel::nearestEntry_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index");

    // Table 6, 12, 24, 48, 96, 192, 384.
    QTest::newRow("below the first") << 2 << 0;
    QTest::newRow("first") << 6 << 0;
    QTest::newRow("nearer the upper") << 10 << 1;
    QTest::newRow("tie goes down") << 36 << 2;
    QTest::newRow("just past a tie") << 37 << 3;
    QTest::newRow("50") << 50 << 3;
    QTest::newRow("last") << 384 << 6;
    QTest::newRow("beyond the last") << 5000 << 6;
}

void TestParamPanel::nearestEntry()
{
    static const int table[] = {6, 12, 24, 48, 96, 192, 384};
    QFETCH(int, value);
    QTEST(nearestIndex(value, table, 7), "index");
}

void TestParamPanel::launchBlockSizeIsTheSmallestWorkable()
{
    for (const RatioPreset &preset : kRatioPresets) {
        for (int passes = 1; passes <= 8; ++passes) {
            for (int block = 0; block <= 700; ++block) {
                const int launched = launchBlockSize(block, passes, preset.ratio);
                const QByteArray what = QByteArray(preset.text) + " passes "
                    + QByteArray::number(passes) + " block " + QByteArray::number(block);
                QVERIFY2(launched >= block, what);
                QVERIFY2(blocksWorkable(launched, passes, preset.ratio), what);
                // Nothing smaller that is still at least the asked size would do.
                QVERIFY2(launched == block || !blocksWorkable(launched - 1, passes, preset.ratio),
                         what);
            }
        }
    }
}

void TestParamPanel::launchBlockSizeExamples_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("nbPasse");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("launched");

    QTest::newRow("enough already") << 176 << 4 << 1.0f << 176;
    QTest::newRow("6 with 2 passes") << 6 << 2 << 1.0f << 8;
    // 22 would end on blocks 5 tall and 2.8 wide; 32 ends on 8 x 4.5.
    QTest::newRow("3 passes at 9/16") << 20 << 3 << 0.5625f << 32;
    QTest::newRow("2 passes at 1/2") << 10 << 2 << 0.5f << 16;
    QTest::newRow("one pass") << 2 << 1 << 1.0f << 4;
    QTest::newRow("no pass asked") << 20 << 0 << 1.0f << 20;
}

void TestParamPanel::launchBlockSizeExamples()
{
    QFETCH(int, blockSize);
    QFETCH(int, nbPasse);
    QFETCH(float, ratio);
    QTEST(launchBlockSize(blockSize, nbPasse, ratio), "launched");
}

void TestParamPanel::blockSizeRange_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    QTest::newRow("no reference") << 0 << 0 << 1.0f << true << 0 << 0;
    QTest::newRow("4000x3000 variable") << 4000 << 3000 << 1.0f << true << 4 << 433;
    QTest::newRow("4000x3000 fixed") << 4000 << 3000 << 1.0f << false << 4 << 282;
    QTest::newRow("1/2 raises the minimum") << 4000 << 3000 << 0.5f << true << 8 << 612;
    QTest::newRow("9/16 raises the minimum") << 4000 << 3000 << 0.5625f << false << 8 << 377;
    QTest::newRow("4/3") << 4000 << 3000 << kRatio4by3 << true << 4 << 374;
    // sqrt(400 / 64) = 2: the range stays at the smallest block instead of collapsing to 2..2.
    QTest::newRow("20x20 variable") << 20 << 20 << 1.0f << true << 4 << 4;
    QTest::newRow("20x20 fixed 1/2") << 20 << 20 << 0.5f << false << 8 << 8;
}

void TestParamPanel::blockSizeRange()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(float, ratio);
    QFETCH(bool, variable);

    SimulatedPanel sim;
    sim.chooseRatio(ratio);
    sim.chooseMode(variable);
    sim.values.refWidth = width;
    sim.values.refHeight = height;
    sim.panel.updateBlockSizeRange();
    QTEST(sim.blockSizeSlider.minimum(), "minimum");
    QTEST(sim.blockSizeSlider.maximum(), "maximum");
    QCOMPARE(sim.values.blockSize, sim.blockSizeSlider.value());
}

void TestParamPanel::oddBlockSizes_data()
{
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("blockSize");

    QTest::newRow("31 variable") << true << 31 << 32;
    QTest::newRow("31 fixed") << false << 31 << 31;
    // The maximum is 433 in variable mode: the even size above lies outside, the one below is used.
    QTest::newRow("odd maximum") << true << 433 << 432;
    QTest::newRow("even") << true << 100 << 100;
}

void TestParamPanel::oddBlockSizes()
{
    QFETCH(bool, variable);
    QFETCH(int, moved);

    SimulatedPanel sim;
    sim.chooseMode(variable);
    sim.loadReference(4000, 3000);
    sim.blockSizeSlider.setValue(moved);
    QTEST(sim.values.blockSize, "blockSize");
    QCOMPARE(sim.blockSizeSlider.value(), sim.values.blockSize);
    QCOMPARE(sim.nbPasseSlider.maximum(), std::max(2, passCount(sim.values.blockSize, 1.0f)));
}

void TestParamPanel::passRangeFollowsBlockSize_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("width");

    QTest::newRow("64") << 64 << 5 << 150;
    QTest::newRow("12") << 12 << 2 << 13;
    // One pass allowed; the widgets still offer 2 (the launch raises the block size).
    QTest::newRow("6") << 6 << 2 << 13;
    QTest::newRow("32") << 32 << 4 << 100;
}

void TestParamPanel::passRangeFollowsBlockSize()
{
    QFETCH(int, blockSize);

    SimulatedPanel sim;
    sim.loadReference(4000, 3000);
    sim.blockSizeSlider.setValue(blockSize);
    QCOMPARE(sim.values.blockSize, blockSize);
    QCOMPARE(sim.nbPasseSlider.minimum(), 2);
    QTEST(sim.nbPasseSlider.maximum(), "maximum");
    QTEST(sim.nbPasseSpinBox.maximum(), "maximum");
    QTEST(sim.passSliderMaximumWidth, "width");
    QVERIFY(sim.values.nbPasse >= 2 && sim.values.nbPasse <= sim.nbPasseSpinBox.maximum());
}

void TestParamPanel::passCountsStopAtTheTileTables_data()
{
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("passes");     // what the block size alone allows
    QTest::addColumn<int>("maximum");    // what the pass widgets offer
    QTest::addColumn<int>("imgBaseSize"); // the largest tiles at that maximum

    QTest::newRow("4/3") << kRatio4by3 << 512 << 8 << 7 << 384;
    QTest::newRow("16/9") << kRatio16by9 << 512 << 8 << 7 << 576;
    QTest::newRow("2.5") << 2.5f << 512 << 8 << 7 << 640;
    QTest::newRow("1/2") << 0.5f << 1024 << 8 << 7 << 512;
    QTest::newRow("9/16") << 0.5625f << 1024 << 8 << 6 << 512;
    // Tiles of 4 x 2^9 would not fit the tile-size box (1024 at most).
    QTest::newRow("1/1") << 1.0f << 4096 << 11 << 9 << 1024;
}

void TestParamPanel::passCountsStopAtTheTileTables()
{
    QFETCH(float, ratio);
    QFETCH(int, blockSize);
    QFETCH(int, maximum);

    SimulatedPanel sim;
    sim.chooseRatio(ratio);
    sim.loadReference(40000, 40000);
    sim.blockSizeSlider.setValue(blockSize);
    QCOMPARE(sim.values.blockSize, blockSize);
    QTEST(passCount(blockSize, ratio), "passes");
    QCOMPARE(sim.nbPasseSlider.maximum(), maximum);

    sim.nbPasseSlider.setValue(maximum);
    QCOMPARE(sim.values.nbPasse, maximum);
    QTEST(sim.values.imgBaseSize, "imgBaseSize");
    QCOMPARE(sim.imgBaseSizeSpinBox.value(), sim.values.imgBaseSize);
    QVERIFY(tilesWorkable(sim.values.imgBaseSize, maximum, ratio));
}

void TestParamPanel::passSearch_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("wish");
    QTest::addColumn<int>("blockAfter");
    QTest::addColumn<int>("nbPasse");

    QTest::newRow("182 lowered to 176") << 182 << 4 << 176 << 4;
    QTest::newRow("already possible") << 64 << 4 << 64 << 4;
    // 4 passes need 32 and up; 30 allows 2 (30, 15): the wish drops to 3, which needs 16 and up;
    // 28 allows 3 (28, 14, 7).
    QTest::newRow("wish lowered") << 30 << 4 << 28 << 3;
    // Too small to try any size: the wish goes to 2 and the size is back where it was.
    QTest::newRow("nothing to try") << 10 << 4 << 10 << 2;
    QTest::newRow("wish 2") << 10 << 2 << 10 << 2;
}

void TestParamPanel::passSearch()
{
    QFETCH(int, blockSize);
    QFETCH(int, wish);

    SimulatedPanel sim;
    sim.loadReference(4000, 3000);
    sim.blockSizeSlider.setValue(blockSize);
    QCOMPARE(sim.values.blockSize, blockSize);
    sim.panel.trouveUnCertainNombreDePasse(wish);
    QTEST(sim.values.blockSize, "blockAfter");
    QCOMPARE(sim.blockSizeSlider.value(), sim.values.blockSize);
    QTEST(sim.values.nbPasse, "nbPasse");
    QCOMPARE(sim.nbPasseSlider.value(), sim.values.nbPasse);
}

void TestParamPanel::tileFitting_data()
{
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("fitted");

    QTest::newRow("1/1 4 passes 50") << 1.0f << 4 << 50 << 56;
    QTest::newRow("1/1 4 passes 56") << 1.0f << 4 << 56 << 56;
    QTest::newRow("1/1 3 passes 10") << 1.0f << 3 << 10 << 16;
    QTest::newRow("1/1 2 passes 51") << 1.0f << 2 << 51 << 52;
    QTest::newRow("4/3 4 passes 50") << kRatio4by3 << 4 << 50 << 48;
    QTest::newRow("4/3 6 passes 50") << kRatio4by3 << 6 << 50 << 192;
    QTest::newRow("16/9 3 passes 54") << kRatio16by9 << 3 << 54 << 36;
    QTest::newRow("2.5 4 passes 50") << 2.5f << 4 << 50 << 80;
    QTest::newRow("9/16 2 passes 50") << 0.5625f << 2 << 50 << 64;
    QTest::newRow("1/2 4 passes 50") << 0.5f << 4 << 64 << 64;
    // Without any pass (a moment inside the range update) nothing is halved: no division by zero.
    QTest::newRow("1/1 no pass") << 1.0f << 0 << 50 << 50;
    // Beyond the table (the pass widgets never offer it): the last entry.
    QTest::newRow("9/16 7 passes") << 0.5625f << 7 << 50 << 512;
}

void TestParamPanel::tileFitting()
{
    QFETCH(float, ratio);
    QFETCH(int, passes);
    QFETCH(int, tile);
    QFETCH(int, fitted);

    // The fitting alone: a tile-size box without the form's shorter slider beside it.
    PanelValues values;
    values.ratio = ratio;
    values.tileVariable = true;
    values.nbPasse = passes;
    values.imgBaseSize = tile;
    SimulatedControl block(0, 0, 0), passSlider(2, 7, 2), passSpin(2, 7, 2), border(0, 100, 0);
    SimulatedControl tileSpin(4, 1024, tile);
    int notices = 0;
    ParamPanel panel(PanelFields{values.blockSize, values.nbPasse, values.imgBaseSize,
                                 values.borderSize, values.ratio, values.tileVariable,
                                 values.refWidth, values.refHeight},
                     PanelControls{&block, &passSlider, &passSpin, &tileSpin, &border},
                     PanelHooks{{}, {}, [&notices] { ++notices; }, {}});
    tileSpin.onValueChanged([&panel](int v) { panel.tileSizeChanged(v); });

    panel.fitTileSizeToPasses();
    QCOMPARE(values.imgBaseSize, fitted);
    QCOMPARE(tileSpin.value(), fitted);
    QCOMPARE(notices, fitted == tile ? 0 : 1);
}

void TestParamPanel::resolution_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("imgBaseSize");
    QTest::addColumn<int>("borderSize");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("nbPasse");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("megapixels");
    QTest::addColumn<double>("maxTiles");

    QTest::newRow("fixed 38") << 4000 << 3000 << 38 << 50 << 5 << 1.0f << false << 2 << 105 << 78
                              << 24.77475 << 8190.0;
    QTest::newRow("variable 176") << 4000 << 3000 << 176 << 56 << 0 << 1.0f << true << 4 << 22
                                  << 17 << 1.172864 << 374.0 * 64;
    // 1000 / 40.0000012 is 24.99..., not 25.
    QTest::newRow("4/3 block 30") << 1000 << 750 << 30 << 48 << 0 << kRatio4by3 << false << 2
                                  << 24 << 25 << 1.8432 << 600.0;
    // The launch raises 6 to 8 for two passes; the display counts what the render draws.
    QTest::newRow("variable 6 at launch 8") << 800 << 600 << 6 << 50 << 0 << 1.0f << true << 2
                                            << 100 << 75 << 18.75 << 30000.0;
    QTest::newRow("exactly 1 MP") << 400 << 400 << 20 << 50 << 0 << 1.0f << false << 2 << 20 << 20
                                  << 1.0 << 400.0;
}

void TestParamPanel::resolution()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, blockSize);
    QFETCH(int, imgBaseSize);
    QFETCH(int, borderSize);
    QFETCH(float, ratio);
    QFETCH(bool, variable);
    QFETCH(int, nbPasse);
    QFETCH(double, megapixels);

    const Resolution r = computeResolution(width, height, blockSize, imgBaseSize, borderSize,
                                           ratio, variable, nbPasse);
    QVERIFY(r.computable);
    QTEST(r.columns, "columns");
    QTEST(r.rows, "rows");
    QCOMPARE(r.tiles, qint64(r.columns) * r.rows);
    QCOMPARE(r.megapixels, float(megapixels));
    QTEST(r.maxTiles, "maxTiles");
}

void TestParamPanel::tileCountBoundIsTheMaximum_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("passes");

    QTest::newRow("1x1, 3 passes") << 1 << 1 << 3;
    QTest::newRow("2x1, 2 passes") << 2 << 1 << 2;
    QTest::newRow("1x1, 2 passes") << 1 << 1 << 2;
}

void TestParamPanel::tileCountBoundIsTheMaximum()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, passes);

    // Blocks of 16 pixels on a reference of exactly that many blocks.
    const Resolution r = computeResolution(columns * 16, rows * 16, 16, 50, 0, 1.0f, true, passes);
    QCOMPARE(r.tiles, qint64(columns) * rows);

    // Every pattern of detail flags over the passes but the last (the last ignores them).
    int flags = 0;
    for (int p = 0; p < passes - 1; ++p)
        flags += (columns << p) * (rows << p);
    QVERIFY(flags <= 20);
    qint64 most = 0;
    for (int pattern = 0; pattern < (1 << flags); ++pattern) {
        const qint64 drawn = drawnTiles(columns, rows, passes, [&](int p, int y, int x) {
            int bit = 0;
            for (int q = 0; q < p; ++q)
                bit += (columns << q) * (rows << q);
            bit += y * (columns << p) + x;
            return (pattern >> bit) & 1;
        });
        QVERIFY(double(drawn) <= r.maxTiles);
        most = std::max(most, drawn);
    }
    QCOMPARE(double(most), r.maxTiles);
}

void TestParamPanel::simulatedControlFollowsTheRules()
{
    SimulatedControl control(2, 7, 4);
    QList<int> seen;
    control.onValueChanged([&](int v) { seen.append(v); });

    control.setValue(4);
    QVERIFY(seen.isEmpty());
    control.setValue(9);
    QCOMPARE(control.value(), 7);
    control.setMaximum(1); // pulls the minimum down
    QCOMPARE(control.minimum(), 1);
    QCOMPARE(control.value(), 1);
    control.setMinimum(2); // pulls the maximum up
    QCOMPARE(control.maximum(), 2);
    QCOMPARE(control.value(), 2);
    QCOMPARE(seen, (QList<int>{7, 1, 2}));

    // A receiver that sets the control again: the later receivers get the first value last.
    SimulatedControl nested(0, 10, 0);
    QList<int> later;
    nested.onValueChanged([&](int v) {
        if (v == 5)
            nested.setValue(6);
    });
    nested.onValueChanged([&](int v) { later.append(v); });
    nested.setValue(5);
    QCOMPARE(nested.value(), 6);
    QCOMPARE(later, (QList<int>{6, 5}));
}

QTEST_APPLESS_MAIN(TestParamPanel)
#include "tst_parampanel.moc"
