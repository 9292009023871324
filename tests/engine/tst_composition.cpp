/*
 * Draws small passes with ecritureImgFinal and reads back the pixels, the counters, the web page's
 * areas and the progress values. The compose helper fills a new MosaicState with solid tiles and
 * one grid, and canvas supplies a black image, so a pixel's colour tells which tile, if any,
 * covered it. A drawn block is marked placed and counted in the same state, so a test that draws
 * twice or starts in a later pass has to set those fields first. The colour adjustment is also
 * tested alone, by calling ajustementCouleur on single tiles.
 */
#include <QColor>
#include <QTest>

#include "composition.h"
#include "enginetestutil.h"
#include "exportweb.h"

using namespace testutil;

namespace {

struct Factors {
    float hue, saturation, value;
};

// Indexed by the level column of adjustment_data, so the order of the entries matters.
const Factors kLevels[] = {{0, 0, 0}, {0, 0, 0.75f}, {0.3f, 0.3f, 0.85f}, {1, 1, 1}};

// One pass of a fixed render: rows x columns blocks, the block at (r, c) matched to variant
// (r * columns + c) % tiles.count(), every variant a solid tile of the pass's size.
void compose(MosaicState &state, int rows, int columns, const QList<QRgb> &tiles, int imgBaseSize, int border)
{
    // With the ratio at 1 the pass's tiles are squares of imgBaseSize, the size given to the
    // pictures below.
    state.imgBaseSize = imgBaseSize;
    state.ratio = 1.0f;
    state.borderSize = border;
    BaseDir d;
    for (int i = 0; i < tiles.size(); ++i) {
        ImgBase v;
        v.path = QStringLiteral("/lib/t%1.png").arg(i);
        v.img = solid(imgBaseSize, imgBaseSize, QColor(tiles.at(i)));
        d.images.append(v);
    }
    state.listImgBase.append(d);
    BlockGrid grid(rows, QList<Block>(columns));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Index 0 is the directory appended just above, so compose expects a state whose
            // listImgBase is still empty.
            grid[r][c].tileIndex = 0;
            grid[r][c].variantIndex = (r * columns + c) % tiles.size();
        }
    }
    state.blocks.append(grid);
}

QImage canvas(int w, int h)
{
    // Six bits per channel: a colour survives a round trip only if its low two bits repeat its
    // high two, so exact comparisons need colours chosen for that.
    QImage img(w, h, QImage::Format_RGB666);
    img.fill(qRgb(0, 0, 0));
    return img;
}

} // namespace

