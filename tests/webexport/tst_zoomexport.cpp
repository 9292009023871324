// The zoomable export's folder, as a browser and a person sharing it find it: its files, the
// pyramid's levels and pixels, the photos' copies, the page's data with awkward names, and its
// replacement of an earlier export, also when the disk is full.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "bandfeed.h"
#include "bands.h"
#include "deepzoom.h"
#include "drawregion.h"
#include "placement.h"
#include "photocopies.h"
#include "zoomexport.h"
#include "zoompage.h"
#include "zoomtiles.h"

namespace {

QImage gradient(int w, int h, QImage::Format format)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / qMax(1, w - 1), y * 255 / qMax(1, h - 1), (x + y) % 256 < 128 ? 40 : 200));
    return img.convertToFormat(format);
}

// The page's data, read back as the page's script reads it.
QJsonObject pageData(const QString &folder)
{
    QFile file(folder + QStringLiteral("/index.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = file.readAll();
    const QByteArray open = "<script id=\"tesra-data\" type=\"application/json\">";
    const qsizetype start = page.indexOf(open);
    const qsizetype end = page.indexOf("</script>", start);
    if (start < 0 || end < 0)
        return {};
    return QJsonDocument::fromJson(page.mid(start + open.size(), end - start - open.size())).object();
}

// The tiles as the page rebuilds them from its runs.
QList<QList<int>> expandRuns(const QJsonObject &data)
{
    QList<QList<int>> tiles;
    const QJsonArray runs = data.value(QStringLiteral("runs")).toArray();
    const QJsonArray photos = data.value(QStringLiteral("photo")).toArray();
    for (int r = 0; r + 5 < runs.size(); r += 6)
        for (int k = 0; k < runs.at(r + 5).toInt(); ++k)
            tiles.append({runs.at(r).toInt() + k * runs.at(r + 4).toInt(), runs.at(r + 1).toInt(), runs.at(r + 2).toInt(),
                          runs.at(r + 3).toInt(), photos.at(tiles.size()).toInt()});
    return tiles;
}

bool mountSmallTmpfs(const QString &path, const char *size)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(QLatin1String(size)), "tesra-test", path});
    return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

} // namespace

class TestZoomExport : public QObject
{
    Q_OBJECT

private slots:
    void pyramid_data();
    void pyramid();
    void pyramidLevels_data();
    void pyramidLevels();
    void regionPixels_data();
    void regionPixels();
    void pyramidFromPlacements();
    void pyramidFromFileBands_data();
    void pyramidFromFileBands();
    void tilesAndPhotos_data();
    void tilesAndPhotos();
    void replacesEarlierExport();
    void fullDiskKeepsEarlierExport();
    void viewerAndItsLicence();
};

void TestZoomExport::pyramid_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("1 x 1") << 1 << 1 << QImage::Format_RGB32;
    QTest::newRow("one tile, odd size") << 77 << 53 << QImage::Format_RGB666;
    QTest::newRow("tile size plus one") << 255 << 255 << QImage::Format_RGB888;
    QTest::newRow("several tiles, the engine's format") << 700 << 301 << QImage::Format_RGB666;
    QTest::newRow("tall, grey") << 90 << 600 << QImage::Format_Grayscale8;
}

