#include <QTest>

#include "candidateindex.h"
#include "literal.h"
#include "matching.h"
#include "perftestutil.h"

#include <climits>
#include <cmath>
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
    bool greyBlocks = false; // every block mid-grey: against two-level signatures, ties everywhere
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
                if (s.greyBlocks)
                    for (auto &channel : b.mean)
                        for (int &m : channel)
                            m = 128;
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


// Photo-like signatures: a base colour with a gradient over the cells and a little noise, so that
// a block lies near a few candidates and far from most, as with real pictures. That is where the
// search leaves candidates out; uniform random signatures would leave it nothing to skip.
void photoMean(std::mt19937 &rng, int (&mean)[3][16], bool symmetric)
{
    for (int k = 0; k < 3; ++k) {
        const int base = int(rng() % 256);
        const int gx = symmetric ? 0 : int(rng() % 41) - 20;
        const int gy = int(rng() % 41) - 20;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                mean[k][4 * i + j] = std::clamp(base + gx * (2 * i - 3) / 2 + gy * (2 * j - 3) / 2 + int(rng() % 7) - 3, 0, 255);
        if (symmetric) // the left half mirrored onto the right: the picture equals its mirror
            for (int i = 2; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    mean[k][4 * i + j] = mean[k][4 * (3 - i) + j];
    }
}

void mirrored(const int (&in)[3][16], int (&out)[3][16], bool leftRight)
{
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                out[k][4 * i + j] = leftRight ? in[k][4 * (3 - i) + j] : in[k][4 * i + 3 - j];
}

// The variants of one picture in the order the variant pass makes them, with the signatures a
// mirror gives: O, O mirrored, that turned half a turn, that mirrored; the turned crop R, R mirrored.
QList<ImgBase> photoVariants(std::mt19937 &rng, int flip, bool symmetric)
{
    QList<ImgBase> out(flip == 2 ? 6 : flip == 1 ? 2 : 1);
    photoMean(rng, out[0].mean, symmetric);
    if (flip >= 1)
        mirrored(out[0].mean, out[1].mean, true);
    if (flip == 2) {
        mirrored(out[1].mean, out[2].mean, false);
        mirrored(out[2].mean, out[3].mean, true);
        photoMean(rng, out[4].mean, symmetric);
        mirrored(out[4].mean, out[5].mean, true);
    }
    return out;
}

struct PhotoSetup {
    int flip;
    int distance;
    int pictures;     // distinct pictures
    int copies;       // the library over again, as folders hard-linked into more folders give
    bool nearCopies;  // copies moved by up to 2 per cell instead of equal
    int dirs;         // entries of listImgBase the variants are split into
    bool variable;
    int numPasse;
};

void makePhotoState(MosaicState &state, const PhotoSetup &s, int rows, int columns, unsigned seed)
{
    std::mt19937 rng(seed);
    state.flip = s.flip;
    state.distanceMin = s.distance;
    state.tileVariable = s.variable;
    state.nbPasse = 3;
    state.numPasse = s.numPasse;
    QList<ImgBase> pictures;
    for (int p = 0; p < s.pictures; ++p)
        pictures += photoVariants(rng, s.flip, p % 10 == 0);
    QList<ImgBase> all;
    for (int copy = 0; copy < s.copies; ++copy) {
        for (ImgBase img : pictures) {
            if (copy > 0 && s.nearCopies)
                for (auto &channel : img.mean)
                    for (int &m : channel)
                        m = std::clamp(m + int(rng() % 5) - 2, 0, 255);
            all.append(img);
        }
    }
    const int perDir = (all.size() + s.dirs - 1) / s.dirs;
    for (int t = 0; t < s.dirs; ++t)
        state.listImgBase.append(BaseDir{QDir(), all.mid(t * perDir, perDir), {}});
    for (int p = 0; p <= s.numPasse; ++p) {
        BlockGrid grid;
        for (int r = 0; r < rows; ++r) {
            QList<Block> line;
            for (int c = 0; c < columns; ++c) {
                Block b;
                const int kind = int(rng() % 3);
                if (kind == 2 || all.isEmpty()) {
                    photoMean(rng, b.mean, false);
                } else {
                    // A candidate itself (distance 0, tied with its copies) or one moved a little.
                    const ImgBase &near = all.at(int(rng() % all.size()));
                    for (int k = 0; k < 3; ++k)
                        for (int n = 0; n < 16; ++n)
                            b.mean[k][n] = kind == 0 ? near.mean[k][n] : std::clamp(near.mean[k][n] + int(rng() % 9) - 4, 0, 255);
                }
                b.detail = s.variable && rng() % 3 == 0;
                b.placed = s.variable && rng() % 3 == 0;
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
        QTest::addColumn<bool>("grey");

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
            // Signatures with no structure, where no bound thins the candidates out and they are
            // measured whole, with ties everywhere.
            {"large library of two levels, distance 1", {2, 1, {7000}, 4, 6, 2, false, 0, false}},
            {"large library of two levels, distance 0", {1, 0, {7000}, 4, 6, 2, false, 0, false}},
            {"large library of three levels, earlier choices", {2, 2, {3000, 4000}, 4, 6, 3, true, 1, true}},
            {"large library of two levels, grey blocks", {2, 1, {7000}, 4, 6, 2, false, 0, false, true}},
            {"large library of two levels, grey blocks, distance 0", {0, 0, {7000}, 4, 6, 2, false, 0, false, true}},
        };
        for (const Row &row : rows) {
            for (int threads : {1, 2, 0}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, threads %2").arg(row.name).arg(threads)))
                    << row.s.flip << row.s.distance << row.s.dirSizes << row.s.rows << row.s.columns << row.s.palette
                    << row.s.variable << row.s.numPasse << row.s.staleTiles << row.s.greyBlocks;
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
        QFETCH(bool, grey);
        const int threads = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), -1).toInt();

        const Setup setup{flip, distance, dirSizes, rows, columns, palette, variable, numPasse, stale, grey};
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

    // Libraries large enough that the search files most candidates in its grid and leaves most of
    // them out, with the ties real libraries give: copies of every picture (folders hard-linked
    // into more folders), pictures equal to their mirror, blocks equal to a candidate.
    void photoLibraries_data()
    {
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("nearCopies");
        QTest::addColumn<int>("dirs");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("numPasse");
        QTest::addColumn<int>("threads");

        struct Row {
            const char *name;
            PhotoSetup s;
        };
        const Row rows[] = {
            {"six orientations, distance 1", {2, 1, 1500, 1, false, 1, false, 0}},
            {"six orientations, distance 1, three copies", {2, 1, 700, 3, false, 1, false, 0}},
            {"six orientations, distance 0, two copies", {2, 0, 700, 2, false, 1, false, 0}},
            {"six orientations, distance 3, near copies", {2, 3, 500, 3, true, 1, false, 0}},
            {"mirror, distance 2, two copies", {1, 2, 2500, 2, false, 1, false, 0}},
            {"no orientation, distance 1, copies", {0, 1, 3000, 2, false, 1, false, 0}},
            {"no orientation, distance 40", {0, 40, 5000, 1, false, 1, false, 0}},
            {"copies in three entries, picture numbers shared", {2, 1, 600, 3, false, 3, false, 0}},
            {"variable, first pass", {2, 1, 900, 2, false, 1, true, 0}},
            {"variable, middle pass, near copies", {2, 2, 900, 2, true, 1, true, 1}},
            {"variable, last pass, distance 0", {1, 0, 2500, 2, false, 1, true, 2}},
        };
        for (const Row &row : rows)
            for (int threads : {1, 2, 0})
                QTest::newRow(qPrintable(QStringLiteral("%1, threads %2").arg(row.name).arg(threads)))
                    << row.s.flip << row.s.distance << row.s.pictures << row.s.copies << row.s.nearCopies << row.s.dirs
                    << row.s.variable << row.s.numPasse << threads;
    }

    void photoLibraries()
    {
        QFETCH(int, flip);
        QFETCH(int, distance);
        QFETCH(int, pictures);
        QFETCH(int, copies);
        QFETCH(bool, nearCopies);
        QFETCH(int, dirs);
        QFETCH(bool, variable);
        QFETCH(int, numPasse);
        QFETCH(int, threads);
        const PhotoSetup setup{flip, distance, pictures, copies, nearCopies, dirs, variable, numPasse};
        const int rows = 6, columns = 9;
        for (unsigned seed = 1; seed <= 2; ++seed) {
            MosaicState fast, plain;
            makePhotoState(fast, setup, rows, columns, seed);
            makePhotoState(plain, setup, rows, columns, seed);
            fast.threads = threads;
            determinationImgBase(fast, columns, rows);
            literal::determinationImgBase(plain, columns, rows);
            const QString diff = gridDifference(fast.blocks, plain.blocks);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(diff)));
        }
    }

    // The window of the distance rule ends at the grid: a distance of any size, up to the largest
    // int, chooses what a distance just covering the grid chooses (and returns, where a window
    // walked position by position would take hours).
    void distanceBeyondTheGrid_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("threads");
        for (int distance : {100000, INT_MAX - 1, INT_MAX}) {
            for (bool variable : {false, true}) {
                for (int threads : {1, 0}) {
                    QTest::newRow(qPrintable(QStringLiteral("distance %1, %2, threads %3")
                                                 .arg(distance).arg(variable ? "variable" : "fixed").arg(threads)))
                        << distance << variable << threads;
                }
            }
        }
    }

    void distanceBeyondTheGrid()
    {
        QFETCH(int, distance);
        QFETCH(bool, variable);
        QFETCH(int, threads);
        const int rows = 7, columns = 8;
        const int covering = rows + columns; // every block of the grid in every window
        // More pictures than the window can exclude, and fewer, so the fallback is reached too.
        for (int pictures : {90, 20}) {
            const PhotoSetup setup{2, covering, pictures, 1, false, 1, variable, variable ? 1 : 0};
            MosaicState huge, reference, plain;
            makePhotoState(huge, setup, rows, columns, 5);
            makePhotoState(reference, setup, rows, columns, 5);
            makePhotoState(plain, setup, rows, columns, 5);
            huge.distanceMin = distance;
            plain.distanceMin = distance;
            huge.threads = threads;
            determinationImgBase(huge, columns, rows);
            determinationImgBase(reference, columns, rows);
            literal::determinationImgBase(plain, columns, rows);
            QString diff = gridDifference(huge.blocks, reference.blocks);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 pictures, against distance %2: %3").arg(pictures).arg(covering).arg(diff)));
            diff = gridDifference(huge.blocks, plain.blocks);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 pictures, against the plain scan: %2").arg(pictures).arg(diff)));

            // The single-block entry point walks the same clamped window.
            MosaicState one;
            makePhotoState(one, setup, rows, columns, 5);
            one.distanceMin = distance;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    if (isFilledThisPass(one, one.blocks[one.numPasse][r][c]))
                        rechercheImgBase(one, one.blocks[one.numPasse][r][c], r, c);
            diff = gridDifference(one.blocks, plain.blocks);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 pictures, block by block: %2").arg(pictures).arg(diff)));
        }
    }

    // The bound that lets the search leave candidates out never exceeds the distance, on the pairs
    // where it comes closest: every cell's squared distance one below a perfect square (each
    // rounding down loses almost a whole unit), equal differences throughout (the triangle
    // inequality holds with equality), extremes of the range; and on random pairs.
    void boundBelowDistance_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("every squared distance one below a square") << 0;
        QTest::newRow("the same difference in every cell") << 1;
        QTest::newRow("black against white") << 2;
        QTest::newRow("equal signatures") << 3;
        QTest::newRow("differences cancelling within quadrants") << 4;
        QTest::newRow("random pairs") << 5;
    }

    void boundBelowDistance()
    {
        QFETCH(int, kind);
        std::mt19937 rng(17);
        int tightest = INT_MAX;
        for (int trial = 0; trial < 20000; ++trial) {
            int a[3][16], b[3][16];
            for (int k = 0; k < 3; ++k) {
                for (int n = 0; n < 16; ++n) {
                    a[k][n] = int(rng() % 256);
                    b[k][n] = a[k][n];
                }
            }
            const int step = 1 + int(rng() % 40);
            for (int n = 0; n < 16; ++n) {
                switch (kind) {
                case 0: { // every cell at dr^2 + dg^2 + db^2 = m^2 - 1: 3, 8, 24, 35, 48, 80, 99, 120, 440
                    const int triples[][3] = {{1, 1, 1}, {2, 2, 0}, {4, 2, 2}, {5, 3, 1}, {4, 4, 4},
                                              {8, 4, 0}, {7, 7, 1}, {10, 4, 2}, {20, 6, 2}};
                    const int *t = triples[trial % 9];
                    a[0][n] = 100 + t[0];
                    a[1][n] = 100 + t[1];
                    a[2][n] = 100 + t[2];
                    b[0][n] = b[1][n] = b[2][n] = 100;
                    break;
                }
                case 1:
                    for (int k = 0; k < 3; ++k)
                        b[k][n] = std::clamp(a[k][n] + (k == 0 ? step : -step / 2), 0, 255);
                    break;
                case 2:
                    for (int k = 0; k < 3; ++k) {
                        a[k][n] = 0;
                        b[k][n] = 255;
                    }
                    break;
                case 3:
                    break;
                case 4:
                    for (int k = 0; k < 3; ++k)
                        b[k][n] = std::clamp(a[k][n] + ((n & 1) ? step : -step), 0, 255);
                    break;
                default:
                    for (int k = 0; k < 3; ++k)
                        b[k][n] = int(rng() % 256);
                    break;
                }
            }
            int exact = 0;
            for (int n = 0; n < 16; ++n) {
                const double dr = a[0][n] - b[0][n], dg = a[1][n] - b[1][n], db = a[2][n] - b[2][n];
                exact += int(std::floor(std::sqrt(dr * dr + dg * dg + db * db)));
            }
            QCOMPARE(CandidateIndex::distance(a, b), exact);
            const int bound = CandidateIndex::lowerBound(a, b);
            QVERIFY2(bound <= exact, qPrintable(QStringLiteral("trial %1: bound %2 above distance %3").arg(trial).arg(bound).arg(exact)));
            tightest = std::min(tightest, exact - bound);
            // Nor does the bound from the sums of all cells rule out a candidate that can win:
            // one at distance D beats a running best of D + 1.
            QVERIFY2(CandidateIndex::canBeat(a, b, exact + 1), qPrintable(QStringLiteral("trial %1").arg(trial)));
        }
        // Not vacuous: where every cell loses almost a whole unit to the rounding and the triangle
        // inequality is tight, the bound meets the distance.
        if (kind == 0)
            QCOMPARE(tightest, 0);
    }

    // Signatures outside 0..255, which no picture gives, still get the plain scan's choices. Two
    // candidates copy one block's signature but for one cell, where the value out of range decides
    // between them: brought into range it would decide the other way.
    void signaturesOutOfRange_data()
    {
        QTest::addColumn<bool>("inCandidate");
        QTest::addColumn<int>("value");
        QTest::newRow("candidate above 255") << true << 300;
        QTest::newRow("candidate below 0") << true << -40;
        QTest::newRow("block above 255") << false << 1000;
        QTest::newRow("block below 0") << false << -200;
    }

    void signaturesOutOfRange()
    {
        QFETCH(bool, inCandidate);
        QFETCH(int, value);
        const int edge = value > 255 ? 255 : 0;
        const int inward = value > 255 ? -50 : 50;
        for (int threads : {1, 0}) {
            MosaicState fast, plain;
            for (MosaicState *state : {&fast, &plain}) {
                makeState(*state, {2, 1, {3000}, 5, 6, 3, false, 0, false}, 9);
                Block &block = state->blocks[0][2][3];
                ImgBase &a = state->listImgBase[0].images[1234];
                ImgBase &b = state->listImgBase[0].images[2100];
                std::copy(&block.mean[0][0], &block.mean[0][0] + 48, &a.mean[0][0]);
                std::copy(&block.mean[0][0], &block.mean[0][0] + 48, &b.mean[0][0]);
                if (inCandidate) {
                    // Block cell (edge, 100, 100); a (value, 130, 100); b (edge, 100, 135).
                    block.mean[0][5] = b.mean[0][5] = edge;
                    block.mean[1][5] = b.mean[1][5] = block.mean[2][5] = a.mean[2][5] = 100;
                    a.mean[0][5] = value;
                    a.mean[1][5] = 130;
                    b.mean[2][5] = 135;
                } else {
                    // Block cell (value, 100, 100); a (edge, 200, 100); b (edge + inward, 100, 100).
                    block.mean[0][5] = value;
                    block.mean[1][5] = b.mean[1][5] = 100;
                    block.mean[2][5] = a.mean[2][5] = b.mean[2][5] = 100;
                    a.mean[0][5] = edge;
                    a.mean[1][5] = 200;
                    b.mean[0][5] = edge + inward;
                }
            }
            fast.threads = threads;
            determinationImgBase(fast, 6, 5);
            literal::determinationImgBase(plain, 6, 5);
            const QString diff = gridDifference(fast.blocks, plain.blocks);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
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