class TestComposition : public QObject
{
    Q_OBJECT

private slots:
    // Tiles of 50 x 50 with a border of 5: column 2 starts at x = 110, its area covers 110 to 160.
    void placementWithBorder()
    {
        const QList<QRgb> colours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
        MosaicState state;
        compose(state, 2, 3, colours, 50, 5);
        state.exportWeb = true;
        // 3 * (50 + 5) = 165 by 2 * (50 + 5) = 110: the last column and the last row have a border
        // strip too.
        QImage img = canvas(165, 110);
        ExportWeb page(QStringLiteral("/out/m.jpg"));
        ecritureImgFinal(state, &img, 3, 2, &page, {});

        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                const QRgb expected = colours.at((r * 3 + c) % 3);
                const int x0 = c * 55;
                const int y0 = r * 55;
                QCOMPARE(rgbAt(img, x0, y0), expected);
                // Offset 49 is the tile's last pixel and offset 50 the first of the border, so a
                // tile one pixel too large or too small shows up.
                QCOMPARE(rgbAt(img, x0 + 49, y0 + 49), expected);
                QCOMPARE(rgbAt(img, x0 + 50, y0), qRgb(0, 0, 0)); // border strip untouched
                QCOMPARE(rgbAt(img, x0, y0 + 50), qRgb(0, 0, 0));
                QVERIFY(state.blocks[0][r][c].placed);
            }
        }
        QCOMPARE(state.avancement, 6);
        QCOMPARE(state.tilesWritten, 6);
        const QStringList lines = page.areas.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.at(2).contains(QLatin1String("coords=\"110,0,160,50\" href=\"file:///lib/t2.png\"")));
        QVERIFY(lines.at(3).contains(QLatin1String("coords=\"0,55,50,105\"")));
    }

    void noBorderTilesTouch()
    {
        MosaicState state;
        compose(state, 1, 2, {qRgb(255, 0, 0), qRgb(0, 0, 255)}, 8, 0);
        QImage img = canvas(16, 8);
        ecritureImgFinal(state, &img, 2, 1, nullptr, {});
        // Pixels 7 and 8 lie on either side of the seam between two tiles 8 wide.
        QCOMPARE(rgbAt(img, 7, 7), qRgb(255, 0, 0));
        QCOMPARE(rgbAt(img, 8, 0), qRgb(0, 0, 255));
    }

    // Web export off, or no page builder: nothing is added.
    void areasOnlyWhenExportIsOn()
    {
        MosaicState state;
        compose(state, 1, 1, {qRgb(9, 9, 9)}, 8, 0);
        QImage img = canvas(8, 8);
        ExportWeb page(QStringLiteral("/m.jpg"));
        // A page builder is passed but exportWeb keeps its default, so this covers the case where
        // the switch alone holds the areas back.
        ecritureImgFinal(state, &img, 1, 1, &page, {});
        QVERIFY(page.areas.isEmpty());
    }

    // At level 0 (color off) the picture is copied as it is; with color on it is adjusted.
    void colourOffCopiesUnchanged()
    {
        MosaicState state;
        compose(state, 1, 1, {qRgb(255, 130, 4)}, 8, 0);
        // Together with the factor of 1 this would lower the value from 255 to 155, so an
        // unchanged pixel shows that the color switch decides, not the factors.
        state.blocks[0][0][0].valDiff = 100;
        state.valueFactor = 1.0f;
        QImage img = canvas(8, 8);
        ecritureImgFinal(state, &img, 1, 1, nullptr, {});
        QCOMPARE(rgbAt(img, 3, 3), qRgb(255, 130, 4)); // six bits per channel hold these exactly

        state.color = true;
        // The first render marked the block as placed; clearing the mark gives the second one a
        // block that still has to be drawn.
        state.blocks[0][0][0].placed = false;
        ecritureImgFinal(state, &img, 1, 1, nullptr, {});
        QVERIFY(rgbAt(img, 3, 3) != qRgb(255, 130, 4));
    }

    void adjustment_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<int>("hueDiff");
        QTest::addColumn<int>("satDiff");
        QTest::addColumn<int>("valDiff");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("s");
        QTest::addColumn<int>("v");

        const QRgb red = qRgb(255, 0, 0);
        const QRgb grey = qRgb(128, 128, 128);
        // ajustementCouleur is called directly here, so it is the zero factors that cancel the
        // differences, not the color switch.
        QTest::newRow("level 0 changes nothing") << 0 << red << 40 << 20 << 20 << 0 << 255 << 255;
        // dV = trunc(20 * 0.75) = 15, and 255 - 15 = 240; the hue and saturation factors are 0.
        QTest::newRow("level 1 changes only value") << 1 << red << 40 << 20 << 20 << 0 << 255 << 240;
        // dH = trunc(40 * 0.3) = 12, dS = trunc(20 * 0.3) = 6, dV = trunc(20 * 0.85) = 17.
        QTest::newRow("level 2") << 2 << red << 40 << 20 << 20 << 348 << 249 << 238;
        // The pixel's saturation is 204, and 204 - trunc(10 * 0.3) = 201.
        QTest::newRow("level 2, satDiff 10 gives dS 3") << 2 << qRgb(255, 51, 51) << 0 << 10 << 0 << 0 << 201 << 255;
        // Qt gives a grey the hue -1. Subtracting 0 leaves -1, which wraps to 359, but with
        // saturation 0 the hue has no effect on the pixel.
        QTest::newRow("grey with dH 0 gets hue 359 and stays grey") << 2 << grey << 0 << 0 << 0 << 359 << 0 << 128;
        // Differences are subtracted, so -10 * 0.3 raises the saturation from 0 to 3, and the
        // wrapped hue 359 now tints the pixel.
        QTest::newRow("grey takes the hue when satDiff -10 raises saturation") << 2 << grey << 0 << -10 << 0 << 359 << 3 << 128;
        // dH -180: hue 300 becomes 480, above 360, hence 120.
        QTest::newRow("level 3, hue 300 with hueDiff -180") << 3 << qRgb(255, 0, 255) << -180 << 0 << 0 << 120 << 255 << 255;
        // Cyan has hue 180, and 180 + 180 = 360 has to come out as 0, as 360 is outside the hue
        // range of QColor.
        QTest::newRow("hue exactly 360 is 0") << 3 << qRgb(0, 255, 255) << -180 << 0 << 0 << 0 << 255 << 255;
        // 0 - 40 = -40, and adding 360 gives 320.
        QTest::newRow("hue below 0 wraps") << 3 << red << 40 << 0 << 0 << 320 << 255 << 255;
        QTest::newRow("saturation clamped at 255") << 3 << red << 0 << -20 << 0 << 0 << 255 << 255;
        // 204 - 250 = -46, held at 0.
        QTest::newRow("saturation clamped at 0") << 3 << qRgb(255, 51, 51) << 0 << 250 << 0 << 0 << 0 << 255;
        QTest::newRow("value clamped at 0") << 3 << qRgb(100, 0, 0) << 0 << 0 << 150 << 0 << 255 << 0;
    }

    // The expected pixel is the toolkit's HSV colour of the expected (h, s, v).
    void adjustment()
    {
        QFETCH(int, level);
        QFETCH(QRgb, pixel);
        QFETCH(int, hueDiff);
        QFETCH(int, satDiff);
        QFETCH(int, valDiff);
        QFETCH(int, h);
        QFETCH(int, s);
        QFETCH(int, v);

        MosaicState state;
        state.hueFactor = kLevels[level].hue;
        state.saturationFactor = kLevels[level].saturation;
        state.valueFactor = kLevels[level].value;
        // Width and height differ, so a loop that mixed up the two axes would not pass.
        const QImage tile = solid(2, 3, QColor(pixel));
        const QImage out = ajustementCouleur(state, tile, hueDiff, satDiff, valDiff);
        QCOMPARE(out.size(), tile.size());
        const QRgb expected = QColor::fromHsv(h, s, v).rgb();
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 3; ++y) {
                QCOMPARE(out.pixel(x, y), expected);
            }
        }
        QCOMPARE(tile.pixel(0, 0), QColor(pixel).rgb()); // the variant itself is left alone
    }

    void adjustmentMakesOpaqueTrueColour()
    {
        MosaicState state;
        QImage transparent(2, 2, QImage::Format_ARGB32);
        // Fully transparent blue: the colour must be kept while the alpha becomes 255.
        transparent.fill(qRgba(0, 0, 255, 0));
        QCOMPARE(ajustementCouleur(state, transparent, 0, 0, 0).pixel(1, 1), qRgba(0, 0, 255, 255));

        QImage indexed(2, 2, QImage::Format_Indexed8);
        // The stored pixel values are positions in this table, so the adjustment has to work on
        // the colour they stand for: value 200 - 100 = 100.
        indexed.setColorTable({qRgb(200, 0, 0)});
        indexed.fill(0);
        state.valueFactor = 1.0f;
        QCOMPARE(ajustementCouleur(state, indexed, 0, 0, 100).pixel(0, 0), qRgb(100, 0, 0));
    }

    // Progress is reported on every tenth tile drawn since start-up, with the pass's share.
    void progress_data()
    {
        QTest::addColumn<int>("tilesBefore");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("pass");
        QTest::addColumn<QList<int>>("values");

        // The counter goes from 8 to 10 at the second tile of this pass, and 2 of 7 blocks is 28
        // percent, rounded down.
        QTest::newRow("7 tiles after 8: one signal at the second") << 8 << 7 << false << 1 << 0 << QList<int>{28};
        QTest::newRow("fixed, 20 tiles") << 0 << 20 << false << 1 << 0 << QList<int>{50, 100};
        // 100 / 3 rounds down to a share of 33 per pass, and three full shares make 99; with 2 or
        // 4 passes the shares add up to 100.
        QTest::newRow("last of 3 passes tops at 99") << 0 << 10 << true << 3 << 2 << QList<int>{99};
        QTest::newRow("last of 2 passes reaches 100") << 0 << 10 << true << 2 << 1 << QList<int>{100};
        QTest::newRow("last of 4 passes reaches 100") << 0 << 10 << true << 4 << 3 << QList<int>{100};
        // The count reaches 10 at the fifth of ten blocks: 25 for the finished pass plus half of
        // the next 25 is 37.5, cut to 37.
        QTest::newRow("second of 4 passes") << 5 << 10 << true << 4 << 1 << QList<int>{37};
    }

    void progress()
    {
        QFETCH(int, tilesBefore);
        QFETCH(int, blocks);
        QFETCH(bool, variable);
        QFETCH(int, passes);
        QFETCH(int, pass);
        QFETCH(QList<int>, values);

        MosaicState state;
        compose(state, 1, blocks, {qRgb(1, 2, 3)}, 4, 0);
        state.tilesWritten = tilesBefore;
        state.tileVariable = variable;
        state.nbPasse = passes;
        // The grid to draw is the one at index numPasse. Each copy put in front moves the composed
        // grid one place further, so it ends up at index pass.
        for (int p = 0; p < pass; ++p)
            state.blocks.prepend(state.blocks.first());
        state.numPasse = pass;
        QImage img = canvas(4 * blocks, 4);
        QList<int> seen;
        ecritureImgFinal(state, &img, blocks, 1, nullptr, [&seen](int v) { seen.append(v); });
        QCOMPARE(seen, values);
    }

    // A block that an earlier pass covered is visited and counted, but neither drawn nor listed.
    void coveredBlocksAreCountedNotDrawn()
    {
        MosaicState state;
        compose(state, 1, 2, {qRgb(255, 255, 255)}, 4, 0);
        state.tileVariable = true;
        state.nbPasse = 3;
        state.blocks.prepend(state.blocks.first());
        state.numPasse = 1;
        // Stands in for the mark that determinationDetail puts on a block whose parent was drawn.
        state.blocks[1][0][0].placed = true;
        state.exportWeb = true;
        QImage img = canvas(8, 4);
        ExportWeb page(QStringLiteral("/m.jpg"));
        ecritureImgFinal(state, &img, 2, 1, &page, {});
        QCOMPARE(state.avancement, 2);
        QCOMPARE(state.tilesWritten, 1);
        QCOMPARE(rgbAt(img, 0, 0), qRgb(0, 0, 0));
        QCOMPARE(rgbAt(img, 4, 0), qRgb(255, 255, 255));
        QCOMPARE(page.areas.count(QLatin1String("<area")), 1);
    }

    // Blocks without a tile, or tiles that would not fit the image, draw nothing.
    void nothingDrawnOutside()
    {
        MosaicState state;
        compose(state, 1, 2, {qRgb(255, 255, 255)}, 4, 0);
        // The first block has no tile; the second has one that would cover x = 4 to 7 in an image
        // only 6 wide.
        state.blocks[0][0][0].variantIndex = Block::kNoTile;
        QImage small = canvas(6, 4);
        ecritureImgFinal(state, &small, 2, 1, nullptr, {});
        QCOMPARE(rgbAt(small, 0, 0), qRgb(0, 0, 0));
        // x = 5 lies inside the image and inside that second tile, so black here means the tile
        // was left out whole rather than clipped.
        QCOMPARE(rgbAt(small, 5, 0), qRgb(0, 0, 0));
        QCOMPARE(state.tilesWritten, 0);
    }
};

QTEST_GUILESS_MAIN(TestComposition)
#include "tst_composition.moc"