// Every level from the image down to 1 x 1, tiles of 254 pixels plus the overlap, and the
// deepest level's pixels those of the image (within the JPEG's error).
void TestZoomExport::pyramid()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QImage::Format, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage image = gradient(width, height, format);
    const QString why = writeDeepZoom(image.size(), imageRegionSource(image), dir.filePath(QStringLiteral("m")), {});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const int levels = deepZoomLevels(image.size());
    const QDir files(dir.filePath(QStringLiteral("m_files")));
    for (int level = 0; level < levels; ++level)
        QVERIFY2(files.exists(QString::number(level)), qPrintable(QString::number(level)));
    QVERIFY(!files.exists(QString::number(levels)));
    QCOMPARE(QImageReader(files.filePath(QStringLiteral("0/0_0.jpeg"))).size(), QSize(1, 1));

    const QString deepest = files.filePath(QString::number(levels - 1));
    const QImage reference = image.convertToFormat(QImage::Format_RGB32);
    const int columns = (width + kDeepZoomTileSize - 1) / kDeepZoomTileSize;
    const int rows = (height + kDeepZoomTileSize - 1) / kDeepZoomTileSize;
    QCOMPARE(QDir(deepest).entryList(QDir::Files).size(), columns * rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QImage tile = QImage(deepest + QStringLiteral("/%1_%2.jpeg").arg(column).arg(row)).convertToFormat(QImage::Format_RGB32);
            const int left = column * kDeepZoomTileSize - (column > 0 ? kDeepZoomOverlap : 0);
            const int top = row * kDeepZoomTileSize - (row > 0 ? kDeepZoomOverlap : 0);
            const int right = qMin(width, (column + 1) * kDeepZoomTileSize + kDeepZoomOverlap);
            const int bottom = qMin(height, (row + 1) * kDeepZoomTileSize + kDeepZoomOverlap);
            QCOMPARE(tile.size(), QSize(right - left, bottom - top));
            qint64 error = 0;
            for (int y = 0; y < tile.height(); ++y)
                for (int x = 0; x < tile.width(); ++x) {
                    const QRgb a = tile.pixel(x, y), b = reference.pixel(left + x, top + y);
                    error += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
                }
            const double mean = double(error) / (3.0 * tile.width() * tile.height());
            QVERIFY2(mean < 6.0, qPrintable(QStringLiteral("tile %1_%2 differs by %3 on average").arg(column).arg(row).arg(mean)));
        }
    }
}

void TestZoomExport::pyramidLevels_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("odd on both sides, several tiles three levels down") << 2301 << 1027;
    QTest::newRow("one row of pixels") << 600 << 1;
    QTest::newRow("narrow and tall, odd") << 37 << 1021;
    QTest::newRow("a power of two") << 1024 << 512;
}

namespace {

// Brightness, which the tiles' JPEG keeps pixel by pixel (their colour is shared by 2 x 2 pixels).
int luma(QRgb c)
{
    return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) + 500) / 1000;
}

// Levels reduced by up to this factor are compared with the image's averages. Further down, each
// halving weighs the half-covered last pixel of an odd side as a whole one, and the small levels
// drift from the true averages near their right and bottom edges (as a viewer never shows them
// but as a thumbnail); their tiles are checked for their grid and sizes only.
constexpr int kAveragedLevels = 16;

} // namespace

// Every level of the pyramid is the image reduced by its power of two (ceil(side / 2^k)), cut in
// the tile grid of the layout (254 pixels, 1 more on every inner edge, the last tiles shorter),
// with no tile more or less, and shows the image's area averages there within the JPEG's error.
void TestZoomExport::pyramidLevels()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage image = gradient(width, height, QImage::Format_RGB888);
    DeepZoomSettings settings;
    settings.threads = 3;
    const QString why = writeDeepZoom(image.size(), imageRegionSource(image), dir.filePath(QStringLiteral("m")), settings);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const int levels = deepZoomLevels(image.size());
    for (int level = 0; level < levels; ++level) {
        const int factor = 1 << (levels - 1 - level);
        const int w = (width + factor - 1) / factor;
        const int h = (height + factor - 1) / factor;
        // The image's mean over the block of factor x factor pixels each pixel of the level stands for.
        QImage expected(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                qint64 r = 0, g = 0, b = 0, n = 0;
                for (int sy = y * factor; sy < qMin(height, (y + 1) * factor); ++sy)
                    for (int sx = x * factor; sx < qMin(width, (x + 1) * factor); ++sx, ++n) {
                        const uchar *p = image.constScanLine(sy) + sx * 3;
                        r += p[0];
                        g += p[1];
                        b += p[2];
                    }
                expected.setPixel(x, y, qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)));
            }
        const QDir files(dir.filePath(QStringLiteral("m_files/%1").arg(level)));
        const int columns = (w + kDeepZoomTileSize - 1) / kDeepZoomTileSize;
        const int rows = (h + kDeepZoomTileSize - 1) / kDeepZoomTileSize;
        QCOMPARE(files.entryList(QDir::Files).size(), columns * rows);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const QString name = QStringLiteral("%1_%2.jpeg").arg(column).arg(row);
                const QImage tile = QImage(files.filePath(name)).convertToFormat(QImage::Format_RGB32);
                const int left = column * kDeepZoomTileSize - (column > 0 ? kDeepZoomOverlap : 0);
                const int top = row * kDeepZoomTileSize - (row > 0 ? kDeepZoomOverlap : 0);
                const int right = qMin(w, (column + 1) * kDeepZoomTileSize + kDeepZoomOverlap);
                const int bottom = qMin(h, (row + 1) * kDeepZoomTileSize + kDeepZoomOverlap);
                const QString where = QStringLiteral("level %1, tile %2").arg(level).arg(name);
                QVERIFY2(tile.size() == QSize(right - left, bottom - top), qPrintable(where));
                if (factor > kAveragedLevels)
                    continue;
                qint64 error = 0;
                for (int y = 0; y < tile.height(); ++y)
                    for (int x = 0; x < tile.width(); ++x)
                        error += qAbs(luma(tile.pixel(x, y)) - luma(expected.pixel(left + x, top + y)));
                const double mean = double(error) / (double(tile.width()) * tile.height());
                QVERIFY2(mean < 4.0, qPrintable(QStringLiteral("%1 differs by %2 on average").arg(where).arg(mean)));
            }
    }
}

