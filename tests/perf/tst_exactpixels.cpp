/*
 * Holds fast pixel routines to exact equality with plain counterparts. The square root, both HSV
 * conversions and the 666 packing are run over their whole input range against the standard
 * library or Qt; where that range is large it is cut into slices by one channel, run in parallel,
 * and the summed count of differences must be zero. The colour adjustment and the grid composition
 * take repeatable random tiles and are compared with the versions in `literal`. Composition writes
 * to its state, image and page, so each side gets its own set, filled with equal values before
 * either runs.
 */
#include <QColor>
#include <QTest>

#include "composition.h"
#include "exportweb.h"
#include "geometry.h"
#include "literal.h"
#include "parallel.h"
#include "perftestutil.h"
#include "pixelmath.h"

#include <atomic>
#include <cmath>
#include <random>

using namespace perftest;

namespace {

// Counts the inputs of one channel-sized slice where fast and plain differ, over all threads.
template<typename Fn>
long long mismatches(int slices, Fn slice)
{
    // Slices may finish on different threads, so the total is atomic. Each slice counts in a local
    // variable and adds once, which keeps the shared counter out of the inner loops.
    std::atomic<long long> bad{0};
    // Both captures are references to locals, so parallelFor must not return before the last slice
    // has ended.
    parallelFor(0, slices, [&](int i) { bad += slice(i); });
    return bad.load();
}

QImage inFormat(const QImage &img, QImage::Format format)
{
    // Going down to 256 colours would by default diffuse the rounding error between neighbouring
    // pixels. These flags ask for the closest colour instead.
    if (format == QImage::Format_Indexed8)
        return img.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
    return img.convertToFormat(format);
}

} // namespace

class TestExactPixels : public QObject
{
    Q_OBJECT

private slots:
    // Every squared distance a cell can reach: the single-precision root, truncated, is the
    // double-precision floor.
    void floorSqrtWholeRange()
    {
        // The upper bound, 195075, is black against white and must be included; its root floors to
        // 441. The delicate inputs lie just below a square: for 194480 the root is about 440.9989,
        // while floats of that size are about 0.00003 apart, so rounding cannot lift it to 441.
        for (int s = 0; s <= 3 * 255 * 255; ++s) {
            if (floorSqrt(s) != static_cast<int>(std::floor(std::sqrt(static_cast<double>(s)))))
                QFAIL(qPrintable(QStringLiteral("floorSqrt(%1) = %2").arg(s).arg(floorSqrt(s))));
        }
    }

    // The whole colour cube through rgbToHsv and through QColor.
    void rgbToHsvWholeCube()
    {
        // Red picks the slice, so each one covers 65536 colours.
        const long long bad = mismatches(256, [](int r) {
            long long n = 0;
            for (int g = 0; g < 256; ++g) {
                for (int b = 0; b < 256; ++b) {
                    int h, s, v, qh, qs, qv;
                    rgbToHsv(r, g, b, h, s, v);
                    // QColor reports hue -1 for greys, so rgbToHsv has to do the same: (128, 128,
                    // 128) must give -1, 0, 128.
                    QColor(r, g, b).getHsv(&qh, &qs, &qv);
                    // The whole condition adds 0 or 1, so a colour counts once even when all three
                    // components differ.
                    n += h != qh || s != qs || v != qv;
                }
            }
            return n;
        });
        QCOMPARE(bad, 0LL);
    }

    // Every (h, s, v) the adjustment can ask for, hue -1 and 360 included.
    void hsvToRgbWholeRange()
    {
        // The 362 slices are hues -1 to 360: slice 0 is the hueless case, and slice 361 is hue
        // 360, which QColor treats as 0.
        const long long bad = mismatches(362, [](int i) {
            const int h = i - 1;
            long long n = 0;
            for (int s = 0; s < 256; ++s) {
                for (int v = 0; v < 256; ++v) {
                    QColor c;
                    c.setHsv(h, s, v, 255);
                    // rgb() carries alpha 255, so hsvToRgb must return an opaque value as well as
                    // the right channels.
                    n += hsvToRgb(h, s, v) != c.rgb();
                }
            }
            return n;
        });
        QCOMPARE(bad, 0LL);
    }

