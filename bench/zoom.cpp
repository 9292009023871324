// tesra-bench-zoom: the zoomable export of a large mosaic beside the writing of its JPEG, from the
// same render decisions, as tesra-render makes them (the mosaic is never whole in memory: both are
// drawn band by band from the placement list).
//
//   tesra-bench-zoom [--threads N] [--what none|jpeg|both|zoom|pyramid] [--quality Q]
//                    --block-size B --tile-size T [--border E] REFERENCE LIBRARY OUTDIR
//
// Renders REFERENCE from the pictures of LIBRARY (fixed tiles, colour level 2, library in memory),
// then writes, into OUTDIR, what --what names: the JPEG (as tesra-render does), the JPEG and the
// zoomable folder together (as tesra-render --web-zoom does: the bands drawn once for both), the
// zoomable folder alone, or the pyramid alone (none: nothing, the analysis and the render's decisions that all
// the others include). One thing per process, so that /usr/bin/time -v measures each
// one's peak memory. Prints key=value lines: width, height, tiles, photos, place_ms, then
// jpeg_ms, zoom_ms or pyramid_ms.

#include "deepzoom.h"
#include "driver.h"
#include "parampanel.h"
#include "tilelibrary.h"
#include "zoomexport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the zoomable export of a mosaic beside its JPEG."));
    parser.addHelpOption();
    const QCommandLineOption threadsOpt(QStringLiteral("threads"), QStringLiteral("Worker threads, 0 = all cores."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption whatOpt(QStringLiteral("what"), QStringLiteral("jpeg, zoom or pyramid."), QStringLiteral("WHAT"),
                                     QStringLiteral("zoom"));
    const QCommandLineOption qualityOpt(QStringLiteral("quality"), QStringLiteral("The pyramid tiles' JPEG quality."),
                                        QStringLiteral("Q"), QStringLiteral("80"));
    const QCommandLineOption blockOpt(QStringLiteral("block-size"), QStringLiteral("Block height."), QStringLiteral("N"));
    const QCommandLineOption tileOpt(QStringLiteral("tile-size"), QStringLiteral("Tile height."), QStringLiteral("N"));
    const QCommandLineOption borderOpt(QStringLiteral("border"), QStringLiteral("Border."), QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({threadsOpt, whatOpt, qualityOpt, blockOpt, tileOpt, borderOpt});
    parser.addPositionalArgument(QStringLiteral("REFERENCE"), QString());
    parser.addPositionalArgument(QStringLiteral("LIBRARY"), QString());
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QString());
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    const QString what = parser.value(whatOpt);
    if (args.size() != 3 || !parser.isSet(blockOpt) || !parser.isSet(tileOpt)
        || (what != QLatin1String("jpeg") && what != QLatin1String("zoom") && what != QLatin1String("pyramid")
            && what != QLatin1String("none") && what != QLatin1String("both"))) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }

    MosaicState state;
    state.threads = parser.value(threadsOpt).toInt();
    state.pathRef = QFileInfo(args.at(0)).absoluteFilePath();
    const QSize refSize = QImageReader(state.pathRef).size();
    state.refWidth = refSize.width();
    state.refHeight = refSize.height();
    state.ratio = 1.0f;
    state.flip = 0;
    state.distanceMin = 1;
    applyColorLevel(state, kColorLevels[2]);
    state.blockSize = parser.value(blockOpt).toInt();
    state.imgBaseSize = parser.value(tileOpt).toInt();
    state.borderSize = parser.value(borderOpt).toInt();
    state.nbPasse = 1;
    state.paramAvance = true;
    QDir().mkpath(args.at(2));
    state.pathSave = QDir(args.at(2)).absolutePath();
    if (!analyseBaseDir(state, QDir(QFileInfo(args.at(1)).absoluteFilePath()), {}))
        return 1;

    QElapsedTimer timer;
    timer.start();
    int renderTime = 0;
    const RenderReport report = placeMosaic(state, &renderTime, {});
    if (!report.ok || !report.placements) {
        std::fprintf(stderr, "render failed: %s\n", qPrintable(report.error.debugText()));
        return 1;
    }
    const qint64 placeMs = timer.restart();
    const QSize size = report.placements->size;
    const ZoomTiles tiles = ZoomTiles::fromPlacements(*report.placements);
    std::printf("width=%d\nheight=%d\ntiles=%lld\nphotos=%lld\nplace_ms=%lld\n", size.width(), size.height(),
                static_cast<long long>(tiles.tiles().size()), static_cast<long long>(tiles.photos().size()),
                static_cast<long long>(placeMs));
    std::fflush(stdout);

    timer.restart();
    if (what == QLatin1String("none")) {
        std::printf("none_ms=0\n"); // the render's decisions alone: what every other measure includes
    } else if (what == QLatin1String("jpeg") || what == QLatin1String("both")) {
        state.exportWebZoom = what == QLatin1String("both");
        const EngineError why = saveRender(state, report);
        if (why.isError()) {
            std::fprintf(stderr, "%s\n", qPrintable(why.debugText()));
            return 1;
        }
        std::printf("%s_ms=%lld\n", qPrintable(what), static_cast<long long>(timer.elapsed()));
    } else if (what == QLatin1String("zoom")) {
        ZoomExportSettings settings;
        settings.threads = state.threads;
        settings.tileQuality = parser.value(qualityOpt).toInt();
        const ZoomExportResult result = writeZoomExport(zoomFolderPath(state), size,
                                                        placementRegionSource(report.placements, state.threads), tiles, settings);
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.reason));
            return 1;
        }
        std::printf("zoom_ms=%lld\n", static_cast<long long>(timer.elapsed()));
    } else {
        DeepZoomSettings settings;
        settings.threads = state.threads;
        settings.quality = parser.value(qualityOpt).toInt();
        const QString base = state.pathSave + QStringLiteral("/pyramid");
        QDir(base + QStringLiteral("_files")).removeRecursively();
        const QString why = writeDeepZoom(size, placementRegionSource(report.placements, state.threads), base, settings);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
        std::printf("pyramid_ms=%lld\n", static_cast<long long>(timer.elapsed()));
    }
    return 0;
}