void TestZoomExport::regionPixels_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("the engine's 6 bits a channel") << QImage::Format_RGB666;
    QTest::newRow("32-bit") << QImage::Format_RGB32;
    QTest::newRow("24-bit") << QImage::Format_RGB888;
    QTest::newRow("grey") << QImage::Format_Grayscale8;
}

// What the pyramid receives of an image in memory is, byte for byte, the toolkit's own RGB of it:
// here every one of the 2^18 colours the mosaic's format holds, asked for in a region that
// starts at an odd place.
void TestZoomExport::regionPixels()
{
    QFETCH(QImage::Format, format);
    QImage all(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const int v = y * 512 + x;
            all.setPixel(x, y, qRgb(((v >> 12) & 0x3f) << 2, ((v >> 6) & 0x3f) << 2, (v & 0x3f) << 2));
        }
    const QImage image = all.convertToFormat(format);
    const RegionSource source = imageRegionSource(image);
    const QRect rect(3, 5, 509, 507);
    QImage received(rect.size(), QImage::Format_RGB888);
    QVERIFY(source(rect, received.bits(), received.bytesPerLine()));
    const QImage expected = image.copy(rect).convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rect.height(); ++y)
        QVERIFY2(std::memcmp(received.constScanLine(y), expected.constScanLine(y), size_t(rect.width()) * 3) == 0,
                 qPrintable(QStringLiteral("row %1").arg(y)));
    QVERIFY(!source(QRect(500, 500, 20, 20), received.bits(), received.bytesPerLine()));
}

namespace {

// A mosaic of 41 x 41 tiles of 100 pixels, just over the size that is cut into bands.
std::shared_ptr<PlacementList> bandedMosaic()
{
    const int tile = 100;
    const int side = 41;
    auto list = std::make_shared<PlacementList>();
    list->size = QSize(side * tile, side * tile);
    PlacementPass pass;
    pass.tileWidth = pass.tileHeight = tile;
    BaseDir variants;
    for (int v = 0; v < 3; ++v) {
        ImgBase picture;
        picture.path = QStringLiteral("/photos/%1.jpg").arg(v);
        picture.img = gradient(tile, tile, QImage::Format_RGB32).transformed(QTransform().rotate(90 * v));
        variants.images.append(picture);
    }
    pass.variants.append(variants);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Placement placement;
            placement.rect = QRect(x * tile, y * tile, tile, tile);
            placement.variant = (x + 2 * y) % 3;
            list->tiles.push_back(placement);
        }
    pass.count = list->tiles.size();
    list->passes.append(pass);
    return list;
}

// A column of the deepest level, from the top to the bottom, across every band's edge, against
// the same regions drawn whole; empty when they match.
QString pyramidColumnDiffers(const PlacementList &list, const QString &base)
{
    const QString deepest = base + QStringLiteral("_files/%1").arg(deepZoomLevels(list.size) - 1);
    const int column = 5;
    const int rows = (list.size.height() + kDeepZoomTileSize - 1) / kDeepZoomTileSize;
    for (int row = 0; row < rows; ++row) {
        const QImage tileImage = QImage(deepest + QStringLiteral("/%1_%2.jpeg").arg(column).arg(row)).convertToFormat(QImage::Format_RGB32);
        if (tileImage.isNull())
            return QStringLiteral("no tile %1_%2").arg(column).arg(row);
        const QPoint origin(column * kDeepZoomTileSize - kDeepZoomOverlap, row * kDeepZoomTileSize - (row > 0 ? kDeepZoomOverlap : 0));
        const QImage expected = drawRegion(list, QRect(origin, tileImage.size())).convertToFormat(QImage::Format_RGB32);
        qint64 error = 0;
        for (int y = 0; y < tileImage.height(); ++y)
            for (int x = 0; x < tileImage.width(); ++x) {
                const QRgb a = tileImage.pixel(x, y), b = expected.pixel(x, y);
                error += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        const double mean = double(error) / (3.0 * tileImage.width() * tileImage.height());
        if (mean >= 6.0)
            return QStringLiteral("tile %1_%2 differs by %3 on average").arg(column).arg(row).arg(mean);
    }
    return QString();
}

} // namespace

