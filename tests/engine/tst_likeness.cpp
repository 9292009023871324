// The likeness method: its cost, its exact pruning, the square distance rule, the use limits, the
// colour pull as drawn, determinism and the library index.

#include <QTemporaryDir>
#include <QtTest>

#include "driver.h"
#include "libraryindex.h"
#include "likeness.h"
#include "likenessreport.h"
#include "tilelibrary.h"
#include "variants.h"

#include "enginetestutil.h"

#include <algorithm>
#include <vector>

using namespace testutil;

namespace {

// A picture with a colour gradient and a few bands, so that its cells differ.
QImage patterned(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((seed * 37 + x * 5) % 256, (seed * 91 + y * 7) % 256,
                                    ((seed * 53) + ((x / 6 + y / 6) % 2) * 90) % 256));
    return img;
}

// The cost as the method defines it: the tile shifted by alpha toward the block's mean colour,
// then the plain squared error.
double shiftThenCompare(const quint8 *tile, const quint8 *block, double alpha)
{
    double total = 0;
    for (int k = 0; k < 3; ++k) {
        double tileMean = 0, blockMean = 0;
        for (int n = 0; n < 64; ++n) {
            tileMean += tile[64 * k + n] / 64.0;
            blockMean += block[64 * k + n] / 64.0;
        }
        for (int n = 0; n < 64; ++n) {
            const double moved = tile[64 * k + n] + alpha * (blockMean - tileMean);
            total += (moved - block[64 * k + n]) * (moved - block[64 * k + n]);
        }
    }
    return total;
}

struct Fixture {
    QTemporaryDir dir;
    QString library;
    QString reference;

    Fixture(int pictures, QSize referenceSize, int seed = 1)
    {
        library = dir.filePath(QStringLiteral("library"));
        QDir().mkpath(library);
        for (int i = 0; i < pictures; ++i)
            save(patterned(40 + i % 3 * 4, 40, seed * 1000 + i), QStringLiteral("%1/p%2.png").arg(library).arg(i, 3, 10, QLatin1Char('0')));
        reference = save(patterned(referenceSize.width(), referenceSize.height(), seed * 7 + 3), dir.filePath(QStringLiteral("ref.png")));
    }

    // Every one of the first `pictures` pictures as `copies` files (the same bytes under other names).
    void addCopies(int pictures, int copies) const
    {
        for (int i = 0; i < pictures; ++i)
            for (int c = 1; c < copies; ++c)
                QVERIFY(QFile::copy(QStringLiteral("%1/p%2.png").arg(library).arg(i, 3, 10, QLatin1Char('0')),
                                    QStringLiteral("%1/p%2-%3.png").arg(library).arg(i, 3, 10, QLatin1Char('0')).arg(c)));
    }

    void prepare(MosaicState &state, int block, int tile, MatchMethod method = MatchMethod::Likeness) const
    {
        state.pathRef = reference;
        const QImage ref(reference);
        state.refWidth = ref.width();
        state.refHeight = ref.height();
        state.ratio = 1.0f;
        state.blockSize = block;
        state.imgBaseSize = tile;
        state.borderSize = 0;
        state.method = method;
        QVERIFY(analyseBaseDir(state, QDir(library), {}));
    }
};

// The pictures shown per block of the one pass, as paths.
QStringList shownPaths(const MosaicState &state, QList<QList<int>> *pictures = nullptr)
{
    QStringList paths;
    const BlockGrid &grid = state.blocks.first();
    for (const QList<Block> &line : grid) {
        QList<int> row;
        for (const Block &b : line) {
            paths.append(b.hasTile() ? state.listImgBase.at(b.tileIndex).images.at(b.variantIndex).path : QString());
            row.append(b.hasTile() ? b.variantIndex / variantsPerTile(state.flip) : -1);
        }
        if (pictures)
            pictures->append(row);
    }
    return paths;
}

int closePairs(const QList<QList<int>> &pictures, int d)
{
    int pairs = 0;
    for (int r = 0; r < pictures.size(); ++r)
        for (int c = 0; c < pictures[r].size(); ++c)
            for (int y = r; y < pictures.size() && y <= r + d; ++y)
                for (int x = std::max(0, c - d); x < pictures[y].size() && x <= c + d; ++x)
                    if ((y > r || x > c) && pictures[r][c] >= 0 && pictures[y][x] == pictures[r][c])
                        ++pairs;
    return pairs;
}

