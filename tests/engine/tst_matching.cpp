#include <QColor>
#include <QTest>

#include "enginetestutil.h"
#include "matching.h"

using namespace testutil;

namespace {

// n pictures at increasing distance from a black block: picture k is uniform (10k, 10k, 10k),
// so without any rule the block takes variant 0, then 1, and so on.
BaseDir ladder(int pictures, int perPicture)
{
    BaseDir d;
    for (int k = 0; k < pictures; ++k)
        for (int v = 0; v < perPicture; ++v)
            d.images.append(uniformVariant(10 * k, 10 * k, 10 * k, QStringLiteral("/p%1").arg(k)));
    return d;
}

// A rows x columns grid of black blocks, none holding a tile.
BlockGrid blackGrid(int rows, int columns)
{
    return BlockGrid(rows, QList<Block>(columns, uniformBlock(0, 0, 0)));
}

QRgb rgbOfHue(int hue)
{
    return QColor::fromHsv(hue, 255, 255).rgb();
}

} // namespace

class TestMatching : public QObject
{
    Q_OBJECT

private slots:
    // The window of distance d: rows row - d to row + d, columns column - d to column.
    void distanceWindow_data()
    {
        QTest::addColumn<QPoint>("shown"); // (column, row) of a block showing picture 0
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("chosen");

        QTest::newRow("upper left excludes") << QPoint(0, 0) << 1 << 1;
        QTest::newRow("above excludes") << QPoint(1, 0) << 1 << 1;
        QTest::newRow("left excludes") << QPoint(0, 1) << 1 << 1;
        QTest::newRow("upper right allows") << QPoint(2, 0) << 1 << 0;
        QTest::newRow("right allows") << QPoint(2, 1) << 1 << 0;
        QTest::newRow("lower left excludes") << QPoint(0, 2) << 1 << 1;
        QTest::newRow("below excludes") << QPoint(1, 2) << 1 << 1;
        QTest::newRow("lower right allows") << QPoint(2, 2) << 1 << 0;
        QTest::newRow("distance 0 excludes nothing") << QPoint(0, 1) << 0 << 0;
        QTest::newRow("two to the left with distance 1") << QPoint(-1, 1) << 1 << 0;
        QTest::newRow("two to the left with distance 2") << QPoint(-1, 1) << 2 << 1;
    }

    void distanceWindow()
    {
        QFETCH(QPoint, shown);
        QFETCH(int, distance);
        QFETCH(int, chosen);

        // Matching the block at row 1, column 2 of a 3 x 5 grid (shown.x is relative to column 1).
        MosaicState state;
        state.distanceMin = distance;
        state.listImgBase.append(ladder(3, 1));
        state.blocks.append(blackGrid(3, 5));
        BlockGrid &grid = state.blocks[0];
        grid[shown.y()][shown.x() + 1].tileIndex = 0;
        grid[shown.y()][shown.x() + 1].variantIndex = 0;

        Block &block = grid[1][2];
        rechercheImgBase(state, block, 1, 2);
        QCOMPARE(block.variantIndex, chosen);
        QCOMPARE(block.tileIndex, 0);
    }

    // At the top-left corner everything of the window is outside the grid or still empty.
    void cornerExcludesNothing()
    {
        MosaicState state;
        state.distanceMin = 1;
        state.listImgBase.append(ladder(3, 1));
        state.blocks.append(blackGrid(2, 2));
        determinationImgBase(state, 2, 2);
        const BlockGrid &g = state.blocks.first();
        QCOMPARE(g[0][0].variantIndex, 0);
        QCOMPARE(g[0][1].variantIndex, 1);
        QCOMPARE(g[1][0].variantIndex, 1); // picture 0 is above, picture 1 upper right is allowed
        QCOMPARE(g[1][1].variantIndex, 2);
    }

    void ties_data()
    {
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("chosen");
        QTest::newRow("two pictures at the same distance: the earlier") << 0 << 2;
        QTest::newRow("a mirror with the same signature: the unmirrored") << 1 << 2;
    }

