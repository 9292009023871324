/*
 * Runs small made-up pictures through calculMoz and saveRender and checks what comes out: final
 * size, block grids, log, progress values, errors and saved files. The rendering tests fill a
 * MosaicState through prepare, which writes a reference into a shared temporary folder and adds a
 * library held in memory, then set the sizes and options they are about. Rendering leaves the
 * picture and the grids in the state and returns a report; saving takes both, so it comes after
 * the render. Several tests also check that a render gives the state its original sizes back,
 * whether it ended well, was refused or was cancelled.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cmath>
#include <QTest>

#include "cancel.h"
#include "driver.h"
#include "geometry.h"
#include "enginetestutil.h"

using namespace testutil;

namespace {

// A Qt message handler is a plain function and can carry no data of its own, so the list it fills
// is reached through this pointer. Null means that nothing is kept.
QStringList *capturedLog = nullptr;

// While installed it replaces the usual output: debug messages go to the list and those of other
// types are dropped.
void captureDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && capturedLog)
        capturedLog->append(message);
}

// A picture with a plain left half and a busy right half, so that variable passes all draw.
QImage halfBusy(int w, int h)
{
    // The left half is exactly the first colour of smallLibrary. The right half is a checker of
    // 10-pixel squares: with w = 400, pixel (200, 0) gives 20 + 0, even and dark, and (210, 0)
    // gives 21, odd and light.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, x < w / 2 ? qRgb(90, 140, 200) : (((x / 10) + (y / 10)) % 2 ? qRgb(250, 250, 250) : qRgb(5, 5, 5)));
    return img;
}

// Five plain pictures of 60 x 40 and a half-busy one. The pixels are set directly, so the paths
// are mere labels and no file has to exist behind them.
BaseDir smallLibrary()
{
    BaseDir d;
    const QList<QColor> colours = {QColor(90, 140, 200), Qt::white, Qt::black, QColor(255, 65, 65), QColor(30, 160, 60)};
    for (int i = 0; i < colours.size(); ++i) {
        ImgBase p;
        p.path = QStringLiteral("/lib/c%1.png").arg(i);
        p.img = solid(60, 40, colours.at(i));
        d.images.append(p);
    }
    ImgBase stripes;
    stripes.path = QStringLiteral("/lib/stripes.png");
    stripes.img = halfBusy(80, 60);
    d.images.append(stripes);
    return d;
}

} // namespace

// Each test works on a MosaicState of its own; what they share is the temporary folder.
class TestDriver : public QObject
{
    Q_OBJECT

private:
    // Output names are built from the reference's name, so tests and data rows use different
    // reference names to keep out of each other's files.
    QTemporaryDir tmp;

    // Saves the reference and records its true size, as a render refuses a file whose size is not
    // the recorded one. The library is appended, so a second call on the same state would hold it
    // twice. Block, tile and border sizes are left to the test.
    void prepare(MosaicState &state, const QImage &ref, const QString &name)
    {
        state.pathRef = save(ref, tmp.filePath(name));
        state.refWidth = ref.width();
        state.refHeight = ref.height();
        state.pathSave = tmp.path();
        state.baseDirs.append(smallLibrary());
        state.ratio = 1.0f;
        state.distanceMin = 1;
    }

private slots:
    void initTestCase() { QVERIFY(tmp.isValid()); }

    // Blocks across are the reference width over block size times ratio, rounded down, and blocks
    // down the height over the block size. Each one adds a tile and a border to the final size:
    // 1000 / 20 = 50 across and 50 * (50 + 5) = 2750 pixels.
    void fixedGeometry_data()
    {
        QTest::addColumn<QSize>("refSize");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<float>("ratio");
        QTest::addColumn<int>("imgBaseSize");
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("across");
        QTest::addColumn<int>("down");
        QTest::addColumn<QSize>("finalSize");

        QTest::newRow("1000 x 800, blocks 20, tiles 50, border 5")
            << QSize(1000, 800) << 20 << 1.0f << 50 << 5 << 50 << 40 << QSize(2750, 2200);
        // 1000 / (30 * 1.3333334) = 24.9999993: 24 across, where a float product would give 25.
        QTest::newRow("4/3 in single precision, products in double")
            << QSize(1000, 750) << 30 << 4.f / 3.f << 12 << 0 << 24 << 25 << QSize(24 * 16, 25 * 12);
        // Tiles narrower than high: a block is 16 * 0.5625 = 9 wide, so 90 / 9 = 10 across, and a
        // tile is 9 wide plus 1 of border, 10 pixels in all.
        QTest::newRow("9/16 tiles") << QSize(90, 64) << 16 << 0.5625f << 16 << 1 << 10 << 4 << QSize(10 * 10, 4 * 17);
    }

    void fixedGeometry()
    {
        QFETCH(QSize, refSize);
        QFETCH(int, blockSize);
        QFETCH(float, ratio);
        QFETCH(int, imgBaseSize);
        QFETCH(int, border);
        QFETCH(int, across);
        QFETCH(int, down);
        QFETCH(QSize, finalSize);

        MosaicState state;
        prepare(state, solid(refSize.width(), refSize.height(), QColor(255, 65, 65)),
                                     QStringLiteral("fixed-%1.png").arg(refSize.width()));
        state.blockSize = blockSize;
        state.ratio = ratio;
        state.imgBaseSize = imgBaseSize;
        state.borderSize = border;
        state.nbPasse = 3; // ignored in fixed mode
        // Replaces the 1 set by prepare, since in this test neighbouring blocks all have to end up
        // with the same red tile.
        state.distanceMin = 0;
        // Starts at an impossible value, so the check below shows that the render wrote it.
        int renderTime = -1;
        const RenderReport report = calculMoz(state, &renderTime, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        QVERIFY(renderTime >= 0);
        QCOMPARE(state.imgFinal.size(), finalSize);
        QCOMPARE(state.imgFinal.format(), QImage::Format_RGB666);
        QCOMPARE(state.blocks.size(), 1);
        // The grid may hold more blocks than are drawn, so these are lower bounds; the final size
        // above pins the exact counts.
        QVERIFY(state.blocks.first().size() >= down);
        QVERIFY(state.blocks.first().first().size() >= across);
        // Sizes and progress must be back at their starting values, so that the same state can be
        // rendered again.
        QCOMPARE(state.blockSize, blockSize);
        QCOMPARE(state.imgBaseSize, imgBaseSize);
        QCOMPARE(state.borderSize, border);
        QCOMPARE(state.numPasse, 0);
        QCOMPARE(state.avancement, 0);
        // Every block of the walked grid got the red tile; the last tile ends at the image's edge.
        const int W = finalSize.width() / across - border;
        // In six bits 65 becomes 65 >> 2 = 16, which widens back to 16 * 4 + 1 = 65; a colour
        // without this property would come back changed.
        QCOMPARE(rgbAt(state.imgFinal, 0, 0), qRgb(255, 65, 65)); // held exactly in six bits per channel
        // Bottom right pixel of the last tile, just inside its border. In the first row W is 2750
        // / 50 - 5 = 50, so x is 49 * 55 + 49 = 2744 and y is 2200 - 5 - 1 = 2194.
        QCOMPARE(rgbAt(state.imgFinal, (across - 1) * (W + border) + W - 1, finalSize.height() - border - 1),
                 rgbAt(state.imgFinal, 0, 0));
        QVERIFY(report.page.isEmpty());
    }

    // The border strips keep the colour the image starts with: black.
    void borderStripsAreBlack()
    {
        MosaicState state;
        prepare(state, solid(40, 20, Qt::white), QStringLiteral("border.png"));
        state.blockSize = 20;
        state.imgBaseSize = 10;
        state.borderSize = 3;
        QVERIFY(calculMoz(state, nullptr, {}).ok);
        // Two blocks across and one down, each 10 + 3 pixels: 26 x 13. The border follows each
        // tile on the right and below, so the last one has it too.
        QCOMPARE(state.imgFinal.size(), QSize(26, 13));
        QCOMPARE(rgbAt(state.imgFinal, 5, 5), qRgb(255, 255, 255));
        // Columns 10 to 12 are the strip between the two tiles; the pixel checked after the loop
        // is the outer corner.
        for (int y = 0; y < 13; ++y)
            for (int x = 10; x < 13; ++x)
                QCOMPARE(rgbAt(state.imgFinal, x, y), qRgb(0, 0, 0));
        QCOMPARE(rgbAt(state.imgFinal, 25, 12), qRgb(0, 0, 0));
    }

    // Renders three passes while collecting the debug log, then checks the grids, the restored
    // sizes, which passes drew, and the log line by line.
    void variablePasses()
    {
        MosaicState state;
        prepare(state, halfBusy(400, 320), QStringLiteral("variable.png"));
        state.tileVariable = true;
        state.nbPasse = 3;
        state.blockSize = 40;
        state.imgBaseSize = 40;
        state.borderSize = 4;

        QStringList log;
        capturedLog = &log;
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        const RenderReport report = calculMoz(state, nullptr, {});
        // The handler and the pointer are put back before the first check. A failing QVERIFY
        // returns at once and would otherwise leave the handler writing to a list that is gone.
        qInstallMessageHandler(previous);
        capturedLog = nullptr;
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));

        // Block sizes 40, 20, 10: grids of n, 2n and 4n blocks each way.
        QCOMPARE(state.blocks.size(), 3);
        // 400 / 40 = 10 across and 320 / 40 = 8 down; each halving of the block doubles both.
        const QList<QSize> grids = {QSize(10, 8), QSize(20, 16), QSize(40, 32)};
        for (int p = 0; p < 3; ++p) {
            QCOMPARE(state.blocks.at(p).size(), grids.at(p).height());
            QCOMPARE(state.blocks.at(p).first().size(), grids.at(p).width());
        }
        // The pass number stays at the last pass, counted from zero, while the sizes return to
        // those of the first.
        QCOMPARE(state.numPasse, 2);
        QCOMPARE(state.avancement, 0);
        QCOMPARE(state.blockSize, 40);
        QCOMPARE(state.imgBaseSize, 40);
        QCOMPARE(state.borderSize, 4);
        // 10 * (40 + 4) by 8 * (40 + 4), worked out from the sizes of the first pass.
        QCOMPARE(state.imgFinal.size(), QSize(440, 352));

        // The plain half is drawn in pass 0, the busy half left to later passes and filled at last.
        bool drawnLater = false;
        // Looks for a tile in any grid after the first; were there none, the later passes would
        // have drawn nothing.
        for (int p = 0; p < 3; ++p)
            for (const QList<Block> &row : state.blocks.at(p))
                for (const Block &b : row)
                    drawnLater = drawnLater || (p > 0 && b.hasTile());
        QVERIFY(drawnLater);
        // The finest grid covers the whole picture, so a block not marked placed here would be a
        // hole in the mosaic. Blocks already covered by a larger tile of an earlier pass count as
        // placed.
        for (const QList<Block> &row : state.blocks.at(2))
            for (const Block &b : row)
                QVERIFY(b.placed);

        const QString separator(68, QLatin1Char('='));
        // Counts the log entries that are exactly this line: one closes each pass.
        QCOMPARE(log.count(separator), 3);
        const QStringList phases = {QStringLiteral("iniMoy"), QStringLiteral("echantiollonageRef"),
                                    QStringLiteral("determinationDetail"), QStringLiteral("determinationImgBase"),
                                    QStringLiteral("ecritureImgFinal")};
        int line = 0;
        // The two numbers on a pass line are the sizes already halved for the next pass: 40 shows
        // as 20 after pass 0, and as 5 after the last.
        const QList<QPair<int, int>> halved = {{20, 20}, {10, 10}, {5, 5}};
        // A pass takes seven entries: five phases, its total and the separator. Pass 1 therefore
        // starts at entry 7, and the two closing messages are entries 21 and 22.
        for (int p = 0; p < 3; ++p) {
            for (const QString &phase : phases) {
                const QRegularExpression pattern(QStringLiteral("^temps de %1 %2  :  \\d+$").arg(phase).arg(p));
                QVERIFY2(pattern.match(log.at(line)).hasMatch(), qPrintable(log.at(line)));
                ++line;
            }
            const QRegularExpression passLine(QStringLiteral("^temps de la passe %1  :  \\d+ %2 %3$")
                                                  .arg(p)
                                                  .arg(halved.at(p).first)
                                                  .arg(halved.at(p).second));
            QVERIFY2(passLine.match(log.at(line)).hasMatch(), qPrintable(log.at(line)));
            QCOMPARE(log.at(line + 1), separator);
            line += 2;
        }
        QVERIFY2(QRegularExpression(QStringLiteral("^Image finale calculé en :  \\d+$")).match(log.at(line)).hasMatch(),
                 qPrintable(log.at(line)));
        // The render itself logs this line with the file name to come; nothing is saved in this
        // test.
        QCOMPARE(log.at(line + 1), QStringLiteral("Sauvegarde de l'image sur \"%1\"     \"/variable_Mosaic.jpg\"").arg(tmp.path()));
    }

    // Renders the same state twice, two passes and then fixed mode. Grids left from the first
    // render would make the second count 2 or 3 instead of 1.
    void secondRenderStartsWithNewGrids()
    {
        MosaicState state;
        prepare(state, solid(40, 40, Qt::white), QStringLiteral("twice.png"));
        state.tileVariable = true;
        state.nbPasse = 2;
        state.blockSize = 20;
        state.imgBaseSize = 8;
        QVERIFY(calculMoz(state, nullptr, {}).ok);
        QCOMPARE(state.blocks.size(), 2);
        state.tileVariable = false;
        QVERIFY(calculMoz(state, nullptr, {}).ok);
        QCOMPARE(state.blocks.size(), 1);
    }

    // The result is a function of the inputs alone, whatever the thread count asked.
    void threadCountDoesNotChangeTheResult()
    {
        MosaicState state;
        prepare(state, halfBusy(160, 120), QStringLiteral("threads.png"));
        state.tileVariable = true;
        state.nbPasse = 3;
        state.blockSize = 40;
        state.imgBaseSize = 24;
        // Flips, the distance rule and colour are switched on along with the variable passes, so
        // that the comparison covers them too.
        state.flip = 2;
        state.distanceMin = 2;
        state.color = true;
        state.hueFactor = state.saturationFactor = 0.3f;
        state.valueFactor = 0.85f;
        QImage first;
        // The same state is used for all three renders, so nothing left in it by one may influence
        // the next either.
        for (int threads : {1, 2, 0}) {
            state.threads = threads;
            QVERIFY(calculMoz(state, nullptr, {}).ok);
            // The first render becomes the yardstick; the later ones must equal it pixel for
            // pixel.
            if (first.isNull())
                first = state.imgFinal;
            else
                QVERIFY(state.imgFinal == first);
        }
    }

    // The rule behind the rows: the folder goes, the last extension goes, and "_Mosaic" with the
    // new suffix is added after a leading slash. A dot in a folder name must not be taken for the
    // start of an extension, or "v1.2/photo" would be cut at "v1".
    void outputNames_data()
    {
        QTest::addColumn<QString>("pathRef");
        QTest::addColumn<QString>("jpg");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain") << "C:/photos/chat.png" << "/chat_Mosaic.jpg" << "/chat_Mosaic.html";
        QTest::newRow("only the last extension goes") << "D:/x/photo.final.png" << "/photo.final_Mosaic.jpg"
                                                      << "/photo.final_Mosaic.html";
        QTest::newRow("unix path") << "/home/me/Images/IMG 0001.jpeg" << "/IMG 0001_Mosaic.jpg" << "/IMG 0001_Mosaic.html";
        QTest::newRow("dot only in a folder name") << "/home/me/v1.2/photo" << "/photo_Mosaic.jpg" << "/photo_Mosaic.html";
        QTest::newRow("no folder") << "chat.png" << "/chat_Mosaic.jpg" << "/chat_Mosaic.html";
    }

    // Only the path text is used, so no picture is saved and none of these files has to exist.
    void outputNames()
    {
        QFETCH(QString, pathRef);
        QFETCH(QString, jpg);
        QFETCH(QString, html);
        MosaicState state;
        state.pathRef = pathRef;
        QCOMPARE(outputFileName(state, QStringLiteral("jpg")), jpg);
        QCOMPARE(outputFileName(state, QStringLiteral("html")), html);
    }

    void mosaicSuffixFollowsTheFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("jpeg") << int(MosaicFormat::Jpeg) << "/chat_Mosaic.jpg";
        QTest::newRow("png") << int(MosaicFormat::Png) << "/chat_Mosaic.png";
        QTest::newRow("tiff") << int(MosaicFormat::Tiff) << "/chat_Mosaic.tif";
    }

    // The caller asks for "jpg" whatever the format and gets the suffix of the chosen one; "html"
    // is left as it is.
    void mosaicSuffixFollowsTheFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        MosaicState state;
        state.pathRef = QStringLiteral("/photos/chat.png");
        state.mosaicFile.format = MosaicFormat(format);
        QCOMPARE(outputFileName(state, QStringLiteral("jpg")), name);
        QCOMPARE(outputFileName(state, QStringLiteral("html")), QStringLiteral("/chat_Mosaic.html"));
    }

    // The saved file holds the render in the chosen format, with the resolution asked for; without
    // one the JPEG's tag is the one the program always wrote.
    void savedFormats_data()
    {
        // A resolution of 0 stands for none asked. The two density columns are compared only for
        // JPEG rows that have a resolution; the other rows leave them at 0.
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("jfifUnit"); // 1: dots per inch, 2: per centimetre
        QTest::addColumn<int>("jfifDensity");
        QTest::newRow("jpeg as always") << int(MosaicFormat::Jpeg) << 0.0 << 90 << 0 << 0;
        // The toolkit alone would write 118 per cm, 299.72 dpi.
        QTest::newRow("jpeg at 300 dpi") << int(MosaicFormat::Jpeg) << 300.0 << 90 << 1 << 300;
        // 310 dpi or 121.94 per cm (309.88 dpi): the latter is nearer.
        QTest::newRow("jpeg for print") << int(MosaicFormat::Jpeg) << 309.72 << 90 << 2 << 122;
        QTest::newRow("jpeg at quality 100") << int(MosaicFormat::Jpeg) << 0.0 << 100 << 0 << 0;
        QTest::newRow("png for print") << int(MosaicFormat::Png) << 150.0 << 90 << 0 << 0;
        QTest::newRow("tiff for print") << int(MosaicFormat::Tiff) << 309.72 << 90 << 0 << 0;
        QTest::newRow("tiff without a print size") << int(MosaicFormat::Tiff) << 0.0 << 90 << 0 << 0;
    }

    // Renders and saves one small mosaic per row, then reads the file back. JPEG files are
    // compared byte by byte with what Qt's writer makes, and lossless ones by their decoded
    // pixels.
    void savedFormats()
    {
        QFETCH(int, format);
        QFETCH(double, dpi);
        QFETCH(int, quality);
        QFETCH(int, jfifUnit);
        QFETCH(int, jfifDensity);
        MosaicState state;
        // Format, resolution and quality together differ from row to row, so each row has files of
        // its own. The dot in 309.72 does no harm, as only the last extension is cut from the
        // name.
        prepare(state, halfBusy(80, 60), QStringLiteral("fmt%1-%2-%3.png").arg(format).arg(dpi).arg(quality));
        state.blockSize = 10;
        state.imgBaseSize = 12;
        state.borderSize = 1;
        state.mosaicFile.format = MosaicFormat(format);
        state.mosaicFile.dotsPerInch = dpi;
        state.mosaicFile.jpegQuality = quality;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY(report.ok);
        // A default EngineError means no error; comparing with it shows the actual error when the
        // save fails.
        QCOMPARE(saveRender(state, report), EngineError());
        // The name begins with a slash, so the folder is simply put in front of it.
        const QString path = state.pathSave + outputFileName(state, QStringLiteral("jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (MosaicFormat(format) == MosaicFormat::Jpeg) {
            // The very bytes of the toolkit's writer at that quality, for the picture as tagged.
            QByteArray expected;
            QBuffer buffer(&expected);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpg");
            writer.setQuality(quality);
            QVERIFY(writer.write(state.imgFinal));
            // Checks that the JFIF header is where the fixed offsets below expect it, with the
            // unit at byte 13 and the densities at 14 to 17.
            QVERIFY(bytes.mid(6, 5) == QByteArray("JFIF\0", 5));
            // JFIF density: its unit, then the horizontal and vertical densities.
            if (dpi > 0) {
                QCOMPARE(int(uchar(bytes.at(13))), jfifUnit);
                // Densities are stored high byte first: 300 is the bytes 1 and 44, and 1 * 256 +
                // 44 = 300.
                QCOMPARE((uchar(bytes.at(14)) << 8) | uchar(bytes.at(15)), jfifDensity);
                QCOMPARE((uchar(bytes.at(16)) << 8) | uchar(bytes.at(17)), jfifDensity);
                // Apart from the density, the toolkit's very bytes.
                QCOMPARE(bytes.mid(18), expected.mid(18));
                // With the check above this covers the whole file except bytes 13 to 17, the
                // density itself.
                QCOMPARE(bytes.left(13), expected.left(13));
            } else {
                QCOMPARE(bytes, expected);
            }
            // JPEG loses detail, so the exact comparison of pixels below holds only for the other
            // formats.
            return;
        }
        const QImage decoded = QImage::fromData(bytes);
        if (!decoded.isNull()) {
            // A decoder may return another pixel format than the render's, so both are converted
            // to one before comparing.
            QCOMPARE(decoded.convertToFormat(QImage::Format_RGB888), state.imgFinal.convertToFormat(QImage::Format_RGB888));
            // Qt keeps whole dots per metre, so the value read back is rounded: 150 dpi is 5905.5
            // per metre and returns as about 150.01. The tolerance of 0.02 allows for that half
            // dot.
            if (dpi > 0)
                QVERIFY(std::abs(decoded.dotsPerMeterX() * 0.0254 - dpi) < 0.02);
        } else {
            // No decoder for the format in this toolkit: the band writers' own tests decode it.
            QVERIFY(bytes.startsWith("II*") || bytes.startsWith("MM"));
        }
    }

    // Renders and saves one state twice, first without and then with exportWeb, and checks after
    // each step whether the page is on disk.
    void pageWrittenOnlyWhenAsked()
    {
        MosaicState state;
        prepare(state, solid(40, 40, Qt::white), QStringLiteral("page.png"));
        state.blockSize = 20;
        state.imgBaseSize = 8;
        const QString page = tmp.filePath(QStringLiteral("page_Mosaic.html"));
        RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY(report.ok);
        QVERIFY(report.page.isEmpty());
        // The first save writes the mosaic but must leave no page behind.
        QVERIFY(!saveRender(state, report).isError());
        QVERIFY(!QFile::exists(page));

        state.exportWeb = true;
        report = calculMoz(state, nullptr, {});
        QVERIFY(report.ok);
        // Rendering writes nothing; saving writes the page beside the mosaic.
        QVERIFY(!QFile::exists(page));
        const EngineError saved = saveRender(state, report);
        QVERIFY2(!saved.isError(), qPrintable(saved.debugText()));
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("<html>\n"));   // no byte-order mark
        QVERIFY(bytes.endsWith("\n</html>\n")); // one end of line after the page
        // One area per block: 40 / 20 = 2 across and 2 down make 4.
        QCOMPARE(bytes.count("<area "), 4);
        QVERIFY(bytes.contains("<img src=\"./page_Mosaic.jpg\""));
    }

    // A cancel stops the render where it is: no mosaic, the sizes the user's, the error Cancelled.
    void cancelStopsTheRender_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before it starts") << "before";
        QTest::newRow("from the first progress value") << "progress";
        QTest::newRow("variable, in the first pass") << "variable";
    }
    // Cancels before the render or from inside its first progress call, then checks that no result
    // is left and that saving is refused for the same reason.
    void cancelStopsTheRender()
    {
        QFETCH(QString, when);
        MosaicState state;
        prepare(state, halfBusy(160, 120), QStringLiteral("cancel-%1.png").arg(when));
        state.blockSize = 8;
        state.imgBaseSize = 8;
        state.borderSize = 2;
        state.exportWeb = true;
        // Larger sizes leave room for three passes: 32, 16 and 8.
        if (when == QLatin1String("variable")) {
            state.tileVariable = true;
            state.nbPasse = 3;
            state.blockSize = 32;
            state.imgBaseSize = 32;
        }
        CancelToken token;
        // The state holds only the address, so the token has to live until the render returns.
        state.cancel = &token;
        if (when == QLatin1String("before"))
            token.cancel();
        QList<int> values;
        // The callback cancels as soon as it is called, so a second value would mean that the
        // render went on after the cancel.
        const RenderReport report = calculMoz(state, nullptr, [&](int value) {
            values.append(value);
            token.cancel();
        });
        QCOMPARE(report.error.kind, EngineError::Kind::Cancelled);
        QVERIFY(!report.ok);
        QVERIFY(report.page.isEmpty());
        QVERIFY(state.imgFinal.isNull());
        // The variable row is stopped in the middle of its passes, and the sizes must still be the
        // ones set above.
        QCOMPARE(state.blockSize, when == QLatin1String("variable") ? 32 : 8);
        QCOMPARE(state.imgBaseSize, when == QLatin1String("variable") ? 32 : 8);
        QCOMPARE(state.borderSize, 2);
        // A token cancelled beforehand stops the render before any progress is reported.
        QCOMPARE(values.size(), when == QLatin1String("before") ? 0 : 1);
        // Nothing to save: saving says why and writes nothing.
        QCOMPARE(saveRender(state, report).kind, EngineError::Kind::Cancelled);
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("cancel-%1_Mosaic.jpg").arg(when))));
    }

    // The problem text selects the change made in refusals and becomes part of the reference's
    // file name. Args are the numbers that go with the reason; where they start with a width and a
    // height, these are equal at ratio 1 with a square grid.
    void refusals_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<EngineError::Kind>("kind");
        QTest::addColumn<QStringList>("args"); // empty: not compared
        using K = EngineError::Kind;
        QTest::newRow("empty library") << "empty library" << K::EmptyLibrary << QStringList();
        QTest::newRow("only undecodable pictures") << "undecodable" << K::EmptyLibrary << QStringList();
        QTest::newRow("reference deleted") << "gone" << K::ReferenceMissing << QStringList();
        QTest::newRow("reference replaced by another size") << "resized" << K::ReferenceChanged << QStringList();
        QTest::newRow("blocks of 3 pixels") << "block3" << K::BlocksTooSmall << QStringList{"3", "3", "1"};
        // Four passes from 20 give blocks of 20, 10, 5 and then 2, so only the fourth is too
        // small.
        QTest::newRow("last pass with blocks of 2 pixels") << "passes" << K::BlocksTooSmall << QStringList{"2", "2", "4"};
        QTest::newRow("tiles of 3 pixels") << "tile3" << K::TilesTooSmall << QStringList{"3", "3", "1"};
        // A tile of 349999998 and a border of 2 make 350000000 pixels per block, and 40 / 20 = 2
        // blocks each way double that.
        QTest::newRow("final image beyond the JPEG limit") << "huge" << K::MosaicOverJpegLimit
                                                            << QStringList{"700000000", "700000000", "65500"};
        QTest::newRow("final image one pixel beyond the JPEG limit") << "limit+1" << K::MosaicOverJpegLimit
                                                                     << QStringList{"65501", "17", "65500"};
        // The same size as the row above, but refused against the larger limit that applies to
        // TIFF.
        QTest::newRow("final image beyond the lossless limit") << "huge tiff" << K::MosaicOverSideLimit
                                                                << QStringList{"700000000", "700000000", "1000000", "TIFF"};
        QTest::newRow("reference smaller than a block") << "tiny" << K::ReferenceSmallerThanBlock << QStringList();
        QTest::newRow("no reference") << "noref" << K::NoReference << QStringList{"0", "0"};
        QTest::newRow("variable mode without passes") << "nopass" << K::NoPasses << QStringList{"0"};
        QTest::newRow("no ratio") << "ratio" << K::RatioInvalid << QStringList();
    }

    // The render stops with a one-line reason; no old mosaic is left to be saved under the new
    // name, and the sizes are the user's again.
    void refusals()
    {
        QFETCH(QString, problem);
        QFETCH(EngineError::Kind, kind);
        QFETCH(QStringList, args);
        MosaicState state;
        prepare(state, solid(40, 40, Qt::white), QStringLiteral("refuse-%1.png").arg(problem));
        state.blockSize = 20;
        state.imgBaseSize = 8;
        state.borderSize = 2;
        // Stands for the mosaic of an earlier render; the null check at the end would prove little
        // if the state started without one.
        state.imgFinal = solid(5, 5, Qt::red);
        if (problem == QLatin1String("empty library"))
            state.baseDirs.clear();
        else if (problem == QLatin1String("undecodable"))
            for (ImgBase &img : state.baseDirs[0].images)
                img.img = QImage();
        else if (problem == QLatin1String("gone"))
            QFile::remove(state.pathRef);
        else if (problem == QLatin1String("resized"))
            save(solid(40, 30, Qt::white), state.pathRef);
        else if (problem == QLatin1String("block3"))
            state.blockSize = 3;
        else if (problem == QLatin1String("passes")) {
            state.tileVariable = true;
            state.nbPasse = 4;
            // The tiles start large enough to end at 64, 32, 16 and 8, so that the refusal is
            // about the blocks and not about the tiles.
            state.imgBaseSize = 64;
            state.refWidth = state.refHeight = 40;
        } else if (problem == QLatin1String("tile3"))
            state.imgBaseSize = 3;
        else if (problem == QLatin1String("huge"))
            state.imgBaseSize = 349999998; // far beyond any address space
        else if (problem == QLatin1String("huge tiff")) {
            state.imgBaseSize = 349999998;
            state.mosaicFile.format = MosaicFormat::Tiff;
        }
        else if (problem == QLatin1String("limit+1")) {
            // 3853 blocks across, each drawn 8 + 9 pixels wide: 65,501 pixels.
            state.refWidth = 3853 * 4;
            // The file saved by prepare is still 40 x 40, so this row also needs the size limit to
            // be checked before the picture is compared with these numbers.
            state.refHeight = 4;
            state.blockSize = 4;
            state.imgBaseSize = 8;
            state.borderSize = 9;
        } else if (problem == QLatin1String("tiny"))
            state.blockSize = 41;
        else if (problem == QLatin1String("noref"))
            state.refWidth = state.refHeight = 0;
        else if (problem == QLatin1String("nopass")) {
            state.tileVariable = true;
            state.nbPasse = 0;
        } else if (problem == QLatin1String("ratio"))
            state.ratio = 0.0f;
        // Taken after the problem is set up, because several rows change these very sizes.
        const int blockSize = state.blockSize;
        const int imgBaseSize = state.imgBaseSize;
        const int borderSize = state.borderSize;

        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY(!report.ok);
        QCOMPARE(report.error.kind, kind);
        // Rows with an empty list have only the kind of error compared.
        if (!args.isEmpty())
            QCOMPARE(report.error.args, args);
        QVERIFY(state.imgFinal.isNull());
        QCOMPARE(state.blockSize, blockSize);
        QCOMPARE(state.imgBaseSize, imgBaseSize);
        QCOMPARE(state.borderSize, borderSize);
        QCOMPARE(state.avancement, 0);
    }

    // Sizes near the end of an int: the final size is worked out in 64 bits and refused as too
    // large for a JPEG, never wrapped into a negative or small size.
    void sizesNearTheIntLimit_data()
    {
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("border");
        QTest::addColumn<float>("ratio");
        // Two rows of blocks make the final height 2 * 2147483647 = 4294967294, beyond an int and
        // even before any border is added.
        QTest::newRow("largest tile") << 2147483647 << 0 << 1.0f;
        QTest::newRow("largest tile and a border") << 2147483647 << 5 << 1.0f;
        QTest::newRow("largest border") << 8 << 2147483647 << 1.0f;
        QTest::newRow("tile wider than an int at 16/9") << 2000000000 << 5 << 16.0f / 9.0f;
        QTest::newRow("largest tile at 2.35/1") << 2147483647 << 0 << 2.35f;
    }

    // Checks the numbers in the refusal as well as its kind, since a wrapped size might still be
    // refused but would be reported wrongly.
    void sizesNearTheIntLimit()
    {
        QFETCH(int, tile);
        QFETCH(int, border);
        QFETCH(float, ratio);
        MosaicState state;
        prepare(state, solid(80, 40, Qt::white), QStringLiteral("intlimit.png"));
        state.blockSize = 20;
        state.ratio = ratio;
        state.imgBaseSize = tile;
        state.borderSize = border;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY(!report.ok);
        QVERIFY(state.imgFinal.isNull());
        // The sizes in the refusal are true ones: the height as 64 bits make it, no negative width.
        QCOMPARE(report.error.kind, EngineError::Kind::MosaicOverJpegLimit);
        // The tile is widened before the border is added, because 2147483647 + 5 would already
        // overflow an int. The factor is the 40 / 20 = 2 rows of blocks.
        const long long height = (static_cast<long long>(tile) + border) * 2;
        QCOMPARE(report.error.arg(1), QString::number(height));
        // The width also depends on a float ratio, so it is held only to be above the limit and
        // not compared with an exact figure.
        QVERIFY2(report.error.arg(0).toLongLong() > kMaxMosaicSide, qPrintable(report.error.debugText()));
    }

    // Progress leaves through the callback, within 0..100 and never going back.
    void progressThroughTheCallback()
    {
        MosaicState state;
        prepare(state, halfBusy(200, 200), QStringLiteral("progress.png"));
        state.tileVariable = true;
        state.nbPasse = 2;
        state.blockSize = 20;
        state.imgBaseSize = 8;
        QList<int> values;
        // Values are collected through the callback during a two-pass render, so the checks also
        // cover the step from one pass to the next.
        QVERIFY(calculMoz(state, nullptr, [&values](int v) { values.append(v); }).ok);
        // An empty list would pass the loop below without checking anything.
        QVERIFY(!values.isEmpty());
        // Repeated values are allowed; the first has no predecessor and gets only the range check.
        for (int i = 0; i < values.size(); ++i) {
            QVERIFY(values.at(i) >= 0 && values.at(i) <= 100);
            if (i > 0)
                QVERIFY(values.at(i) >= values.at(i - 1));
        }
    }
};

// Runs the private slots as tests, without a GUI application. The moc file included below is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