    // The bytes of a Format_RGB666 pixel, for every colour, against QImage::setPixel; alpha
    // (a tile may be transparent) plays no part.
    void rgb666WholeCube()
    {
        // Built once before the slices start; they all use the lambda's captured copy.
        const auto tables = rgb666Tables();
        const long long bad = mismatches(256, [tables](int r) {
            // Local to the slice, so no two threads write to one image. It is reused for each
            // green, which works because all 256 pixels are rewritten before any is read.
            QImage row(256, 1, QImage::Format_RGB666);
            long long n = 0;
            for (int g = 0; g < 256; ++g) {
                // The alpha varies with blue and green: g = 10, b = 7 gives 269 & 255 = 13. As 37
                // is odd, a row goes through all 256 alphas. The same formula feeds both sides
                // below.
                for (int b = 0; b < 256; ++b)
                    row.setPixel(b, 0, qRgba(r, g, b, (b * 37 + g) & 255));
                const uchar *qt = row.constScanLine(0);
                for (int b = 0; b < 256; ++b) {
                    uchar mine[3];
                    storeRgb666(mine, qRgba(r, g, b, (b * 37 + g) & 255), tables);
                    // A pixel takes three bytes, so blue 255 sits at bytes 765 to 767. Comparing
                    // bytes rather than colours also checks their order in memory.
                    n += mine[0] != qt[3 * b] || mine[1] != qt[3 * b + 1] || mine[2] != qt[3 * b + 2];
                }
            }
            return n;
        });
        QCOMPARE(bad, 0LL);
    }

