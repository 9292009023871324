#include <QTest>

#include "literal.h"
#include "matching.h"
#include "perftestutil.h"

#include <random>

using namespace perftest;

namespace {

// Signatures drawn from a small palette, so that distances tie often and the tie-break, the
// self-exclusion and the window rule all decide real cases.
void randomMean(std::mt19937 &rng, int (&mean)[3][16], int palette)
{
    std::uniform_int_distribution<int> pick(0, palette - 1);
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 16; ++n)
            mean[k][n] = palette >= 256 ? pick(rng) : pick(rng) * 255 / std::max(1, palette - 1);
}

struct Setup {
    int flip;
    int distance;
    QList<int> dirSizes; // variants per entry of listImgBase
    int rows;
    int columns;
    int palette;
    bool variable;     // variable tiles, with detail and placed flags drawn at random
    int numPasse;
    bool staleTiles;   // blocks hold choices from an earlier call before matching
};

void makeState(MosaicState &state, const Setup &s, unsigned seed)
{
    std::mt19937 rng(seed);
    state.flip = s.flip;
    state.distanceMin = s.distance;
    state.tileVariable = s.variable;
    state.nbPasse = 3;
    state.numPasse = s.numPasse;
    for (int size : s.dirSizes) {
        BaseDir dir;
        for (int v = 0; v < size; ++v) {
            ImgBase img;
            img.path = QStringLiteral("/p%1").arg(v);
            randomMean(rng, img.mean, s.palette);
            dir.images.append(img);
        }
        state.listImgBase.append(dir);
    }
    for (int p = 0; p <= s.numPasse; ++p) {
        BlockGrid grid;
        for (int r = 0; r < s.rows; ++r) {
            QList<Block> line;
            for (int c = 0; c < s.columns; ++c) {
                Block b;
                randomMean(rng, b.mean, s.palette);
                b.detail = s.variable && rng() % 3 == 0;
                b.placed = s.variable && rng() % 3 == 0;
                if (s.staleTiles && rng() % 2 == 0 && !s.dirSizes.isEmpty() && s.dirSizes[0] > 0) {
                    b.tileIndex = 0;
                    b.variantIndex = int(rng() % s.dirSizes[0]);
                }
                line.append(b);
            }
            grid.append(line);
        }
        state.blocks.append(grid);
    }
}

} // namespace

class TestExactMatching : public QObject
{
    Q_OBJECT

private slots:
    // determinationImgBase chooses, block for block, what the plain exhaustive scan chooses, and
    // records the same colour differences, whatever the thread count.
    void sameChoices_data()
    {
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("distance");
        QTest::addColumn<QList<int>>("dirSizes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("palette");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("numPasse");
        QTest::addColumn<bool>("stale");

        struct Row {
            const char *name;
            Setup s;
        };
        const Row rows[] = {
            {"six orientations, distance 1", {2, 1, {600}, 9, 13, 256, false, 0, false}},
            {"six orientations, distance 1, few colours", {2, 1, {240}, 9, 13, 3, false, 0, false}},
            {"mirror, distance 2, ties", {1, 2, {80}, 8, 11, 2, false, 0, false}},
            {"no orientation, distance 3", {0, 3, {60}, 8, 10, 4, false, 0, false}},
            {"distance 0, ties everywhere", {2, 0, {120}, 7, 9, 2, false, 0, false}},
            {"library smaller than the window: fallback", {2, 2, {30}, 6, 8, 3, false, 0, false}},
            {"one picture only", {1, 1, {2}, 4, 5, 3, false, 0, false}},
            {"several entries, picture numbers shared", {1, 1, {14, 9, 20}, 6, 7, 3, false, 0, false}},
            {"entries not a multiple of the orientations", {2, 1, {13, 7}, 6, 7, 3, false, 0, false}},
            {"an empty entry first", {0, 1, {0, 25}, 5, 6, 4, false, 0, false}},
            {"no candidate at all", {0, 1, {}, 3, 4, 4, false, 0, false}},
            {"variable, first pass", {2, 1, {90}, 8, 9, 3, true, 0, false}},
            {"variable, middle pass", {2, 1, {90}, 8, 9, 3, true, 1, false}},
            {"variable, last pass", {1, 2, {40}, 8, 9, 3, true, 2, false}},
            {"earlier choices left in the grid", {1, 2, {40}, 8, 9, 3, true, 1, true}},
            {"earlier choices, distance 0", {2, 0, {40}, 8, 9, 3, true, 2, true}},
        };
        for (const Row &row : rows) {
            for (int threads : {1, 2, 0}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, threads %2").arg(row.name).arg(threads)))
                    << row.s.flip << row.s.distance << row.s.dirSizes << row.s.rows << row.s.columns << row.s.palette
                    << row.s.variable << row.s.numPasse << row.s.staleTiles;
            }
        }
    }

    void sameChoices()
    {
        QFETCH(int, flip);
        QFETCH(int, distance);
        QFETCH(QList<int>, dirSizes);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, palette);
        QFETCH(bool, variable);
        QFETCH(int, numPasse);
        QFETCH(bool, stale);
        const int threads = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), -1).toInt();

        const Setup setup{flip, distance, dirSizes, rows, columns, palette, variable, numPasse, stale};
        for (unsigned seed = 1; seed <= 3; ++seed) {
            MosaicState fast, plain;
            makeState(fast, setup, seed);
            makeState(plain, setup, seed);
            fast.threads = threads;
            determinationImgBase(fast, columns, rows);
            literal::determinationImgBase(plain, columns, rows);
            const QString diff = gridDifference(fast.blocks, plain.blocks);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(diff)));
        }
    }

    // Counts smaller than the grid leave the blocks outside them alone, as the plain loop does.
    void partialGrid()
    {
        for (int threads : {1, 0}) {
            MosaicState fast, plain;
            makeState(fast, {2, 1, {60}, 6, 8, 3, false, 0, true}, 7);
            makeState(plain, {2, 1, {60}, 6, 8, 3, false, 0, true}, 7);
            fast.threads = threads;
            determinationImgBase(fast, 5, 4);
            literal::determinationImgBase(plain, 5, 4);
            const QString diff = gridDifference(fast.blocks, plain.blocks);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }
};

QTEST_GUILESS_MAIN(TestExactMatching)
#include "tst_exactmatching.moc"
