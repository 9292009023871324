/*
 * Checks the reading of print sizes from text and the planning of a mosaic for paper, by comparing
 * results with worked rows and with rules recomputed here. Table functions supply rows to the test
 * of the same name. Accepted plans are checked with the engine's own grid functions, so plan and
 * engine cannot drift apart unnoticed. Refused plans are compared by their whole error, arguments
 * included, and must leave their sizes at zero. The tests share no state and can run in any order.
 */
#include <QTest>

#include <cmath>

#include "geometry.h"
#include "printsize.h"

// Test tables store their cells by metatype, so a type of ours needs one before it can be a column
// and be read back with QFETCH.
Q_DECLARE_METATYPE(PrintSize)
Q_DECLARE_METATYPE(LengthUnit)
Q_DECLARE_METATYPE(MosaicFormat)

namespace {

// A side of 0 means that it is left open and follows from the picture's proportions; cm(0, 50)
// fixes the height alone.
PrintSize cm(double w, double h)
{
    return {w, h, LengthUnit::Centimetre};
}

PrintSize in(double w, double h)
{
    return {w, h, LengthUnit::Inch};
}

} // namespace

// Qt Test finds the slots by name: one with a _data twin runs once per row of it, the others run
// once.
class TestPrintSize : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Refused rows carry an empty PrintSize only to fill the column; parse() returns before
        // looking at it.
        QTest::addColumn<PrintSize>("size");
        QTest::newRow("centimetres") << "60x90cm" << true << cm(60, 90);
        QTest::newRow("inches with spaces") << "24 x 36 in" << true << in(24, 36);
        QTest::newRow("inch mark") << "12x18\"" << true << in(12, 18);
        QTest::newRow("upper-case unit") << "60X90CM" << true << cm(60, 90);
        // Millimetres are turned into centimetres on reading, so 600 must come back as 60 with the
        // centimetre unit.
        QTest::newRow("millimetres") << "600x900mm" << true << cm(60, 90);
        QTest::newRow("decimal comma") << "29,7x42cm" << true << cm(29.7, 42);
        QTest::newRow("decimal point") << "29.7x42cm" << true << cm(29.7, 42);
        // The missing side comes back as 0, which planPrint takes as open.
        QTest::newRow("width only") << "60cm" << true << cm(60, 0);
        QTest::newRow("height only") << "x90cm" << true << cm(0, 90);
        QTest::newRow("preset A3") << "A3" << true << cm(29.7, 42);
        QTest::newRow("preset lower-case") << "a0" << true << cm(84.1, 118.9);
        QTest::newRow("preset in inches") << "18x24in" << true << in(18, 24);
        QTest::newRow("no unit") << "60x90" << false << PrintSize();
        QTest::newRow("empty") << "" << false << PrintSize();
        QTest::newRow("separator without height") << "60xcm" << false << PrintSize();
        QTest::newRow("unit alone") << "cm" << false << PrintSize();
        // Although 0 marks an open side in the result, it cannot be typed as one: the side has to
        // be left out, as in "x90cm".
        QTest::newRow("zero side") << "0x90cm" << false << PrintSize();
        QTest::newRow("negative") << "-60cm" << false << PrintSize();
        QTest::newRow("metres are not offered") << "1x2m" << false << PrintSize();
        QTest::newRow("three sides") << "1x2x3cm" << false << PrintSize();
        QTest::newRow("unknown preset") << "A7" << false << PrintSize();
        QTest::newRow("words") << "poster" << false << PrintSize();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(PrintSize, size);
        const std::optional<PrintSize> parsed = parsePrintSize(text);
        QCOMPARE(parsed.has_value(), valid);
        // A refused text leaves the optional empty, so the checks below must not dereference it.
        if (!valid)
            return;
        QCOMPARE(parsed->unit, size.unit);
        // The tolerance allows for the last binary digits of values such as 29.7 or those
        // converted from millimetres.
        QVERIFY2(std::abs(parsed->width - size.width) < 1e-9, qPrintable(QString::number(parsed->width)));
        QVERIFY2(std::abs(parsed->height - size.height) < 1e-9, qPrintable(QString::number(parsed->height)));
    }

    void everyPresetReadsBackByName()
    {
        for (const PrintPreset &preset : kPrintPresets) {
            const std::optional<PrintSize> parsed = parsePrintSize(QString::fromLatin1(preset.name));
            // The test for a value comes first, so a name that is not understood fails with that
            // name as message instead of dereferencing an empty optional. Equality is exact here:
            // a preset must give back its own stored size.
            QVERIFY2(parsed && *parsed == preset.size, preset.name);
        }
    }

    // Worked examples, and what must hold of every plan: the grid covers the fitted side within
    // one tile, the tag prints that side at exactly the asked length, the mosaic keeps the
    // reference's proportions and the tiles are as tall on paper as asked.
    void plan_data()
    {
        QTest::addColumn<PrintSize>("size");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("tileCm");
        QTest::addColumn<int>("refWidth");
        QTest::addColumn<int>("refHeight");
        QTest::addColumn<float>("ratio");
        QTest::addColumn<int>("border");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<int>("passes");
        QTest::addColumn<bool>("widthFitted");
        // Height of the first pass's tile in pixels, without the border. The width follows from it
        // through tileWidth().
        QTest::addColumn<int>("imgBaseSize");
        // Side of the block of the reference that one tile stands for. 0 means that the row does
        // not pin it; plan() still checks the grid that results from it.
        QTest::addColumn<int>("blockSize");

        // 60 x 90 cm turned to 90 x 60 for a landscape 4:3 picture: the height touches the paper.
        // 60 cm at 300 dpi is 7086.6 pixels, 31 rows of 236-pixel tiles; 3000 / 96 gives 31 rows.
        QTest::newRow("landscape on 60x90") << cm(60, 90) << 300.0 << 2.0 << 4000 << 3000 << 1.0f << 0 << false << 1
                                            << false << 236 << 96;
        // The paper stays upright: 60 cm of width gives 80 cm of height, within the 90. Hence the
        // width is the side that touches.
        QTest::newRow("portrait on 60x90") << cm(60, 90) << 300.0 << 2.0 << 3000 << 4000 << 1.0f << 0 << false << 1
                                           << true << 236 << 96;
        // The paper is turned to 42 x 29.7; at 3:1 a width of 42 cm is only 14 cm high, so the
        // width is fitted.
        QTest::newRow("wide picture on A3") << cm(29.7, 42) << 300.0 << 2.0 << 6000 << 2000 << 1.0f << 0 << false
                                            << 1 << true << 236 << 0;
        QTest::newRow("width only, inches") << in(24, 0) << 150.0 << 2.54 << 4000 << 3000 << 1.0f << 0 << false << 1
                                            << true << 150 << 0;
        QTest::newRow("height only") << cm(0, 50) << 200.0 << 1.5 << 4000 << 3000 << 1.0f << 0 << false << 1 << false
                                     << 118 << 0;
        // The border counts towards the length: 50 cm is 5905.5 pixels, which 25 rows of 241
        // cover, while rows of 236 alone would need 26.
        QTest::newRow("fixed-mode border") << cm(50, 70) << 300.0 << 2.0 << 4000 << 3000 << 1.0f << 5 << false << 1
                                           << false << 236 << 0;
        QTest::newRow("wide tiles") << cm(60, 90) << 300.0 << 2.0 << 4000 << 3000 << 1.7777778f << 0 << false << 1
                                    << false << 236 << 0;
        QTest::newRow("narrow tiles") << cm(60, 90) << 300.0 << 2.0 << 4000 << 3000 << 0.5f << 0 << false << 1
                                      << false << 236 << 0;
        // 4 cm is 472 pixels, and 472 / 8 is 59 exactly, so four passes can halve the tile without
        // shrinking it first.
        QTest::newRow("variable mode") << cm(60, 90) << 300.0 << 4.0 << 4000 << 3000 << 1.0f << 0 << true << 4
                                       << false << 472 << 0;
        // 2 cm at 300 dpi is 236 pixels; over 4 passes 232, whose eighth is 29.
        QTest::newRow("variable mode, halving tiles") << cm(60, 90) << 300.0 << 2.0 << 4000 << 3000 << 1.0f << 0 << true
                                                      << 4 << false << 232 << 0;
        // 16/9 tiles must halve in width too: 232 is 412 wide, 29 is 51 (x 8 = 408); 224 is 398
        // and 28 is 49 (x 8 = 392); ... 216 is 384, 27 is 48: even.
        QTest::newRow("variable mode, wide tiles") << cm(60, 90) << 300.0 << 2.0 << 4000 << 3000 << 1.7777778f << 0
                                                   << true << 4 << false << 216 << 0;
        // Both sides touch the paper at once here; the tie goes to the width.
        QTest::newRow("square paper") << cm(50, 50) << 300.0 << 2.0 << 3000 << 3000 << 1.0f << 0 << false << 1
                                      << true << 236 << 0;
        // The tile may be as long as the fitted side. The asked length is 236.2 pixels, just over
        // one tile of 236, so covering it takes a second column.
        QTest::newRow("one tile") << cm(2, 0) << 300.0 << 2.0 << 400 << 300 << 1.0f << 0 << false << 1 << true << 236
                                  << 0;
    }

    void plan()
    {
        QFETCH(PrintSize, size);
        QFETCH(double, dpi);
        QFETCH(double, tileCm);
        QFETCH(int, refWidth);
        QFETCH(int, refHeight);
        QFETCH(float, ratio);
        QFETCH(int, border);
        QFETCH(bool, variable);
        QFETCH(int, passes);
        QFETCH(bool, widthFitted);
        QFETCH(int, imgBaseSize);
        QFETCH(int, blockSize);

        const PrintGeometry geometry{refWidth, refHeight, ratio, border, variable, passes, MosaicFormat::Tiff};
        const PrintPlan p = planPrint({size, dpi, tileCm}, geometry);
        // This comes first because a refused plan has zero sizes, and the message then gives the
        // cause rather than a wrong number further down.
        QVERIFY2(p.ok(), qPrintable(p.error.debugText()));
        QCOMPARE(p.widthFitted, widthFitted);
        QCOMPARE(p.imgBaseSize, imgBaseSize);
        if (blockSize)
            QCOMPARE(p.blockSize, blockSize);
        if (variable) {
            QCOMPARE(p.blockSize % 2, 0);
            // Every pass's tiles fill their share of the first pass's tile exactly.
            for (int k = 1; k < passes; ++k) {
                // Shifting down and back up loses the low bits, so equality means divisible by
                // 2^k. 236 passes for k = 2 but not for k = 3: 29 x 8 is 232.
                QCOMPARE((p.imgBaseSize >> k) << k, p.imgBaseSize);
                // The width needs its own check, as it is rounded to whole pixels at each size and
                // can miss even when the height halves exactly.
                QCOMPARE(tileWidth(p.imgBaseSize >> k, ratio) << k, tileWidth(p.imgBaseSize, ratio));
            }
        }

        // The grid of the engine at these sizes.
        QCOMPARE(p.columns, blocksInALine(refWidth, p.blockSize, ratio));
        QCOMPARE(p.rows, blocksInAColumn(refHeight, p.blockSize));
        // The pitch is the distance from one tile to the next, border included. It is 64-bit so
        // that the products below are not computed in int.
        const long long pitchWidth = tileWidth(p.imgBaseSize, ratio) + border;
        const long long pitchHeight = p.imgBaseSize + border;
        QCOMPARE(p.width, pitchWidth * p.columns);
        QCOMPARE(p.height, pitchHeight * p.rows);

        // The fitted side: as long as the paper allows, covered within one tile at the asked dpi.
        const double paperLong = std::max(size.width, size.height);
        const double paperShort = std::min(size.width, size.height);
        // With one side open there is no paper to turn, and the given side is taken as it stands.
        double fitted = widthFitted ? size.width : size.height;
        if (size.width > 0 && size.height > 0) {
            const bool landscape = refWidth >= refHeight;
            // The long side of the paper goes along the long side of the picture. The fitted side
            // is therefore the long one for a fitted width on a landscape picture or a fitted
            // height on a portrait one. For 4:3 on 60x90 with the height fitted this gives 60. A
            // square picture counts as landscape.
            fitted = widthFitted == landscape ? paperLong : paperShort;
        }
        const double wanted = inches(fitted, size.unit) * dpi;
        const long long pitch = widthFitted ? pitchWidth : pitchHeight;
        const long long covered = widthFitted ? p.width : p.height;
        // For 4:3 on 60x90, 31 rows of 236 are 7316 pixels, enough for the 7086.6 wanted.
        QVERIFY2(covered >= wanted - 1e-6, qPrintable(QStringLiteral("%1 < %2").arg(covered).arg(wanted)));
        // One tile fewer must fall short: 30 rows are 7080 pixels. This holds only where the
        // reference can be cut into the count needed; nearestCountWhenNoBlockGivesIt() covers the
        // other case.
        QVERIFY2(covered - pitch < wanted, qPrintable(QStringLiteral("%1 - %2 >= %3").arg(covered).arg(pitch).arg(wanted)));
        // ... and printed at exactly that length.
        QVERIFY(std::abs((widthFitted ? p.printedWidth : p.printedHeight) - fitted) < 1e-9);
        // The surplus pixels are not cropped but printed finer: 7316 pixels over 60 cm make about
        // 309.7 dots per inch instead of 300, which is why the result may exceed the asked dpi but
        // not fall below it.
        QVERIFY(std::abs(double(covered) / p.dotsPerInch - inches(fitted, size.unit)) < 1e-9);
        QVERIFY(p.dotsPerInch >= dpi);

        // The other side fits the paper, give or take the tile the grid may overshoot by.
        if (size.width > 0 && size.height > 0) {
            const double other = widthFitted ? p.printedHeight : p.printedWidth;
            const double otherPaper = fitted == paperLong ? paperShort : paperLong;
            const double tile = widthFitted ? pitchHeight : pitchWidth;
            // Pixels over dots per inch give inches, so the tile's length is multiplied by 2.54
            // when the paper is in centimetres, to match the unit of the printed sides.
            QVERIFY2(other <= otherPaper + tile / p.dotsPerInch * (size.unit == LengthUnit::Inch ? 1 : 2.54) + 1e-9,
                     qPrintable(QString::number(other)));
        }
        // The reference's proportions, up to the blocks the grid leaves out at its edges.
        const double mosaicAspect = double(p.columns) * pitchWidth / (double(p.rows) * pitchHeight);
        const double gridAspect = double(p.columns) * ratio * p.blockSize / (double(p.rows) * p.blockSize);
        // The two differ only by whole-pixel tile widths and the border, which is the same number
        // of pixels both ways and so shifts the shape of tiles that are not square.
        QVERIFY(std::abs(mosaicAspect / gridAspect - 1.0) < 0.05);
        // Up to one block may be left out in each direction, hence the share of one column plus
        // one row. For 4000 x 3000 in blocks of 96 the grid is 41 x 31, or 1.323 against 1.333,
        // where about 0.076 is allowed.
        QVERIFY(std::abs(gridAspect - double(refWidth) / refHeight) <= double(refWidth) / refHeight
                                                                     * (1.0 / p.columns + 1.0 / p.rows) + 1e-9);

        // Tiles on paper.
        QVERIFY(std::abs(p.tileHeightCm - p.imgBaseSize * 2.54 / p.dotsPerInch) < 1e-9);
        // Truncation to whole pixels and the raised resolution both shrink the tile: 236 pixels at
        // 309.7 dpi are 1.94 cm for the 2 asked.
        QVERIFY(p.tileHeightCm <= tileCm + 1e-9);
        QVERIFY(p.smallestTileCm <= p.tileHeightCm);
        // The flag looks at the shorter side of the first pass's tile, not at smallestTileCm, so
        // the halved tiles of later passes do not raise it.
        QCOMPARE(p.smallTiles, std::min(p.tileWidthCm, p.tileHeightCm) < 1.0);
    }

    // A picture of 160 rows cannot be cut into 15: blocks of 10 give 16 rows, of 11 give 14.
    // 30 cm of 123-pixel rows at 150 dpi is 14.4 rows, nearer to 14.
    void nearestCountWhenNoBlockGivesIt()
    {
        // A tile of 118 pixels and a border of 5 make the 123-pixel row. Covering 30 cm would take
        // 15 rows.
        const PrintPlan p = planPrint({cm(30, 40), 150.0, 2.0}, {200, 160, 1.0f, 5, false, 1, MosaicFormat::Tiff});
        QVERIFY2(p.ok(), qPrintable(p.error.debugText()));
        QVERIFY(!p.widthFitted);
        QCOMPARE(p.blockSize, 11);
        QCOMPARE(p.rows, 14);
        // 1722 pixels are fewer than the 1771.7 that 30 cm takes at 150 dpi. The print keeps its
        // length, so its resolution drops to about 145.8, unlike in plan().
        QCOMPARE(p.height, 14LL * 123);
        QVERIFY(std::abs(p.printedHeight - 30.0) < 1e-9);
    }

    void tilePixels_data()
    {
        QTest::addColumn<double>("tileCm");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("one inch at 300 dpi") << 2.54 << 300.0 << 300;
        QTest::newRow("2 cm at 300 dpi") << 2.0 << 300.0 << 236;
        QTest::newRow("2 cm at 150 dpi") << 2.0 << 150.0 << 118;
        // The product is 1 on paper, but floating point may land a hair below; truncating that to
        // 0 would refuse a valid tile.
        QTest::newRow("exactly one pixel") << 0.0508 << 50.0 << 1;
        // 0.05 / 2.54 x 50 is 0.98, which truncates to 0. A 0 in this column tells tilePixels() to
        // expect a refusal.
        QTest::newRow("just under one pixel") << 0.05 << 50.0 << 0;
    }

    void tilePixels()
    {
        QFETCH(double, tileCm);
        QFETCH(double, dpi);
        QFETCH(int, pixels);
        // Only the width is given and the reference is large, so that even one-pixel tiles, 79
        // across the 4 cm, get a big enough block and nothing but the tile size can be refused.
        const PrintPlan p = planPrint({cm(4, 0), dpi, tileCm}, {4000, 3000, 1.0f, 0, false, 1, MosaicFormat::Tiff});
        if (pixels == 0) {
            QCOMPARE(p.error, EngineError(EngineError::Kind::PrintTileUnderPixel, {"0.05", "50"}));
            return;
        }
        QCOMPARE(p.imgBaseSize, pixels);
    }

    void smallTilesAreFlagged_data()
    {
        QTest::addColumn<double>("tileCm");
        QTest::addColumn<float>("ratio");
        QTest::addColumn<bool>("small");
        QTest::newRow("2 cm") << 2.0 << 1.0f << false;
        // Fitting shrinks this tile too: 10 inches take 24 columns of 110 pixels, which leaves
        // about 1.06 cm, still above the limit of 1 cm.
        QTest::newRow("1.1 cm") << 1.1 << 1.0f << false;
        QTest::newRow("0.8 cm") << 0.8 << 1.0f << true;
        // Tall narrow tiles: 1.5 cm high but 0.75 cm wide.
        QTest::newRow("narrow") << 1.5 << 0.5f << true;
    }

    void smallTilesAreFlagged()
    {
        QFETCH(double, tileCm);
        QFETCH(float, ratio);
        QFETCH(bool, small);
        // One inch at 254 dpi: whole pixels per tenth of a millimetre, so the tile is not shrunk
        // below 1 cm by the truncation to pixels.
        const PrintPlan p = planPrint({in(10, 0), 254.0, tileCm}, {4000, 3000, ratio, 0, false, 1, MosaicFormat::Tiff});
        QVERIFY2(p.ok(), qPrintable(p.error.debugText()));
        QCOMPARE(p.smallTiles, small);
    }

    void refusals_data()
    {
        using Kind = EngineError::Kind;
        QTest::addColumn<PrintSize>("size");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("tileCm");
        QTest::addColumn<int>("refWidth");
        QTest::addColumn<int>("refHeight");
        QTest::addColumn<MosaicFormat>("format");
        QTest::addColumn<EngineError>("error");
        QTest::newRow("dpi too low") << cm(60, 90) << 49.0 << 2.0 << 4000 << 3000 << MosaicFormat::Tiff
                                     << EngineError(Kind::PrintResolutionOutOfRange, {"49", "50", "1200"});
        QTest::newRow("dpi too high") << cm(60, 90) << 1201.0 << 2.0 << 4000 << 3000 << MosaicFormat::Tiff
                                      << EngineError(Kind::PrintResolutionOutOfRange, {"1201", "50", "1200"});
        // Comparisons with NaN are false, so a test for below 50 or above 1200 would let it
        // through; it has to be refused as out of range all the same.
        QTest::newRow("dpi not a number") << cm(60, 90) << std::nan("") << 2.0 << 4000 << 3000 << MosaicFormat::Tiff
                                          << EngineError(Kind::PrintResolutionOutOfRange, {"nan", "50", "1200"});
        QTest::newRow("no side") << cm(0, 0) << 300.0 << 2.0 << 4000 << 3000 << MosaicFormat::Tiff
                                 << EngineError(Kind::PrintSizeInvalid, {"0 x 0 cm"});
        // One bad side is enough for a refusal, even if the other could be fitted alone.
        QTest::newRow("negative side") << cm(-60, 90) << 300.0 << 2.0 << 4000 << 3000 << MosaicFormat::Tiff
                                       << EngineError(Kind::PrintSizeInvalid, {"-60 x 90 cm"});
        QTest::newRow("tile of nothing") << cm(60, 90) << 300.0 << 0.0 << 4000 << 3000 << MosaicFormat::Tiff
                                         << EngineError(Kind::PrintTileUnderPixel, {"0", "300"});
        // The paper's shorter side is 60 cm, the width of a 4:3 mosaic on it 80 cm.
        QTest::newRow("tile taller than the print") << cm(60, 90) << 300.0 << 100.0 << 4000 << 3000 << MosaicFormat::Tiff
                                                    << EngineError(Kind::PrintTileOverPrint, {"100", "80 x 60 cm"});
        // 25 cm would fit the height of 26.67 but not the fitted width of 20.
        QTest::newRow("tile wider than a portrait print") << cm(20, 0) << 150.0 << 25.0 << 3000 << 4000 << MosaicFormat::Tiff
                                                          << EngineError(Kind::PrintTileOverPrint, {"25", "20 x 26.67 cm"});
        // Tiles are in centimetres whatever the paper's unit: 30 cm is 11.8 inches, over the
        // height of 10, and must be converted before comparing.
        QTest::newRow("tile taller than a print in inches") << in(0, 10) << 300.0 << 30.0 << 4000 << 3000 << MosaicFormat::Tiff
                                                            << EngineError(Kind::PrintTileOverPrint, {"30", "13.33 x 10 in"});
        // 3 m by 2.25 m at 300 dpi: 35,433 x 26,575 pixels, beyond what a JPEG holds but not a TIFF.
        QTest::newRow("over the JPEG limit") << cm(300, 0) << 600.0 << 2.0 << 4000 << 3000 << MosaicFormat::Jpeg
                                             << EngineError(Kind::PrintOverLimit, {"300 x 225 cm", "600", "70866", "53150", "65500"});
        // One side over the limit is enough: the height of 900000 pixels would still fit.
        QTest::newRow("over the TIFF limit") << in(2000, 0) << 600.0 << 2.0 << 4000 << 3000 << MosaicFormat::Tiff
                                             << EngineError(Kind::PrintOverLimit, {"2000 x 1500 in", "600", "1200000", "900000", "1000000"});
        // 200 cm of 1 cm tiles (59 pixels at 150 dpi) needs 201 across; a 400-pixel picture gives 100 blocks of 4.
        QTest::newRow("reference too small") << cm(200, 0) << 150.0 << 1.0 << 400 << 300 << MosaicFormat::Tiff
                                             << EngineError(Kind::PrintBeyondReference, {"200 x 150 cm", "201", "100", "400", "300"});
        // The smallest block is 4 x 4 pixels, so a picture of 3 x 3 does not hold even one.
        QTest::newRow("reference under a block") << cm(20, 0) << 150.0 << 1.0 << 3 << 3 << MosaicFormat::Tiff
                                                 << EngineError(Kind::ReferenceSmallerThanBlock, {"3", "3", "4", "4"});
    }

    void refusals()
    {
        QFETCH(PrintSize, size);
        QFETCH(double, dpi);
        QFETCH(double, tileCm);
        QFETCH(int, refWidth);
        QFETCH(int, refHeight);
        QFETCH(MosaicFormat, format);
        QFETCH(EngineError, error);
        const PrintPlan p = planPrint({size, dpi, tileCm}, {refWidth, refHeight, 1.0f, 0, false, 1, format});
        // Equality covers the arguments as well as the kind, so the rows also pin how numbers are
        // written in messages, such as 26.67 or "nan".
        QCOMPARE(p.error, error);
        // A refused plan must not carry half-computed sizes that a caller could take for a usable
        // one.
        QCOMPARE(p.blockSize, 0);
        QCOMPARE(p.width, 0LL);
    }
};

// No application object is created; the tests only compute and need no event loop. The moc output
// has to be included below because the class with Q_OBJECT is defined in a source file.
QTEST_APPLESS_MAIN(TestPrintSize)
#include "tst_printsize.moc"