// The least total of cost[i][j] over assignments of every row to a column of its own (rows no
// more than columns), the Hungarian method.
double cheapestAssignmentTotal(const std::vector<std::vector<double>> &cost)
{
    const int n = static_cast<int>(cost.size()), m = static_cast<int>(cost.at(0).size());
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> u(n + 1, 0), v(m + 1, 0);
    std::vector<int> p(m + 1, 0), way(m + 1, 0);
    for (int i = 1; i <= n; ++i) {
        p[0] = i;
        int j0 = 0;
        std::vector<double> minv(m + 1, inf);
        std::vector<char> used(m + 1, 0);
        do {
            used[j0] = 1;
            const int i0 = p[j0];
            double delta = inf;
            int j1 = 0;
            for (int j = 1; j <= m; ++j)
                if (!used[j]) {
                    const double cur = cost[i0 - 1][j - 1] - u[i0] - v[j];
                    if (cur < minv[j]) {
                        minv[j] = cur;
                        way[j] = j0;
                    }
                    if (minv[j] < delta) {
                        delta = minv[j];
                        j1 = j;
                    }
                }
            for (int j = 0; j <= m; ++j)
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const int j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    double total = 0;
    for (int j = 1; j <= m; ++j)
        if (p[j] != 0)
            total += cost[p[j] - 1][j - 1];
    return total;
}

// The fine cells of block (r, c) of 16 x 16 pixels, straight from the reference (2 x 2 pixels each).
void blockCells(const QImage &ref, int r, int c, quint8 *block)
{
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            int sum[3] = {0, 0, 0};
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    const QRgb p = ref.pixel(c * 16 + i * 2 + x, r * 16 + j * 2 + y);
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                }
            for (int k = 0; k < 3; ++k)
                block[64 * k + 8 * i + j] = static_cast<quint8>((sum[k] + 2) / 4);
        }
}

} // namespace

class TestLikeness : public QObject
{
    Q_OBJECT

private slots:
    void costIsShiftThenCompare_data()
    {
        QTest::addColumn<double>("alpha");
        QTest::addColumn<int>("seed");
        QTest::newRow("no pull") << 0.0 << 1;
        QTest::newRow("half") << 0.5 << 2;
        QTest::newRow("a third") << 1.0 / 3 << 3;
        QTest::newRow("full") << 1.0 << 4;
    }

    void costIsShiftThenCompare()
    {
        QFETCH(double, alpha);
        QFETCH(int, seed);
        quint8 tile[192], block[192];
        for (int i = 0; i < 192; ++i) {
            tile[i] = static_cast<quint8>((i * 31 + seed * 17) % 256);
            block[i] = static_cast<quint8>((i * 7 + seed * 101 + (i % 5) * 40) % 256);
        }
        const double direct = shiftThenCompare(tile, block, alpha);
        QVERIFY2(std::abs(likenessCost(tile, block, alpha) - direct) <= 1e-6 * std::max(1.0, direct),
                 qPrintable(QStringLiteral("%1 against %2").arg(likenessCost(tile, block, alpha)).arg(direct)));
    }