// A mosaic drawn from its placement list, band by band as the pyramid asks for it, gives the
// pyramid of the mosaic drawn whole: no band is shifted, cut short or left out where two meet.
void TestZoomExport::pyramidFromPlacements()
{
    const std::shared_ptr<PlacementList> list = bandedMosaic();
    QVERIFY(MosaicBands(list->size.width(), list->size.height()).count > 1);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DeepZoomSettings settings;
    settings.threads = 2;
    const QString base = dir.filePath(QStringLiteral("m"));
    const QString why = writeDeepZoom(list->size, placementRegionSource(list, 2), base, settings);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString differs = pyramidColumnDiffers(*list, base);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

void TestZoomExport::pyramidFromFileBands_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("fed");      // bands put before the feed closes; -1: all
    QTest::addColumn<bool>("failed");  // the file could not be written
    QTest::newRow("every band fed, few held") << 3 << -1 << false;
    QTest::newRow("every band fed, many held") << 12 << -1 << false;
    QTest::newRow("the file done early: the rest drawn again") << 3 << 2 << false;
    QTest::newRow("the file failed halfway: the pyramid stops") << 3 << 4 << true;
}

// The pyramid written beside the mosaic's file takes the bands the file's writer receives, as
// they come, and holds no more than a few: it is the pyramid of the mosaic drawn whole; when the
// file is done before the pyramid has every band, the pyramid draws the rest; when the file
// fails, the pyramid stops with a reason instead of waiting for bands that never come.
void TestZoomExport::pyramidFromFileBands()
{
    QFETCH(int, capacity);
    QFETCH(int, fed);
    QFETCH(bool, failed);
    const std::shared_ptr<PlacementList> list = bandedMosaic();
    auto feed = std::make_shared<BandFeed>(list->size, capacity);
    const MosaicBands &bands = feed->cut();
    QVERIFY(bands.count > fed + 1);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("m"));
    QString why;
    DeepZoomSettings settings;
    settings.threads = 2;
    std::thread pyramid([&] { why = writeDeepZoom(list->size, bandFeedSource(feed, list), base, settings); });
    const int count = fed < 0 ? bands.count : fed;
    for (int i = 0; i < count; ++i)
        feed->put(drawRegion(*list, bands.band(i), 1));
    feed->close(failed);
    pyramid.join();
    if (failed) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString differs = pyramidColumnDiffers(*list, base);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

void TestZoomExport::tilesAndPhotos_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("one tile") << "single";
    QTest::newRow("a grid with a border") << "grid";
    QTest::newRow("two passes, large tiles then small ones") << "passes";
}

