// tesra-bench-save: from the start of a render to its file on disk, inside one process.
//
//   tesra-bench-save [--repeat N] [--block-size B] [--tile-size T] [--border E] [--index FILE]
//                    [--only whole|bands] REFERENCE TILE_DIR OUTDIR
//
// Loads the library once (with the index at FILE when given, made warm by a first analysis), then
// per run: the whole-picture render (calculMoz) and, as the yardstick, the toolkit's JPEG write of
// it at quality 90; the same render saved through the band writer from the whole picture (what the
// window does); and the render decided only (placeMosaic) and saved by drawing band after band
// (what tesra-render does). Fixed tiles, ratio 1, all orientations, distance 1, colour level 2,
// no page. Prints the best run of each in milliseconds, as key=value lines.

#include "engine.h"
#include "parampanel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void best(double &slot, double value)
{
    slot = std::min(slot, value);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"), QStringLiteral("Timed runs."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption blockOpt(QStringLiteral("block-size"), QStringLiteral("Block size."), QStringLiteral("B"), QStringLiteral("32"));
    const QCommandLineOption tileOpt(QStringLiteral("tile-size"), QStringLiteral("Tile size."), QStringLiteral("T"), QStringLiteral("200"));
    const QCommandLineOption borderOpt(QStringLiteral("border"), QStringLiteral("Border."), QStringLiteral("E"), QStringLiteral("0"));
    const QCommandLineOption indexOpt(QStringLiteral("index"), QStringLiteral("Library index file."), QStringLiteral("FILE"));
    const QCommandLineOption onlyOpt(QStringLiteral("only"), QStringLiteral("whole or bands: one path only."), QStringLiteral("PATH"));
    parser.addOptions({repeatOpt, blockOpt, tileOpt, borderOpt, indexOpt, onlyOpt});
    parser.addPositionalArgument(QStringLiteral("REFERENCE"), QStringLiteral("The reference picture."));
    parser.addPositionalArgument(QStringLiteral("TILE_DIR"), QStringLiteral("The library folder."));
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Where the files are written (and removed)."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 3)
        parser.showHelp(2);
    const int repeat = std::max(1, parser.value(repeatOpt).toInt());
    const QString only = parser.value(onlyOpt);

    MosaicState state;
    state.pathRef = QFileInfo(args.at(0)).absoluteFilePath();
    const QSize size = pictureSize(state.pathRef);
    if (!size.isValid()) {
        std::fprintf(stderr, "tesra-bench-save: cannot read %s\n", qPrintable(state.pathRef));
        return 1;
    }
    state.refWidth = size.width();
    state.refHeight = size.height();
    state.ratio = 1.0f;
    state.flip = 2;
    state.distanceMin = 1;
    applyColorLevel(state, kColorLevels[2]);
    state.blockSize = parser.value(blockOpt).toInt();
    state.imgBaseSize = parser.value(tileOpt).toInt();
    state.borderSize = parser.value(borderOpt).toInt();
    std::unique_ptr<LibraryIndex> index;
    if (parser.isSet(indexOpt)) {
        index = std::make_unique<LibraryIndex>(parser.value(indexOpt));
        state.index = index.get();
        state.indexTileSizes = renderTileSizes(state);
        MosaicState warmUp;
        warmUp.index = index.get();
        warmUp.indexTileSizes = state.indexTileSizes;
        analyseBaseDir(warmUp, QDir(args.at(1)), {});
    }
    analyseBaseDir(state, QDir(args.at(1)), {});
    state.pathSave = QDir(args.at(2)).absolutePath();
    const QString jpg = state.pathSave + outputFileName(state, QStringLiteral("jpg"));

    const double none = std::numeric_limits<double>::infinity();
    double render = none, toolkitWrite = none, wholeSave = none, place = none, bandSave = none;
    QSize mosaic;
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer t;
        if (only != QLatin1String("bands")) {
            t.start();
            RenderReport report = calculMoz(state, nullptr, {});
            best(render, ms(t));
            if (!report.ok) {
                std::fprintf(stderr, "tesra-bench-save: %s\n", qPrintable(report.error.debugText()));
                return 1;
            }
            mosaic = state.imgFinal.size();
            t.start();
            QImageWriter writer(jpg, "jpg");
            writer.setQuality(kMosaicJpegQuality);
            writer.write(state.imgFinal);
            best(toolkitWrite, ms(t));
            QFile::remove(jpg);
            t.start();
            saveRender(state, report);
            best(wholeSave, ms(t));
            QFile::remove(jpg);
            state.imgFinal = QImage();
        }
        if (only != QLatin1String("whole")) {
            t.start();
            RenderReport report = placeMosaic(state, nullptr, {});
            best(place, ms(t));
            mosaic = report.placements ? report.placements->size : QSize();
            t.start();
            const EngineError saved = saveRender(state, report);
            best(bandSave, ms(t));
            if (saved.isError()) {
                std::fprintf(stderr, "tesra-bench-save: %s\n", qPrintable(saved.debugText()));
                return 1;
            }
            QFile::remove(jpg);
        }
    }
    std::printf("mosaic=%dx%d\n", mosaic.width(), mosaic.height());
    if (render != none) {
        std::printf("render_ms=%.0f\ntoolkit_write_ms=%.0f\nwhole_then_band_writer_ms=%.0f\n", render, toolkitWrite, wholeSave);
        std::printf("target_ms=%.0f (1.3 x render + 500)\n", 1.3 * render + 500);
        std::printf("before_to_disk_ms=%.0f (render + toolkit write)\nwhole_to_disk_ms=%.0f\n", render + toolkitWrite, render + wholeSave);
    }
    if (place != none)
        std::printf("place_ms=%.0f\nbands_drawn_and_written_ms=%.0f\nbands_to_disk_ms=%.0f\n", place, bandSave, place + bandSave);
    return 0;
}