    // The fine cells are the picture reduced to 8 x 8 by area, also where its sides are no multiple
    // of 8: a pixel on a cell edge counts in both cells by its share. Checked against the plain
    // means of the picture enlarged 8 times, where every cell is whole pixels.
    void fineCellsAreAreaMeans_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("part");
        QTest::newRow("tile of 50") << QSize(50, 50) << QRect(0, 0, 50, 50);
        QTest::newRow("uneven sides") << QSize(37, 61) << QRect(0, 0, 37, 61);
        QTest::newRow("exactly 8") << QSize(8, 8) << QRect(0, 0, 8, 8);
        QTest::newRow("block inside a reference") << QSize(90, 70) << QRect(13, 21, 45, 38);
        QTest::newRow("part across the edge") << QSize(40, 40) << QRect(20, 20, 60, 60);
    }

    void fineCellsAreAreaMeans()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, part);
        const QImage picture = patterned(size.width(), size.height(), 7);
        quint8 fine[192];
        fineCells(picture, part, fine);
        const QRect inside = part.intersected(picture.rect());
        const QImage big = picture.copy(inside).scaled(inside.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const int cw = inside.width(), ch = inside.height();
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                long long sum[3] = {0, 0, 0};
                for (int y = j * ch; y < (j + 1) * ch; ++y)
                    for (int x = i * cw; x < (i + 1) * cw; ++x) {
                        const QRgb p = big.pixel(x, y);
                        sum[0] += qRed(p);
                        sum[1] += qGreen(p);
                        sum[2] += qBlue(p);
                    }
                const long long area = static_cast<long long>(cw) * ch;
                for (int k = 0; k < 3; ++k)
                    QCOMPARE(int(fine[64 * k + 8 * i + j]), int((sum[k] + area / 2) / area));
            }
        // Too small for eight cells a side: no signature.
        fineCells(picture, QRect(0, 0, 7, 40), fine);
        QVERIFY(std::all_of(fine, fine + 192, [](quint8 v) { return v == 0; }));
    }

    // Without a distance and without refinement, every block takes the cheapest variant of the
    // whole library: the pruning leaves out nothing that could win.
    void pruningKeepsTheCheapest_data()
    {
        QTest::addColumn<int>("flip");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<int>("copies");
        QTest::newRow("one variant, half pull") << 0 << 0.5 << 1;
        QTest::newRow("six variants, no pull") << 2 << 0.0 << 1;
        QTest::newRow("six variants, full pull") << 2 << 1.0 << 1;
        // Copies share their cells: measured once, the earliest copy still wins every tie.
        QTest::newRow("three copies of every picture") << 2 << 0.5 << 3;
    }

    void pruningKeepsTheCheapest()
    {
        QFETCH(int, flip);
        QFETCH(double, alpha);
        QFETCH(int, copies);
        Fixture f(30, QSize(96, 64));
        f.addCopies(30, copies);
        MosaicState state;
        f.prepare(state, 16, 16);
        state.flip = flip;
        state.pull = static_cast<float>(alpha);
        state.refine = false;
        state.distanceMin = 0;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        QCOMPARE(state.fineSignatures.size(), static_cast<size_t>(state.listImgBase.at(0).images.size()) * 192);
        const QImage ref = QImage(f.reference).convertToFormat(QImage::Format_RGB32);
        const BlockGrid &grid = state.blocks.first();
        for (int r = 0; r < grid.size(); ++r) {
            for (int c = 0; c < grid[r].size(); ++c) {
                quint8 block[192];
                blockCells(ref, r, c, block);
                double best = 1e300;
                int first = -1; // the first variant at the least cost
                for (size_t v = 0; v * 192 < state.fineSignatures.size(); ++v) {
                    const double cost = likenessCost(&state.fineSignatures[v * 192], block, alpha);
                    if (cost < best) {
                        best = cost;
                        first = static_cast<int>(v);
                    }
                }
                const int chosen = grid[r][c].variantIndex;
                QVERIFY(chosen >= 0);
                QCOMPARE(likenessCost(&state.fineSignatures[static_cast<size_t>(chosen) * 192], block, alpha), best);
                QCOMPARE(chosen, first);
            }
        }
    }

    // The square: no picture twice within the distance in any direction, up and to the right
    // included, in fixed and variable mode, with and without refinement.
    void squareRule_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("refine");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("copies");
        QTest::newRow("distance 1, scan") << 1 << false << false << 1;
        QTest::newRow("distance 2, refined") << 2 << true << false << 1;
        // Below the refinement's 3 x 3 windows: one picture may be in a window twice.
        QTest::newRow("distance 1, refined") << 1 << true << false << 1;
        QTest::newRow("distance 1, variable") << 1 << true << true << 1;
        // Copies are pictures of their own, searched by their shared cells.
        QTest::newRow("distance 2, two copies, scan") << 2 << false << false << 2;
        QTest::newRow("distance 2, two copies, variable") << 2 << true << true << 2;
    }

    void squareRule()
    {
        QFETCH(int, distance);
        QFETCH(bool, refine);
        QFETCH(bool, variable);
        QFETCH(int, copies);
        // 30 pictures: enough for a 5 x 5 square, few enough that the scan would like repeats.
        Fixture f(30, QSize(128, 96));
        f.addCopies(30, copies);
        MosaicState state;
        f.prepare(state, 16, 16);
        state.distanceMin = distance;
        state.refine = refine;
        state.tileVariable = variable;
        state.nbPasse = 2;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        QCOMPARE(report.likeness.forced, 0);
        QList<QList<int>> pictures;
        shownPaths(state, &pictures);
        if (!variable)
            QCOMPARE(closePairs(pictures, distance), 0);
        QVERIFY(report.quality.valid);
        QCOMPARE(report.quality.closeCopies, 0LL);
    }

    // A library too small for the distance: every block still gets a tile, and the blocks that
    // had to repeat one are counted, also when use limits placed the pictures.
    void tooSmallLibraryRepeatsLeastBadly_data()
    {
        QTest::addColumn<int>("maxUses");
        QTest::addColumn<bool>("every");
        QTest::addColumn<bool>("classic");
        // 24 blocks (6 x 4), 3 pictures.
        QTest::newRow("no limit") << 0 << false << false;
        QTest::newRow("at most 10 uses") << 10 << false << false;
        QTest::newRow("every picture") << 0 << true << false;
        QTest::newRow("classic, at most 10 uses") << 10 << false << true;
        QTest::newRow("classic, every picture") << 0 << true << true;
    }

    void tooSmallLibraryRepeatsLeastBadly()
    {
        QFETCH(int, maxUses);
        QFETCH(bool, every);
        QFETCH(bool, classic);
        Fixture f(3, QSize(96, 64));
        MosaicState state;
        f.prepare(state, 16, 16, classic ? MatchMethod::Classic : MatchMethod::Likeness);
        state.distanceMin = 2;
        state.maxUses = maxUses;
        state.useEveryPhoto = every;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        QVERIFY(report.likeness.limitsMet);
        QVERIFY(report.quality.valid && report.quality.closeCopies > 0);
        QVERIFY2(report.likeness.forced > 0, qPrintable(QString::number(report.quality.closeCopies)));
        for (const QString &path : shownPaths(state))
            QVERIFY(!path.isEmpty());
    }

    void sameMosaicAtAnyThreadCount_data()
    {
        QTest::addColumn<int>("maxUses");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("distance");
        QTest::newRow("no limit") << 0 << QSize(160, 96) << 40 << 2;
        QTest::newRow("at most 2 uses") << 2 << QSize(160, 96) << 40 << 2;
        // 24 x 16 blocks: the refinement's choices, found ahead on several threads, are many, and
        // changes made before their turn leave some of them stale.
        QTest::newRow("no limit, 24 x 16 blocks, distance 3") << 0 << QSize(384, 256) << 60 << 3;
        // 48 x 32 blocks: enough changes that a choice found ahead is kept only when none of them
        // touched what it read (the copies near it of the pictures it looked at, near its swap
        // partners); under a tight limit, with conflicts left by the flow, also the sites it
        // looked at everywhere and the uses of the pictures it weighed.
        QTest::newRow("no limit, 48 x 32 blocks, distance 3") << 0 << QSize(768, 512) << 80 << 3;
        QTest::newRow("at most 20 uses, 48 x 32 blocks, distance 3") << 20 << QSize(768, 512) << 80 << 3;
    }

    void sameMosaicAtAnyThreadCount()
    {
        QFETCH(int, maxUses);
        QFETCH(QSize, size);
        QFETCH(int, pictures);
        QFETCH(int, distance);
        Fixture f(pictures, size);
        QImage first;
        QStringList firstPaths;
        LikenessReport firstQuality;
        for (int threads : {1, 3, 8}) {
            MosaicState state;
            f.prepare(state, 16, 16);
            state.distanceMin = distance;
            state.flip = 1;
            state.maxUses = maxUses;
            state.threads = threads;
            const RenderReport report = calculMoz(state, nullptr, {});
            QVERIFY2(report.ok, qPrintable(report.error.debugText()));
            QVERIFY(report.quality.valid);
            if (first.isNull()) {
                first = state.imgFinal;
                firstPaths = shownPaths(state);
                firstQuality = report.quality;
            } else {
                QCOMPARE(shownPaths(state), firstPaths);
                QVERIFY(state.imgFinal == first);
                // The report's sums too are made in one order whatever the threads.
                QVERIFY(report.quality.psnr == firstQuality.psnr);
                QVERIFY(report.quality.ssim == firstQuality.ssim);
            }
        }
    }

    void useLimits_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("maxUses");
        QTest::addColumn<bool>("every");
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("classic");
        // 60 blocks (10 x 6).
        QTest::newRow("at most 2, distance 1") << 40 << 2 << false << 1 << false;
        QTest::newRow("at most 1: all different") << 60 << 1 << false << 0 << false;
        QTest::newRow("every picture once") << 50 << 0 << true << 1 << false;
        QTest::newRow("every picture, at most 2") << 45 << 2 << true << 1 << false;
        QTest::newRow("classic, at most 2, distance 1") << 40 << 2 << false << 1 << true;
        QTest::newRow("classic, every picture, at most 2") << 45 << 2 << true << 1 << true;
        QTest::newRow("every picture, at most 3: no room to spare") << 20 << 3 << true << 1 << false;
        QTest::newRow("classic, every picture, at most 3: no room to spare") << 20 << 3 << true << 1 << true;
    }

    void useLimits()
    {
        QFETCH(int, pictures);
        QFETCH(int, maxUses);
        QFETCH(bool, every);
        QFETCH(int, distance);
        QFETCH(bool, classic);
        Fixture f(pictures, QSize(160, 96), 5);
        MosaicState state;
        f.prepare(state, 16, 16, classic ? MatchMethod::Classic : MatchMethod::Likeness);
        state.color = true; // the classic colour adjustment still applies under limits
        state.distanceMin = distance;
        state.maxUses = maxUses;
        state.useEveryPhoto = every;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        QVERIFY(report.likeness.limitsMet);
        QHash<QString, int> uses;
        for (const QString &path : shownPaths(state)) {
            QVERIFY(!path.isEmpty());
            ++uses[path];
        }
        if (maxUses > 0)
            for (int n : uses)
                QVERIFY2(n <= maxUses, qPrintable(QString::number(n)));
        if (every)
            QCOMPARE(uses.size(), pictures);
        QList<QList<int>> grid;
        shownPaths(state, &grid);
        QCOMPARE(closePairs(grid, distance), 0);
    }

    // Under a limit the flow gives the cheapest choice of the whole library, not only of the
    // blocks' short lists of best pictures (17 here, at distance 0), against the Hungarian method
    // on every block and picture. "Every picture" is the assignment to one column per picture and
    // as many columns taking a block's cheapest picture as there are blocks left.
    void limitFlowIsTheCheapest_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("maxUses");
        QTest::addColumn<bool>("every");
        QTest::addColumn<bool>("flat");
        QTest::newRow("at most once, 30 pictures for 24 blocks") << 30 << 1 << false << false;
        // Every block of a flat reference asks for the same few pictures.
        QTest::newRow("at most once, a flat reference") << 50 << 1 << false << true;
        QTest::newRow("every one of 20 pictures") << 20 << 0 << true << false;
        QTest::newRow("every one of 20 pictures, a flat reference") << 20 << 0 << true << true;
    }

    void limitFlowIsTheCheapest()
    {
        QFETCH(int, pictures);
        QFETCH(int, maxUses);
        QFETCH(bool, every);
        QFETCH(bool, flat);
        Fixture f(pictures, QSize(96, 64), 3);
        if (flat) {
            QImage grey(96, 64, QImage::Format_RGB32);
            grey.fill(qRgb(120, 128, 110));
            QVERIFY(grey.save(f.reference));
        }
        MosaicState state;
        f.prepare(state, 16, 16);
        state.refine = false;
        state.distanceMin = 0;
        state.maxUses = maxUses;
        state.useEveryPhoto = every;
        const double alpha = state.pull;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        QVERIFY(report.likeness.limitsMet);
        const QImage ref = QImage(f.reference).convertToFormat(QImage::Format_RGB32);
        const BlockGrid &grid = state.blocks.first();
        const int variants = static_cast<int>(state.fineSignatures.size() / 192);
        QCOMPARE(variants, pictures);
        std::vector<std::vector<double>> cost;
        double chosen = 0;
        for (int r = 0; r < grid.size(); ++r)
            for (int c = 0; c < grid[r].size(); ++c) {
                quint8 block[192];
                blockCells(ref, r, c, block);
                std::vector<double> row;
                for (int v = 0; v < variants; ++v)
                    row.push_back(likenessCost(&state.fineSignatures[static_cast<size_t>(v) * 192], block, alpha));
                QVERIFY(grid[r][c].variantIndex >= 0);
                chosen += row[static_cast<size_t>(grid[r][c].variantIndex)];
                if (every) {
                    const double cheapest = *std::min_element(row.begin(), row.end());
                    row.resize(static_cast<size_t>(grid.size()) * grid[r].size(), cheapest);
                }
                cost.push_back(row);
            }
        QCOMPARE(static_cast<int>(cost.size()), 24);
        const double least = cheapestAssignmentTotal(cost);
        // The flow counts costs in 64ths rounded: at most half of one off per block.
        QVERIFY2(chosen <= least + 24 * 0.5 / 64 + 1e-6, qPrintable(QStringLiteral("%1 against %2").arg(chosen).arg(least)));
    }

    void limitsThatCannotBeMet_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("maxUses");
        QTest::addColumn<bool>("every");
        QTest::addColumn<EngineError>("error");
        QTest::newRow("more pictures than blocks") << 70 << 0 << true
                                                   << EngineError(EngineError::Kind::MorePicturesThanBlocks, {"70", "60"});
        QTest::newRow("too few uses") << 20 << 2 << false << EngineError(EngineError::Kind::UsesTooFew, {"20", "2", "60"});
    }

    void limitsThatCannotBeMet()
    {
        QFETCH(int, pictures);
        QFETCH(int, maxUses);
        QFETCH(bool, every);
        QFETCH(EngineError, error);
        Fixture f(pictures, QSize(160, 96));
        MosaicState state;
        f.prepare(state, 16, 16);
        state.maxUses = maxUses;
        state.useEveryPhoto = every;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY(!report.ok);
        QCOMPARE(report.error, error);
        QVERIFY(state.imgFinal.isNull());
    }

    // Every pixel of a drawn tile is p + round(alpha * (block mean - tile mean)), clamped.
    void pullAsDrawn_data()
    {
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QColor>("block");
        QTest::addColumn<QColor>("tile");
        QTest::newRow("half, toward red") << 0.5 << QColor(200, 40, 40) << QColor(100, 100, 100);
        QTest::newRow("full, clamped at white") << 1.0 << QColor(255, 255, 255) << QColor(128, 0, 250);
        QTest::newRow("none") << 0.0 << QColor(0, 0, 0) << QColor(60, 120, 180);
    }

    void pullAsDrawn()
    {
        QFETCH(double, alpha);
        QFETCH(QColor, block);
        QFETCH(QColor, tile);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("lib"));
        // A tile with two tones, so that the pull moves its mean and keeps its contrast.
        QImage picture = solid(32, 32, tile);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x)
                picture.setPixel(x, y, qRgb(std::min(255, tile.red() + 4), tile.green(), tile.blue()));
        save(picture, dir.filePath("lib/t.png"));
        MosaicState state;
        state.pathRef = save(solid(32, 32, block), dir.filePath("ref.png"));
        state.refWidth = state.refHeight = 32;
        state.ratio = 1.0f;
        state.blockSize = 16;
        state.imgBaseSize = 16;
        state.method = MatchMethod::Likeness;
        state.pull = static_cast<float>(alpha);
        state.distanceMin = 0;
        QVERIFY(analyseBaseDir(state, QDir(dir.filePath("lib")), {}));
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        const double tileMean[3] = {tile.red() + 2.0, double(tile.green()), double(tile.blue())};
        const double blockMean[3] = {double(block.red()), double(block.green()), double(block.blue())};
        int shift[3];
        for (int k = 0; k < 3; ++k)
            shift[k] = static_cast<int>(std::floor(alpha * (blockMean[k] - tileMean[k]) + 0.5));
        // The final image holds six bits per channel: compare through the same storage.
        for (int x : {0, 15}) {
            const QRgb source = picture.scaled(16, 16, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).pixel(x, 3);
            QImage expected(1, 1, QImage::Format_RGB666);
            expected.setPixel(0, 0, qRgb(std::clamp(qRed(source) + shift[0], 0, 255), std::clamp(qGreen(source) + shift[1], 0, 255),
                                         std::clamp(qBlue(source) + shift[2], 0, 255)));
            QCOMPARE(rgbAt(state.imgFinal, x, 3), rgbAt(expected, 0, 0));
        }
    }

    // With the index the fine signatures are stored with the others and taken from it next time:
    // the mosaic is the in-memory one, cold and warm; an index of the earlier format is not read
    // as this one.
    void indexKeepsFineSignatures()
    {
        Fixture f(25, QSize(96, 64));
        MosaicState plain;
        f.prepare(plain, 16, 16);
        plain.distanceMin = 1;
        QVERIFY(calculMoz(plain, nullptr, {}).ok);

        const QString file = f.dir.filePath("index.sqlite");
        {
            // A classic render first: its signature sets have no fine cells, and the likeness
            // render below must not take them as if they had.
            LibraryIndex index(file);
            MosaicState classic;
            classic.index = &index;
            classic.indexTileSizes = {QSize(16, 16)};
            f.prepare(classic, 16, 16, MatchMethod::Classic);
            QVERIFY(calculMoz(classic, nullptr, {}).ok);
            IndexSession session(&index);
            const QHash<QString, IndexSession::Signatures> stored = session.signaturesIn(f.library, QSize(16, 16));
            QCOMPARE(stored.size(), 25);
            QVERIFY(!stored.begin()->signatures.hasFine);
        }
        for (const char *run : {"after a classic render", "warm"}) {
            LibraryIndex index(file);
            MosaicState state;
            state.index = &index;
            f.prepare(state, 16, 16);
            state.distanceMin = 1;
            QVERIFY2(calculMoz(state, nullptr, {}).ok, run);
            QCOMPARE(state.fineSignatures, plain.fineSignatures);
            QVERIFY2(state.imgFinal == plain.imgFinal, run);
        }
        // The warm run read them from the file: the stored rows hold both signature sets.
        LibraryIndex index(file);
        IndexSession session(&index);
        const QHash<QString, IndexSession::Signatures> stored = session.signaturesIn(f.library, QSize(16, 16));
        QCOMPARE(stored.size(), 25);
        MosaicState check;
        const QString first = f.library + QStringLiteral("/p000.png");
        QVERIFY(stored.contains(first));
        QVERIFY(stored.value(first).signatures.hasFine);
        const QImage S = scaledForTile(QImage(first), 16, 16);
        quint8 fine[3][64];
        fineSignature(variantImages(S, 16, 16, 1.0, 1).first(), fine);
        QVERIFY(std::memcmp(stored.value(first).signatures.fine[0], fine, sizeof fine) == 0);
    }

    // A mosaic decided in bands is measured from the bands its file is written from, or drawn for
    // the report when it is asked for first: the figures are those of the mosaic made whole.
    void reportOfABandedMosaic_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("askedFirst");
        QTest::newRow("JPEG, after the file") << QStringLiteral("jpg") << false;
        QTest::newRow("PNG, after the file") << QStringLiteral("png") << false;
        QTest::newRow("asked before the file") << QStringLiteral("jpg") << true;
    }

    void reportOfABandedMosaic()
    {
        QFETCH(QString, format);
        QFETCH(bool, askedFirst);
        Fixture f(30, QSize(96, 64));
        MosaicState whole;
        f.prepare(whole, 16, 16);
        whole.distanceMin = 1;
        const RenderReport drawn = calculMoz(whole, nullptr, {});
        QVERIFY(drawn.ok && drawn.quality.valid);

        MosaicState banded;
        f.prepare(banded, 16, 16);
        banded.distanceMin = 1;
        banded.mosaicFile.format = format == QLatin1String("png") ? MosaicFormat::Png : MosaicFormat::Jpeg;
        banded.pathSave = f.dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(banded.pathSave));
        const RenderReport decided = placeMosaic(banded, nullptr, {});
        QVERIFY(decided.ok && decided.pendingQuality);
        LikenessReport early;
        if (askedFirst)
            early = decided.likenessQuality();
        QCOMPARE(saveRender(banded, decided), EngineError());
        const LikenessReport q = decided.likenessQuality();
        QVERIFY(q.valid);
        QCOMPARE(q.psnr, drawn.quality.psnr);
        QCOMPARE(q.ssim, drawn.quality.ssim);
        QCOMPARE(q.distinct, drawn.quality.distinct);
        QCOMPARE(q.largestUse, drawn.quality.largestUse);
        QCOMPARE(q.closeCopies, drawn.quality.closeCopies);
        if (askedFirst)
            QCOMPARE(early.psnr, q.psnr);
    }

    // A picture smaller than the comparison size, either way, is enlarged as it stands: every
    // pixel of the result comes from the source pixel under it, none is left black.
    void reductionOfASmallPicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("half, both ways") << QSize(400, 300);
        QTest::newRow("a fifth, both ways") << QSize(160, 120);
        QTest::newRow("narrow, taller") << QSize(200, 1200);
        QTest::newRow("wide, low") << QSize(1600, 150);
        QTest::newRow("one pixel") << QSize(1, 1);
        QTest::newRow("odd sizes") << QSize(123, 45);
        QTest::newRow("just under") << QSize(799, 599);
    }

    void reductionOfASmallPicture()
    {
        QFETCH(QSize, size);
        const QImage source = patterned(size.width(), size.height(), 4);
        const QImage reduced = likenessReduction(source, 2);
        QCOMPARE(reduced.size(), kLikenessSize);
        const bool wider = size.width() >= kLikenessSize.width();
        const bool taller = size.height() >= kLikenessSize.height();
        for (int y = 0; y < kLikenessSize.height(); ++y) {
            for (int x = 0; x < kLikenessSize.width(); ++x) {
                // Along a reduced side (an exact factor here) the mean of the source pixels it
                // covers; along an enlarged one the last source pixel whose place (x * 800 / source
                // width) is at or before it.
                const int fx = wider ? size.width() / kLikenessSize.width() : 1;
                const int fy = taller ? size.height() / kLikenessSize.height() : 1;
                const int sx = wider ? x * fx : ((x + 1) * size.width() + kLikenessSize.width() - 1) / kLikenessSize.width() - 1;
                const int sy = taller ? y * fy : ((y + 1) * size.height() + kLikenessSize.height() - 1) / kLikenessSize.height() - 1;
                double sum[3] = {0, 0, 0};
                for (int v = sy; v < sy + fy; ++v)
                    for (int u = sx; u < sx + fx; ++u) {
                        const QRgb p = source.pixel(u, v);
                        sum[0] += qRed(p);
                        sum[1] += qGreen(p);
                        sum[2] += qBlue(p);
                    }
                const QRgb want = qRgb(int(std::lround(sum[0] / (fx * fy))), int(std::lround(sum[1] / (fx * fy))),
                                       int(std::lround(sum[2] / (fx * fy))));
                if (reduced.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2: %3, not %4")
                                         .arg(x).arg(y)
                                         .arg(reduced.pixel(x, y), 8, 16, QLatin1Char('0'))
                                         .arg(want, 8, 16, QLatin1Char('0'))));
            }
        }
    }

    void reportOfEqualPictures()
    {
        const QImage a = patterned(40, 30, 3);
        double psnr = 0, ssim = 0;
        pictureLikeness(a, a, &psnr, &ssim);
        QVERIFY(std::isinf(psnr));
        QVERIFY(std::abs(ssim - 1.0) < 1e-9);
        QImage b = a;
        b.setPixel(5, 5, qRgb(0, 0, 0));
        pictureLikeness(a, b, &psnr, &ssim);
        QVERIFY(psnr > 30 && !std::isinf(psnr));
        QVERIFY(ssim < 1.0);
    }
};

QTEST_GUILESS_MAIN(TestLikeness)
#include "tst_likeness.moc"