    // ajustementCouleur against the per-pixel QColor form, on tiles of every kind of pixel format
    // a variant can have, for the amounts at their edges and between.
    void adjustment_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("level");
        const QList<QPair<const char *, QImage::Format>> formats = {
            {"RGB32", QImage::Format_RGB32},
            {"ARGB32", QImage::Format_ARGB32},
            {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied},
            {"indexed", QImage::Format_Indexed8},
            {"grey", QImage::Format_Grayscale8},
            {"RGB888", QImage::Format_RGB888},
        };
        // Six formats at three levels make 18 rows. The level is also the row number in the factor
        // table of adjustment().
        for (const auto &f : formats)
            for (int level = 1; level <= 3; ++level)
                QTest::newRow(qPrintable(QStringLiteral("%1, level %2").arg(f.first).arg(level))) << int(f.second) << level;
    }

    void adjustment()
    {
        QFETCH(int, format);
        QFETCH(int, level);
        const float factors[4][3] = {{0, 0, 0}, {0, 0, 0.75f}, {0.3f, 0.3f, 0.85f}, {1, 1, 1}};
        MosaicState state;
        state.color = true;
        state.hueFactor = factors[level][0];
        state.saturationFactor = factors[level][1];
        state.valueFactor = factors[level][2];
        // Levels stay below 10, so no two rows share a seed, and a failing row can be repeated
        // with the same tile.
        std::mt19937 rng(format * 10 + level);
        // Only the two formats with alpha start from a picture that may be transparent. At 37
        // pixels, lines of one or three bytes per pixel end in padding (111 bytes become 112 in
        // RGB888), so code that ignores the line stride would drift.
        const QImage tile = inFormat(randomPicture(rng, 37, 23, format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied
                                                                ? QImage::Format_ARGB32 : QImage::Format_RGB32),
                                     QImage::Format(format));
        // Saturation differences cluster around 0, ±180 and ±255, where clamping or a mix-up with
        // the hue range would show. With 9 hues and 7 values this makes 1071 comparisons per row.
        const int edges[] = {-255, -254, -181, -180, -179, -101, -10, -1, 0, 1, 10, 99, 179, 180, 181, 254, 255};
        for (int dh : {-180, -179, -100, -1, 0, 1, 100, 179, 180}) {
            for (int ds : edges) {
                for (int dv : {-255, -128, -1, 0, 1, 128, 255}) {
                    const QImage fast = ajustementCouleur(state, tile, dh, ds, dv);
                    const QImage plain = literal::ajustementCouleur(state, tile, dh, ds, dv);
                    // QImage's comparison covers size and format too, and leaves out the unused
                    // alpha byte of RGB32.
                    if (fast != plain)
                        QFAIL(qPrintable(QStringLiteral("differences %1 %2 %3").arg(dh).arg(ds).arg(dv)));
                }
            }
        }
    }

    // The composition of a whole grid: the same pixels, placed flags, counters, web areas and
    // progress values in the same order as the per-pixel form.
    void composition_data()
    {
        QTest::addColumn<bool>("colour");
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("finalFormat");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("threads");
        // Five settings at three thread counts give 15 rows.
        for (int threads : {1, 2, 0}) {
            const QString t = QStringLiteral(", threads %1").arg(threads);
            QTest::newRow(qPrintable(QStringLiteral("colour, border 3") + t)) << true << 3 << int(QImage::Format_RGB666) << false << threads;
            QTest::newRow(qPrintable(QStringLiteral("no colour, border 0") + t)) << false << 0 << int(QImage::Format_RGB666) << false << threads;
            QTest::newRow(qPrintable(QStringLiteral("variable middle pass") + t)) << true << 1 << int(QImage::Format_RGB666) << true << threads;
            QTest::newRow(qPrintable(QStringLiteral("RGB32 image") + t)) << false << 2 << int(QImage::Format_RGB32) << false << threads;
            QTest::newRow(qPrintable(QStringLiteral("ARGB32 image, colour") + t)) << true << 2 << int(QImage::Format_ARGB32) << false << threads;
        }
    }

    void composition()
    {
        QFETCH(bool, colour);
        QFETCH(int, border);
        QFETCH(int, finalFormat);
        QFETCH(bool, variable);
        QFETCH(int, threads);

        // The seed leaves out the thread count, so the same tiles and grid are composed with 1, 2
        // and 0 threads.
        std::mt19937 rng(border * 7 + colour);
        const int W = 12, H = 8, rows = 11, columns = 13;
        BaseDir variants;
        const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                                          QImage::Format_Indexed8, QImage::Format_Grayscale8, QImage::Format_RGB888};
        // Each of the six formats occurs three times, so one grid mixes formats from cell to cell.
        for (int v = 0; v < 18; ++v) {
            ImgBase img;
            img.path = QStringLiteral("/lib/p%1.jpg").arg(v);
            img.img = inFormat(randomPicture(rng, W, H, QImage::Format_ARGB32), formats[v % 6]);
            if (v == 17)
                img.img = img.img.copy(0, 0, W - 1, H); // too narrow: never drawn
            variants.images.append(img);
        }
        BlockGrid grid;
        for (int r = 0; r < rows; ++r) {
            QList<Block> line;
            for (int c = 0; c < columns; ++c) {
                Block b;
                // The generator is only drawn from when `variable` is set; about a quarter of the
                // cells then get each flag.
                b.detail = variable && rng() % 4 == 0;
                b.placed = variable && rng() % 4 == 0;
                // About one cell in nine keeps Block's default indices instead of being given a
                // tile.
                if (rng() % 9 != 0) {
                    b.tileIndex = 0;
                    b.variantIndex = int(rng() % 18);
                }
                // The draw is made int before subtracting, since an unsigned 5 - 180 would wrap.
                // The result runs from -180 to 180; the two below run from -255 to 255.
                b.hueDiff = int(rng() % 361) - 180;
                b.satDiff = int(rng() % 511) - 255;
                b.valDiff = int(rng() % 511) - 255;
                line.append(b);
            }
            grid.append(line);
        }

        MosaicState fast, plain;
        // Both states get identical values. `blocks` holds a grid for every pass up to numPasse,
        // hence the second one when that is 1. Starting tilesWritten at 4 tells adding to the
        // counter from overwriting it.
        for (MosaicState *s : {&fast, &plain}) {
            s->imgBaseSize = H;
            s->ratio = float(W) / float(H);
            s->borderSize = border;
            s->color = colour;
            s->hueFactor = 0.3f;
            s->saturationFactor = 0.3f;
            s->valueFactor = 0.85f;
            s->tileVariable = variable;
            s->nbPasse = 3;
            s->numPasse = variable ? 1 : 0;
            s->exportWeb = true;
            s->tilesWritten = 4;
            s->avancement = 0;
            s->listImgBase.append(variants);
            s->blocks.append(grid);
            if (variable)
                s->blocks.append(grid);
        }
        // Set on the fast state alone; the plain one is the same reference for each thread count.
        fast.threads = threads;
        // The image size below is worked out from W, so the width derived from the ratio (8 × 1.5
        // = 12) has to agree with it.
        QCOMPARE(tileWidth(H, fast.ratio), W);

        // One row short of the grid, so that the last row falls outside the picture.
        QImage fastImage((W + border) * columns, (H + border) * (rows - 1), QImage::Format(finalFormat));
        // Pixels that nothing draws on keep this colour, so a stray write shows up as a
        // difference.
        fastImage.fill(0xff102030);
        // A deep copy: equal starting pixels, separate memory.
        QImage plainImage = fastImage.copy();
        ExportWeb fastPage(QStringLiteral("/out/m.jpg"));
        ExportWeb plainPage(QStringLiteral("/out/m.jpg"));
        QList<int> fastProgress, plainProgress;
        ecritureImgFinal(fast, &fastImage, columns, rows, &fastPage, [&](int v) { fastProgress.append(v); });
        literal::ecritureImgFinal(plain, &plainImage, columns, rows, &plainPage, [&](int v) { plainProgress.append(v); });

        QVERIFY(fastImage == plainImage);
        QCOMPARE(fastProgress, plainProgress);
        // Two empty lists would pass the comparison above.
        QVERIFY(!fastProgress.isEmpty());
        QCOMPARE(fast.tilesWritten, plain.tilesWritten);
        QCOMPARE(fast.avancement, plain.avancement);
        QCOMPARE(fastPage.page(), plainPage.page());
        // An empty string means no difference; otherwise the text becomes the failure message.
        const QString diff = gridDifference(fast.blocks, plain.blocks);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
};

// Images need no window system, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestExactPixels)
#include "tst_exactpixels.moc"