// The page's tiles are those given, in order; each photo is copied once under a hash of its
// path, at most 1024 pixels long, and a photo gone by the time of the export keeps its tile
// with no copy; names of any characters come back from the page as they were.
void TestZoomExport::tilesAndPhotos()
{
    QFETCH(QString, layout);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("lib \"1\" #%?"));
    QVERIFY(QDir().mkpath(library));
    const QStringList names = {QStringLiteral("a 'b' \"c\" <script><!-- & $&.png"), QStringLiteral("été ü #1 %20 ?x.png"),
                               QStringLiteral("gone.png"), QStringLiteral("large.png")};
    const QList<QSize> sizes = {QSize(200, 100), QSize(90, 300), QSize(10, 10), QSize(3000, 1200)};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths.append(library + QLatin1Char('/') + names.at(i));
        if (names.at(i) != QLatin1String("gone.png"))
            QVERIFY(gradient(sizes.at(i).width(), sizes.at(i).height(), QImage::Format_RGB32).save(paths.last()));
    }

    ZoomTiles tiles;
    QSize size(60, 40);
    if (layout == QLatin1String("single")) {
        tiles.add(paths.at(0), 0, 0, 60, 40);
    } else if (layout == QLatin1String("grid")) {
        size = QSize(10 * 22 - 2, 6 * 22 - 2);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                tiles.add(paths.at((x + y) % paths.size()), x * 22, y * 22, 20, 20);
    } else {
        size = QSize(320, 160);
        for (int x = 0; x < 4; x += 2) // the first pass leaves the second half open
            tiles.add(paths.at(x % 2), x * 40, 0, 80, 80);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                if (y >= 4 || x < 8)
                    continue;
                else
                    tiles.add(paths.at((x * 7 + y) % paths.size()), x * 20, y * 20, 20, 20);
    }
    const QString folder = dir.filePath(QStringLiteral("out/m_Mosaic_web"));
    const QImage mosaic = gradient(size.width(), size.height(), QImage::Format_RGB666);
    const ZoomExportResult result = writeZoomExport(folder, size, imageRegionSource(mosaic), tiles, {});
    QVERIFY2(result.ok, qPrintable(result.reason));

    const QJsonObject data = pageData(folder);
    QVERIFY(!data.isEmpty());
    QCOMPARE(data.value(QStringLiteral("width")).toInt(), size.width());
    QCOMPARE(data.value(QStringLiteral("height")).toInt(), size.height());
    const QList<QList<int>> written = expandRuns(data);
    QCOMPARE(written.size(), tiles.tiles().size());
    for (int i = 0; i < written.size(); ++i) {
        const ZoomTiles::Tile &t = tiles.tiles().at(i);
        QCOMPARE(written.at(i), (QList<int>{t.x, t.y, t.width, t.height, t.photo}));
    }

    const QJsonArray photos = data.value(QStringLiteral("photos")).toArray();
    QCOMPARE(photos.size(), tiles.photos().size());
    QStringList copies;
    int missing = 0;
    for (int p = 0; p < photos.size(); ++p) {
        const QString path = tiles.photos().at(p);
        const QString name = path.mid(library.size() + 1);
        QCOMPARE(photos.at(p).toArray().at(0).toString(), name);
        const QString copy = photos.at(p).toArray().at(1).toString();
        if (name == QLatin1String("gone.png")) {
            QCOMPARE(copy, QString());
            ++missing;
            continue;
        }
        QCOMPARE(copy, QStringLiteral("photos/") + photoCopyName(path));
        const QSize original = sizes.at(names.indexOf(name));
        const QSize expected = qMax(original.width(), original.height()) > kPhotoCopySide
                                   ? original.scaled(kPhotoCopySide, kPhotoCopySide, Qt::KeepAspectRatio)
                                   : original;
        QImageReader reader(folder + QLatin1Char('/') + copy);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), expected);
        copies.append(copy.mid(7));
    }
    QCOMPARE(result.missingPhotos, missing);
    copies.sort();
    QCOMPARE(QDir(folder + QStringLiteral("/photos")).entryList(QDir::Files, QDir::Name), copies);

    // The page itself: no name broke out of its data, every address is inside the folder.
    QFile page(folder + QStringLiteral("/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray text = page.readAll();
    QCOMPARE(text.count("<script"), 3);
    QCOMPARE(text.count("</script>"), 3);
    QVERIFY(!text.contains("<!-- &"));
    QVERIFY(!text.contains(library.toUtf8()));
    QVERIFY(!text.contains("file:"));
    // The one address-like text is the name of the descriptor's format, which nothing fetches.
    QByteArray addresses = text;
    addresses.replace("'http://schemas.microsoft.com/deepzoom/2008'", "");
    QVERIFY(!addresses.contains("http:") && !addresses.contains("https:"));
    QVERIFY(text.contains("<script src=\"openseadragon.min.js\"></script>"));
    for (const char *file : {"openseadragon.min.js", "openseadragon-LICENSE.txt", "mosaic.dzi"})
        QVERIFY2(QFileInfo(folder + QLatin1Char('/') + QLatin1String(file)).size() > 0, file);
    QVERIFY(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            == QStringList{QStringLiteral("m_Mosaic_web")});
    // Readable by others, as a folder the user made: a web server or whoever unzips it reads it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const QString &path : {folder, folder + QStringLiteral("/photos"), folder + QStringLiteral("/mosaic_files"),
                                folder + QStringLiteral("/index.html")}) {
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        const mode_t expected = (S_ISDIR(info.st_mode) ? 0777 : 0666) & ~mask;
        QVERIFY2((info.st_mode & 0777) == expected, qPrintable(QStringLiteral("%1: %2").arg(path).arg(info.st_mode & 0777, 0, 8)));
    }
}

