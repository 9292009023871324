#include <QTest>

#include "detail.h"
#include "enginetestutil.h"

using namespace testutil;

using CellColours = QList<QRgb>; // 16 cells, index 4 * column + row

Q_DECLARE_METATYPE(CellColours)

namespace {

Block blockOf(const CellColours &cells)
{
    Block b;
    for (int n = 0; n < 16; ++n) {
        b.mean[0][n] = qRed(cells.at(n));
        b.mean[1][n] = qGreen(cells.at(n));
        b.mean[2][n] = qBlue(cells.at(n));
    }
    return b;
}

CellColours cells(int firstCount, QRgb first, QRgb rest)
{
    CellColours out;
    for (int n = 0; n < 16; ++n)
        out.append(n < firstCount ? first : rest);
    return out;
}

} // namespace

class TestDetail : public QObject
{
    Q_OBJECT

private slots:
    void criterion_data()
    {
        QTest::addColumn<CellColours>("cells");
        QTest::addColumn<bool>("detail");

        QTest::newRow("uniform: total 0") << cells(16, qRgb(40, 90, 200), 0) << false;
        // Mean (7, 7, 7); distances 12 and 39: 12 * 12 + 4 * 39 = 300, not above the threshold.
        QTest::newRow("total exactly 300") << cells(12, qRgb(0, 0, 0), qRgb(30, 30, 30)) << false;
        // Distances 12 and 41: 308.
        QTest::newRow("total 308") << cells(12, qRgb(0, 0, 0), qRgb(31, 31, 31)) << true;
        // Mean (127, 127, 127); distances 219 and 221: 3520.
        QTest::newRow("half black, half white") << cells(8, qRgb(0, 0, 0), qRgb(255, 255, 255)) << true;
        // Mean (106, 100, 100): 15 * 6 + 94 = 184.
        QTest::newRow("one red-shifted cell") << cells(15, qRgb(100, 100, 100), qRgb(200, 100, 100)) << false;
        // The odd cells can sit anywhere: the criterion does not care about the layout.
        CellColours spread = cells(16, qRgb(0, 0, 0), 0);
        spread[3] = spread[6] = spread[9] = spread[12] = qRgb(31, 31, 31);
        QTest::newRow("308 spread over the grid") << spread << true;
    }

    void criterion()
    {
        QFETCH(CellColours, cells);
        QFETCH(bool, detail);
        QCOMPARE(needsDetail(blockOf(cells)), detail);
    }

    // A block drawn in pass 0 covers its four children in pass 1: they are placed and not
    // evaluated. The children of a detailed block are evaluated.
    void flagsFollowTheParent()
    {
        MosaicState state;
        const Block plain = uniformBlock(50, 50, 50);
        const Block busy = blockOf(cells(8, qRgb(0, 0, 0), qRgb(255, 255, 255)));

        BlockGrid pass0 = {{plain, busy}};
        state.blocks.append(pass0);
        state.numPasse = 0;
        determinationDetail(state, 2, 1);
        const BlockGrid &g0 = state.blocks.at(0);
        QVERIFY(!g0[0][0].placed && !g0[0][1].placed);
        QVERIFY(!g0[0][0].detail);
        QVERIFY(g0[0][1].detail);

        // The composition drew the plain block.
        state.blocks[0][0][0].placed = true;

        // Pass 1: twice the columns and rows; every child is busy, so any evaluated child
        // shows detail, and a child that was not evaluated keeps detail false.
        BlockGrid pass1(2, QList<Block>(4, busy));
        state.blocks.append(pass1);
        state.numPasse = 1;
        determinationDetail(state, 4, 2);
        const BlockGrid &g1 = state.blocks.at(1);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 4; ++c) {
                const bool underPlain = c < 2;
                QCOMPARE(g1[r][c].placed, underPlain);
                QCOMPARE(g1[r][c].detail, !underPlain);
            }
        }
    }

    void passZeroClearsPlaced()
    {
        MosaicState state;
        Block b = uniformBlock(1, 2, 3);
        b.placed = true;
        b.detail = true;
        state.blocks.append(BlockGrid{{b}});
        determinationDetail(state, 1, 1);
        QVERIFY(!state.blocks[0][0][0].placed);
        QVERIFY(!state.blocks[0][0][0].detail);
    }

    // Counts beyond the grid, or a pass without a grid, read nothing outside the lists.
    void countsLargerThanTheGridAreHarmless()
    {
        MosaicState state;
        state.blocks.append(BlockGrid{{uniformBlock(0, 0, 0)}});
        determinationDetail(state, 5, 5);
        state.numPasse = 3;
        determinationDetail(state, 5, 5);
        QCOMPARE(state.blocks.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDetail)
#include "tst_detail.moc"
