// Writes a zoomable export for the browser test: a mosaic of coloured tiles made from photos
// with awkward names (quotes, "#", "%", "?", non-ASCII, markup; a file name holds no "/", so "<script>" and "<!--" stand for the markup that could end the page's data), one of which is gone by the
// time of the export. Prints, as JSON, the folder and every tile with the photo it shows, so
// that the test knows what the page must show without reading the page's own data.
//
//   tesra-zoomfixture FOLDER grid|passes|single
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cstdio>

#include "deepzoom.h"
#include "zoomexport.h"
#include "zoompage.h"
#include "zoomtiles.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString root = args.at(1);
    const bool single = args.at(2) == QLatin1String("single");
    // passes: as a variable render draws, large tiles first on the left half, then in the places
    // they left open tiles of a quarter of their size.
    const bool passes = args.at(2) == QLatin1String("passes");
    const QString library = root + QStringLiteral("/photos \"été\" #1 50% ?");
    QDir().mkpath(library);

    const int columns = single ? 1 : 48;
    const int rows = single ? 1 : 32;
    const int tile = single ? 90 : 64;
    const int photoCount = single ? 1 : 7;
    QImage mosaic(columns * tile, rows * tile, QImage::Format_RGB32);
    QPainter painter(&mosaic);
    QStringList photos;
    for (int p = 0; p < photoCount; ++p) {
        const QString name = QStringLiteral("photo %1 'q' \"dq\" #%2 ?x=1 é ü <script><!-- &amp; $&.png").arg(p).arg(p);
        const QString path = library + QLatin1Char('/') + name;
        // Each photo its own size, so that the test can tell them apart; some beyond the copies'.
        QImage picture(300 + 260 * p, 200 + 40 * p, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(p * 50 % 360, 200, 220));
        if (!picture.save(path, "PNG"))
            return 3;
        photos.append(path);
    }
    ZoomTiles tiles;
    QJsonArray listed;
    auto draw = [&](int x, int y, int side, int p) {
        painter.fillRect(x, y, side, side, QColor::fromHsv(p * 50 % 360, 200, 220));
        painter.fillRect(x + side / 4, y + side / 4, side / 2, side / 2, QColor((x / 8) % 256, (y / 5) % 256, 160));
        tiles.add(photos.at(p), x, y, side, side);
        listed.append(QJsonArray{x, y, side, side, QFileInfo(photos.at(p)).fileName(), p != 1});
    };
    if (passes) {
        for (int y = 0; y < rows; y += 2)
            for (int x = 0; x < columns / 2; x += 2)
                draw(x * tile, y * tile, 2 * tile, (x + y) % photoCount);
        for (int y = 0; y < 2 * rows; ++y)
            for (int x = columns; x < 2 * columns; ++x)
                draw(x * tile / 2, y * tile / 2, tile / 2, (x * 3 + y * 5) % photoCount);
    } else {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                draw(x * tile, y * tile, tile, (x * 3 + y * 5) % photoCount);
    }
    painter.end();
    if (!single)
        QFile::remove(photos.at(1)); // gone between the render and the export

    const QString folder = root + QStringLiteral("/out/mosaïque \"1\"_Mosaic_web");
    const ZoomExportResult result = writeZoomExport(folder, mosaic.size(), imageRegionSource(mosaic), tiles, {});
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(result.reason));
        return 1;
    }
    QJsonObject out;
    out.insert(QStringLiteral("folder"), folder);
    out.insert(QStringLiteral("width"), mosaic.width());
    out.insert(QStringLiteral("height"), mosaic.height());
    out.insert(QStringLiteral("tiles"), listed);
    QJsonArray sizes;
    for (int p = 0; p < photoCount; ++p)
        sizes.append(QJsonArray{300 + 260 * p, 200 + 40 * p});
    out.insert(QStringLiteral("photoSizes"), sizes);
    out.insert(QStringLiteral("missing"), zoomPageMissingText());
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}