// A second export takes the place of the first, whole; a building folder left by a process
// that is gone is removed, one of a process still running is left alone.
void TestZoomExport::replacesEarlierExport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("m_Mosaic_web"));
    const QString stale = dir.filePath(QStringLiteral(".m_Mosaic_web.part-%1-abcdef").arg(INT_MAX));
    const QString running = dir.filePath(QStringLiteral(".m_Mosaic_web.part-%1-ghijkl").arg(::getppid()));
    QVERIFY(QDir().mkpath(stale + QStringLiteral("/mosaic_files/0")));
    QVERIFY(QDir().mkpath(running));
    ZoomTiles first;
    first.add(dir.filePath(QStringLiteral("nothing.png")), 0, 0, 30, 30);
    const QImage small = gradient(30, 30, QImage::Format_RGB32);
    QVERIFY(writeZoomExport(folder, small.size(), imageRegionSource(small), first, {}).ok);
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(running));
    QVERIFY(QDir(running).removeRecursively());

    ZoomTiles second;
    second.add(dir.filePath(QStringLiteral("nothing.png")), 0, 0, 600, 30);
    const QImage wide = gradient(600, 30, QImage::Format_RGB32);
    QVERIFY(writeZoomExport(folder, wide.size(), imageRegionSource(wide), second, {}).ok);
    QCOMPARE(pageData(folder).value(QStringLiteral("width")).toInt(), 600);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/mosaic_files/10/2_0.jpeg")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("m_Mosaic_web")});
}

// A disk too small for the new export: it fails with the reason, and the earlier export is
// still there, whole, with nothing half-written beside it.
void TestZoomExport::fullDiskKeepsEarlierExport()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs the superuser");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!mountSmallTmpfs(dir.path(), "1m"))
        QSKIP("no small file system could be mounted");
    const QString folder = dir.filePath(QStringLiteral("m_Mosaic_web"));
    ZoomTiles tiles;
    tiles.add(dir.filePath(QStringLiteral("nothing.png")), 0, 0, 40, 40);
    const QImage small = gradient(40, 40, QImage::Format_RGB32);
    const ZoomExportResult first = writeZoomExport(folder, small.size(), imageRegionSource(small), tiles, {});
    QFile before(folder + QStringLiteral("/index.html"));
    const bool firstOk = first.ok && before.open(QIODevice::ReadOnly);
    const QByteArray earlier = firstOk ? before.readAll() : QByteArray();

    QImage noise(1500, 1500, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * 31 + y * 17) % 253, (x ^ y) & 255));
    const ZoomExportResult full = writeZoomExport(folder, noise.size(), imageRegionSource(noise), tiles, {});
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QFile after(folder + QStringLiteral("/index.html"));
    const QByteArray kept = after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray();
    QProcess::execute(QStringLiteral("umount"), {dir.path()});

    QVERIFY2(firstOk, qPrintable(first.reason));
    QVERIFY(!full.ok);
    QVERIFY(!full.cancelled);
    QVERIFY(!full.reason.isEmpty());
    QCOMPARE(left, QStringList{QStringLiteral("m_Mosaic_web")});
    QCOMPARE(kept, earlier);
}

// The viewer embedded in the programs is the minified script, and the package's copyright file
// carries its licence, line for line.
void TestZoomExport::viewerAndItsLicence()
{
    QFile script(QStringLiteral(":/viewer/openseadragon.min.js"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QByteArray code = script.readAll();
    QVERIFY(code.startsWith("//! openseadragon "));
    QVERIFY(code.contains("function OpenSeadragon("));
    QFile licence(QStringLiteral(":/viewer/openseadragon-LICENSE.txt"));
    QVERIFY(licence.open(QIODevice::ReadOnly));
    QFile copyright(QStringLiteral(TESRA_SOURCE_DIR "/packaging/copyright"));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    QList<QByteArray> packaged;
    for (const QByteArray &line : copyright.readAll().split('\n'))
        packaged.append(line.trimmed());
    int lines = 0;
    for (const QByteArray &line : licence.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QVERIFY2(packaged.contains(line.trimmed()), line.constData());
        ++lines;
    }
    QVERIFY(lines > 10);
}

QTEST_GUILESS_MAIN(TestZoomExport)
#include "tst_zoomexport.moc"