    void ties()
    {
        QFETCH(int, flip);
        QFETCH(int, chosen);
        MosaicState state;
        state.flip = flip;
        BaseDir d;
        d.images = {uniformVariant(30, 0, 0), uniformVariant(30, 0, 0), uniformVariant(0, 0, 20), uniformVariant(0, 0, 20)};
        state.listImgBase.append(d);
        Block block = uniformBlock(0, 0, 0);
        rechercheImgBase(state, block, 0, 0);
        QCOMPARE(block.variantIndex, chosen);
    }

    // A perfect match cannot be replaced, and each cell's distance is truncated before adding.
    void distancesAddTruncatedCells()
    {
        MosaicState state;
        BaseDir d;
        // Cell distance sqrt(2) = 1.41 in every cell: total 16, not 22.
        ImgBase a = uniformVariant(1, 1, 0);
        // Cell distance 0 in 15 cells and 17 in one: total 17.
        ImgBase b = uniformVariant(0, 0, 0);
        b.mean[0][5] = 17;
        d.images = {b, a};
        state.listImgBase.append(d);
        Block block = uniformBlock(0, 0, 0);
        rechercheImgBase(state, block, 0, 0);
        QCOMPARE(block.variantIndex, 1);

        d.images.prepend(uniformVariant(0, 0, 0));
        state.listImgBase[0] = d;
        rechercheImgBase(state, block, 0, 0);
        QCOMPARE(block.variantIndex, 0);
    }

    // With mirrors, variants 2k and 2k + 1 are picture k: a left neighbour showing the mirrored
    // copy of picture 0 excludes the unmirrored one too.
    void mirroredSiblingIsExcluded()
    {
        MosaicState state;
        state.flip = 1;
        state.distanceMin = 1;
        state.listImgBase.append(ladder(3, 2));
        state.blocks.append(blackGrid(1, 2));
        state.blocks[0][0][0].tileIndex = 0;
        state.blocks[0][0][0].variantIndex = 1;
        Block &block = state.blocks[0][0][1];
        rechercheImgBase(state, block, 0, 1);
        QCOMPARE(block.variantIndex, 2);
    }

    // The block's own provisional choice excludes the later variants of the same picture.
    void provisionalChoiceExcludesItsSiblings_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("chosen");
        QTest::newRow("with the rule: first variant of picture 0 keeps its place, picture 1 beats it") << 1 << 2;
        QTest::newRow("without the rule: the closest variant") << 0 << 1;
    }

    void provisionalChoiceExcludesItsSiblings()
    {
        QFETCH(int, distance);
        QFETCH(int, chosen);
        MosaicState state;
        state.flip = 1;
        state.distanceMin = distance;
        BaseDir d;
        d.images = {uniformVariant(50, 0, 0), uniformVariant(10, 0, 0), uniformVariant(30, 0, 0), uniformVariant(40, 0, 0)};
        state.listImgBase.append(d);
        state.blocks.append(blackGrid(1, 1));
        Block &block = state.blocks[0][0][0];
        rechercheImgBase(state, block, 0, 0);
        QCOMPARE(block.variantIndex, chosen);
    }

    // A library too small for the distance rule: the best picture regardless of the rule.
    void noCandidateLeftTakesTheBestWithoutTheRule()
    {
        MosaicState state;
        state.distanceMin = 2;
        state.listImgBase.append(ladder(2, 1));
        state.blocks.append(blackGrid(3, 3));
        determinationImgBase(state, 3, 3);
        for (const QList<Block> &row : state.blocks.first())
            for (const Block &b : row)
                QVERIFY(b.hasTile());
        // (0, 0) takes 0, (0, 1) takes 1, (0, 2) sees both: the best without the rule is 0.
        QCOMPARE(state.blocks[0][0][2].variantIndex, 0);
    }

    void noVariantLeavesTheBlockWithoutTile()
    {
        MosaicState state;
        state.listImgBase.append(BaseDir());
        state.blocks.append(blackGrid(1, 1));
        determinationImgBase(state, 1, 1);
        QVERIFY(!state.blocks[0][0][0].hasTile());
    }

    void colourDifferences_data()
    {
        QTest::addColumn<QRgb>("variant");
        QTest::addColumn<QRgb>("block");
        QTest::addColumn<int>("hueDiff");
        QTest::addColumn<int>("satDiff");
        QTest::addColumn<int>("valDiff");

        QTest::newRow("hue 350 on 10 wraps to -20") << rgbOfHue(350) << rgbOfHue(10) << -20 << 0 << 0;
        QTest::newRow("hue 10 on 350 wraps to 20") << rgbOfHue(10) << rgbOfHue(350) << 20 << 0 << 0;
        QTest::newRow("achromatic on hue 200: -201 wraps to 159") << qRgb(128, 128, 128) << rgbOfHue(200) << 159 << -255 << -127;
        QTest::newRow("brighter and greyer") << qRgb(255, 51, 51) << qRgb(200, 0, 0) << 0 << -51 << 55;
        QTest::newRow("exactly 180 stays") << qRgb(0, 255, 255) << qRgb(255, 0, 0) << 180 << 0 << 0;
        QTest::newRow("exactly -180 stays") << qRgb(0, 255, 0) << qRgb(255, 0, 255) << -180 << 0 << 0;
    }

    void colourDifferences()
    {
        QFETCH(QRgb, variant);
        QFETCH(QRgb, block);
        QFETCH(int, hueDiff);
        QFETCH(int, satDiff);
        QFETCH(int, valDiff);

        MosaicState state;
        BaseDir d;
        d.images.append(uniformVariant(qRed(variant), qGreen(variant), qBlue(variant)));
        state.listImgBase.append(d);
        Block b = uniformBlock(qRed(block), qGreen(block), qBlue(block));
        rechercheImgBase(state, b, 0, 0);
        QCOMPARE(b.hueDiff, hueDiff);
        QCOMPARE(b.satDiff, satDiff);
        QCOMPARE(b.valDiff, valDiff);
    }

    // The mean colour behind the differences is the integer mean of the 16 cells.
    void differencesUseTheIntegerMeanOfTheCells()
    {
        MosaicState state;
        BaseDir d;
        ImgBase v = uniformVariant(0, 0, 0);
        v.mean[0][0] = 31; // red mean 31 / 16 = 1
        d.images.append(v);
        state.listImgBase.append(d);
        Block b = uniformBlock(0, 0, 0);
        rechercheImgBase(state, b, 0, 0);
        QCOMPARE(b.valDiff, 1);
        QCOMPARE(b.satDiff, 255);
        QCOMPARE(b.hueDiff, 1); // red hue 0 minus achromatic -1
    }

    // Which blocks a pass fills; the composition uses the same rule.
    void selection_data()
    {
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("passes");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<bool>("filled");

        QTest::newRow("fixed: every block") << false << 0 << 4 << true << true << true;
        QTest::newRow("first pass, plain") << true << 0 << 3 << false << false << true;
        QTest::newRow("first pass, detailed") << true << 0 << 3 << true << false << false;
        QTest::newRow("middle pass, plain, free") << true << 1 << 3 << false << false << true;
        QTest::newRow("middle pass, plain, covered") << true << 1 << 3 << false << true << false;
        QTest::newRow("middle pass, detailed, free") << true << 1 << 3 << true << false << false;
        QTest::newRow("last pass, detailed, free") << true << 2 << 3 << true << false << true;
        QTest::newRow("last pass, plain, covered") << true << 2 << 3 << false << true << false;
    }

    void selection()
    {
        QFETCH(bool, variable);
        QFETCH(int, pass);
        QFETCH(int, passes);
        QFETCH(bool, detail);
        QFETCH(bool, placed);
        QFETCH(bool, filled);

        MosaicState state;
        state.tileVariable = variable;
        state.nbPasse = passes;
        state.numPasse = pass;
        state.listImgBase.append(ladder(1, 1));
        for (int p = 0; p <= pass; ++p)
            state.blocks.append(blackGrid(1, 1));
        Block &b = state.blocks[pass][0][0];
        b.detail = detail;
        b.placed = placed;
        QCOMPARE(isFilledThisPass(state, b), filled);
        determinationImgBase(state, 1, 1);
        QCOMPARE(state.blocks[pass][0][0].hasTile(), filled);
    }
};

QTEST_GUILESS_MAIN(TestMatching)
#include "tst_matching.moc"
