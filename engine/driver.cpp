#include "driver.h"

#include "cancel.h"
#include "composition.h"
#include "detail.h"
#include "exportweb.h"
#include "geometry.h"
#include "imageload.h"
#include "jpegbandwriter.h"
#include "likeness.h"
#include "matching.h"
#include "parallel.h"
#include "pngbandwriter.h"
#include "resultfiles.h"
#include "sampling.h"
#include "tiffbandwriter.h"
#include "variants.h"
#include "bandfeed.h"
#include "zoomexport.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <limits>

// Only the last extension goes: "/photos/chat.tar.gz" gives "chat.tar_Mosaic". Without a slash the
// index is -1, so a dot at any position counts as being inside the name.
QString defaultOutputStem(const QString &pathRef)
{
    const QString &ref = pathRef;
    const int slash = ref.lastIndexOf(QLatin1Char('/'));
    const int dot = ref.lastIndexOf(QLatin1Char('.'));
    QString name = slash >= 0 ? ref.mid(slash + 1) : ref;
    // Only a dot inside the file name starts an extension: "/photos/v1.2/chat" has none.
    if (dot > slash)
        name.chop(ref.size() - dot);
    return name + QStringLiteral("_Mosaic");
}

QString outputFileName(const MosaicState &state, const QString &kind)
{
    const QString stem = state.outputStem.isEmpty() ? defaultOutputStem(state.pathRef) : state.outputStem;
    if (kind == QLatin1String("html"))
        return QLatin1Char('/') + stem + QStringLiteral(".html");
    return QLatin1Char('/') + stem + QLatin1Char('.') + mosaicSuffix(state.mosaicFile.format);
}

namespace {

// The border strips between tiles are never drawn; they keep the colour the image starts with.
// Black: it reads as the joint between tiles and is stored exactly in six bits per channel.
constexpr QRgb kBorderColour = 0xff000000;

// QImage::fill, row bands at a time on every thread: a mosaic of a few hundred megabytes is
// otherwise filled, and its pages first touched, by one core. Every row gets the bytes fill()
// gives a row of the same width and format.
void fillInParallel(QImage &img, QRgb colour, int threads)
{
    // One row filled by QImage itself serves as the pattern, so the packing of the colour in this
    // format need not be known here.
    QImage row(img.width(), 1, img.format());
    row.fill(colour);
    const uchar *pattern = row.constBits();
    const qsizetype bytes = std::min(row.bytesPerLine(), img.bytesPerLine());
    // Fetched once on the calling thread, because bits() may detach the image; the workers then
    // write through the plain pointer, each to its own rows.
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    constexpr int kBand = 64;
    const int height = img.height();
    // The band count is rounded up: 150 rows make (150 + 63) / 64 = 3 bands, the last covering
    // rows 128 to 149.
    parallelFor(threads, (height + kBand - 1) / kBand, [&](int band) {
        for (int y = band * kBand; y < std::min(height, band * kBand + kBand); ++y)
            std::memcpy(bits + y * stride, pattern, static_cast<size_t>(bytes));
    });
}

// Puts the three sizes the passes halve back to the values the user set, however the render ends.
class SizeRestorer
{
public:
    explicit SizeRestorer(MosaicState &state)
        : state(state), blockSize(state.blockSize), imgBaseSize(state.imgBaseSize), borderSize(state.borderSize)
    {
    }
    // Runs again after an explicit restore(), which is harmless since the same saved values are
    // written.
    ~SizeRestorer() { restore(); }
    void restore()
    {
        state.blockSize = blockSize;
        state.imgBaseSize = imgBaseSize;
        state.borderSize = borderSize;
    }

private:
    MosaicState &state;
    const int blockSize;
    const int imgBaseSize;
    const int borderSize;
};

// Checks, before anything is allocated or drawn, that every pass has blocks and tiles whose
// 4 x 4 cells hold at least one pixel.
EngineError checkPassSizes(const MosaicState &state, int passes)
{
    // Works on copies halved the same way as in calculMoz, so the state is untouched. A blockSize
    // of 30 gives 30, 15, 7, 3: three passes are accepted on that count, while a fourth is refused
    // with pass number 4.
    int b = state.blockSize;
    int t = state.imgBaseSize;
    for (int i = 0; i < passes; ++i) {
        const double bw = blockWidth(b, state.ratio);
        const int tw = tileWidth(t, state.ratio);
        if (b < 4 || bw < 4.0)
            return EngineError(EngineError::Kind::BlocksTooSmall,
                               {QString::number(b), QString::number(bw), QString::number(i + 1)});
        if (t < 4 || tw < 4)
            return EngineError(EngineError::Kind::TilesTooSmall,
                               {QString::number(tw), QString::number(t), QString::number(i + 1)});
        b /= 2;
        t /= 2;
    }
    return EngineError();
}

} // namespace

namespace {

// The reference reduced for the likeness report (likenessReduction) from a thread of its own,
// beside the pass's decisions: it is done by the time they are. The reduction is the same on any
// thread count; it is made at once on this thread when no thread is to be had.
std::future<QImage> reducedBeside(const QImage &reference, int threads)
{
    if (workerCount(threads) > 1) {
        try {
            return std::async(std::launch::async, [reference, threads] { return likenessReduction(reference, threads); });
        } catch (const std::system_error &) {
        }
    }
    std::promise<QImage> now;
    now.set_value(likenessReduction(reference, threads));
    return now.get_future();
}

RenderReport render(MosaicState &state, int *renderTime, const ProgressFn &progress, bool whole)
{
    RenderReport report;
    ExportWeb page(state.pathSave + outputFileName(state, QStringLiteral("jpg")), state.siteUrl);
    QElapsedTimer renderTimer;
    renderTimer.start();
    if (renderTime)
        *renderTime = 0;

    if (!state.blocks.isEmpty())
        state.blocks.clear();

    auto stop = [&](EngineError why) {
        report.error = std::move(why);
        state.imgFinal = QImage();
        state.avancement = 0;
        if (renderTime)
            *renderTime = static_cast<int>(renderTimer.elapsed());
        return report;
    };

    if (!(state.ratio > 0.0f) || !std::isfinite(state.ratio))
        return stop(EngineError(EngineError::Kind::RatioInvalid, {QString::number(state.ratio)}));
    if (state.refWidth < 1 || state.refHeight < 1)
        return stop(EngineError(EngineError::Kind::NoReference,
                                {QString::number(state.refWidth), QString::number(state.refHeight)}));
    if (state.borderSize < 0)
        return stop(EngineError(EngineError::Kind::BorderNegative, {QString::number(state.borderSize)}));
    const int passes = state.tileVariable ? state.nbPasse : 1;
    if (passes < 1)
        return stop(EngineError(EngineError::Kind::NoPasses, {QString::number(state.nbPasse)}));
    EngineError sizeProblem = checkPassSizes(state, passes);
    if (sizeProblem.isError())
        return stop(sizeProblem);

    int numberOfBlockInAColumn = blocksInAColumn(state.refHeight, state.blockSize);
    int numberOfBlockInALine = blocksInALine(state.refWidth, state.blockSize, state.ratio);
    if (numberOfBlockInALine < 1 || numberOfBlockInAColumn < 1) {
        return stop(EngineError(EngineError::Kind::ReferenceSmallerThanBlock,
                                {QString::number(state.refWidth), QString::number(state.refHeight),
                                 QString::number(blockWidth(state.blockSize, state.ratio)),
                                 QString::number(state.blockSize)}));
    }

    const long long finalWidth = (static_cast<long long>(tileWidth(state.imgBaseSize, state.ratio)) + state.borderSize)
                                 * numberOfBlockInALine;
    const long long finalHeight = (static_cast<long long>(state.imgBaseSize) + state.borderSize) * numberOfBlockInAColumn;
    // Refused before anything is allocated: such a mosaic could be rendered but never saved.
    const long long sideLimit = maxMosaicSide(state.mosaicFile.format);
    if (finalWidth > sideLimit || finalHeight > sideLimit) {
        if (state.mosaicFile.format == MosaicFormat::Jpeg)
            return stop(EngineError(EngineError::Kind::MosaicOverJpegLimit,
                                    {QString::number(finalWidth), QString::number(finalHeight),
                                     QString::number(kMaxMosaicSide)}));
        return stop(EngineError(EngineError::Kind::MosaicOverSideLimit,
                                {QString::number(finalWidth), QString::number(finalHeight), QString::number(sideLimit),
                                 mosaicFormatName(state.mosaicFile.format).toUpper()}));
    }
    state.imgFinal = QImage();
    QImage final;
    if (whole) {
        if (finalWidth <= std::numeric_limits<int>::max() && finalHeight <= std::numeric_limits<int>::max())
            final = QImage(static_cast<int>(finalWidth), static_cast<int>(finalHeight), QImage::Format_RGB666);
        if (final.isNull())
            return stop(EngineError(EngineError::Kind::MosaicTooLarge,
                                    {QString::number(finalWidth), QString::number(finalHeight)}));
        fillInParallel(final, kBorderColour, state.threads);
    }
    const QRect canvas(0, 0, static_cast<int>(finalWidth), static_cast<int>(finalHeight));
    auto placements = std::make_shared<PlacementList>(PlacementList::forState(state, canvas.size()));
    placements->background = kBorderColour;

    SizeRestorer sizes(state);
    auto cancelled = [&] { return CancelToken::cancelled(state.cancel); };
    const EngineError cancelError(EngineError::Kind::Cancelled);
    if (cancelled())
        return stop(cancelError);

    const bool likeness = state.method == MatchMethod::Likeness;
    // Use limits take the classic method off its scan; its report then says what they gave.
    const bool limited = state.maxUses > 0 || state.useEveryPhoto;
    const bool reported = likeness || limited;
    // The reference as the report compares it, reduced while the last pass has it decoded.
    QImage reportReference;
    // That reduction while it is made, beside the pass's decisions.
    std::future<QImage> reportReduction;
    QHash<QString, int> uses;
    long long closeCopies = 0;
    // A library picture the render finds it cannot draw (its file gone or changed since the
    // analysis, with no tile picture of it in the index) is left out, and the render made again
    // from its first pass without it: the mosaic is then the one of a library that never held it.
    state.leftOut.clear();
    const int tilesWrittenBefore = state.tilesWritten;
    for (bool again = true; again;) {
    again = false;
    qsizetype leftOutAtStart = -1; // pictures left out once the first pass's variants were made
    // What the likeness report counts, for this attempt only.
    uses.clear();
    closeCopies = 0;
    report.likeness = LikenessOutcome();
    for (int i = 0; i < passes; ++i) {
        state.numPasse = i;
        QElapsedTimer passTimer;
        passTimer.start();
        QElapsedTimer phaseTimer;
        EngineError why;

        // The reference is decoded anew in every pass; with more than one thread that decoding
        // (one core's work, which no loop can share) runs beside the variant pass.
        std::future<std::pair<QImage, EngineError>> reference;
        if (workerCount(state.threads) > 1) {
            try {
                reference = std::async(std::launch::async, [path = state.pathRef] {
                    EngineError loadError;
                    QImage img = loadPicture(path, &loadError);
                    return std::make_pair(std::move(img), loadError);
                });
            } catch (const std::system_error &) {
                // No thread to be had: the reference is decoded after the variants, on this one.
            }
        }

        phaseTimer.start();
        const bool variantsMade = iniMoy(state, &why);
        if (!variantsMade) {
            if (reference.valid())
                reference.wait();
            return stop(why);
        }
        qDebug() << "temps de iniMoy" << i << " : " << phaseTimer.elapsed();
        if (i == 0)
            leftOutAtStart = state.leftOut.size();

        phaseTimer.start();
        bool sampled;
        // The likeness method samples the reference's pixels again for its own signatures.
        QImage referencePixels;
        if (reference.valid()) {
            auto [img, loadError] = reference.get();
            if (likeness)
                referencePixels = img;
            if (reported && i == passes - 1)
                reportReduction = reducedBeside(img, state.threads);
            sampled = echantiollonageRef(state, std::move(img), loadError, &why);
        } else if (likeness) {
            EngineError loadError;
            referencePixels = loadPicture(state.pathRef, &loadError);
            if (i == passes - 1)
                reportReference = likenessReduction(referencePixels, state.threads);
            sampled = echantiollonageRef(state, referencePixels, loadError, &why);
        } else {
            sampled = echantiollonageRef(state, &why);
        }
        if (!sampled)
            return stop(why);
        qDebug() << "temps de echantiollonageRef" << i << " : " << phaseTimer.elapsed();

        phaseTimer.start();
        determinationDetail(state, numberOfBlockInALine, numberOfBlockInAColumn);
        qDebug() << "temps de determinationDetail" << i << " : " << phaseTimer.elapsed();
        if (cancelled())
            return stop(cancelError);

        phaseTimer.start();
        if (likeness) {
            if (!determinationLikeness(state, referencePixels, numberOfBlockInALine, numberOfBlockInAColumn,
                                       &report.likeness, &why))
                return stop(why);
        } else if (limited) {
            if (!limitClassicUses(state, numberOfBlockInALine, numberOfBlockInAColumn, &report.likeness, &why))
                return stop(why);
        } else {
            determinationImgBase(state, numberOfBlockInALine, numberOfBlockInAColumn);
        }
        referencePixels = QImage();
        if (reportReduction.valid())
            reportReference = reportReduction.get();
        qDebug() << "temps de determinationImgBase" << i << " : " << phaseTimer.elapsed();
        if (cancelled())
            return stop(cancelError);

        phaseTimer.start();
        composePass(state, *placements, whole ? &final : nullptr, canvas, numberOfBlockInALine, numberOfBlockInAColumn,
                    &page, progress);
        qDebug() << "temps de ecritureImgFinal" << i << " : " << phaseTimer.elapsed();
        if (cancelled())
            return stop(cancelError);
        if (state.leftOut.size() != leftOutAtStart) {
            if (reference.valid())
                reference.wait();
            again = true;
            break;
        }
        if (likeness || limited)
            countPassUses(state, uses, closeCopies);

        state.blockSize /= 2;
        state.imgBaseSize /= 2;
        state.borderSize /= 2;
        numberOfBlockInALine *= 2;
        numberOfBlockInAColumn *= 2;

        qDebug() << "temps de la passe" << i << " : " << passTimer.elapsed() << state.blockSize << state.imgBaseSize;
        qDebug() << QByteArray(68, '=').constData();
        state.avancement = 0;
    }
    if (again) {
        qDebug().noquote() << "pictures left out:" << state.leftOut.size() << "- the render starts again";
        sizes.restore();
        numberOfBlockInAColumn = blocksInAColumn(state.refHeight, state.blockSize);
        numberOfBlockInALine = blocksInALine(state.refWidth, state.blockSize, state.ratio);
        state.blocks.clear();
        state.avancement = 0;
        state.tilesWritten = tilesWrittenBefore;
        page = ExportWeb(state.pathSave + outputFileName(state, QStringLiteral("jpg")), state.siteUrl);
        *placements = PlacementList::forState(state, canvas.size());
        placements->background = kBorderColour;
        if (whole)
            fillInParallel(final, kBorderColour, state.threads);
    }
    }

    sizes.restore();
    const int elapsed = static_cast<int>(renderTimer.elapsed());
    if (renderTime)
        *renderTime = elapsed;
    qDebug() << "Image finale calculé en : " << renderTimer.elapsed();
    qDebug() << "Sauvegarde de l'image sur" << state.pathSave << "   " << outputFileName(state, QStringLiteral("jpg"));

    if (state.exportWeb)
        report.page = page.page().toUtf8() + '\n';
    report.leftOut = state.leftOut.values();
    std::sort(report.leftOut.begin(), report.leftOut.end());
    if (reported && whole)
        report.quality = likenessReport(*placements, &final,
                                        reportReference.isNull() ? loadPicture(state.pathRef) : reportReference, uses,
                                        closeCopies, state.threads);
    else if (reported)
        report.pendingQuality = std::make_shared<PendingLikeness>(
            placements,
            reportReference.isNull() ? likenessReduction(loadPicture(state.pathRef), state.threads) : reportReference,
            uses, closeCopies, state.threads);

    state.imgFinal = final;
    report.placements = std::move(placements);
    report.ok = true;
    return report;
}

} // namespace

RenderReport calculMoz(MosaicState &state, int *renderTime, const ProgressFn &progress)
{
    return render(state, renderTime, progress, true);
}

RenderReport placeMosaic(MosaicState &state, int *renderTime, const ProgressFn &progress)
{
    return render(state, renderTime, progress, false);
}

EngineError saveRender(const MosaicState &state, const RenderReport &report, const ProgressFn &progress)
{
    if (!report.ok)
        return report.error;
    const QString jpgPath = state.pathSave + outputFileName(state, QStringLiteral("jpg"));
    const QString pagePath = state.exportWeb ? state.pathSave + outputFileName(state, QStringLiteral("html")) : QString();
    MosaicSource source;
    source.threads = state.threads;
    source.placements = report.placements;
    if (!state.imgFinal.isNull() && (!report.placements || state.imgFinal.size() == report.placements->size))
        source.whole = &state.imgFinal;
    std::unique_ptr<BandWriter> writer;
    switch (state.mosaicFile.format) {
    case MosaicFormat::Png: writer = std::make_unique<PngBandWriter>(); break;
    case MosaicFormat::Tiff: writer = std::make_unique<TiffBandWriter>(); break;
    case MosaicFormat::Jpeg: writer = std::make_unique<JpegBandWriter>(state.threads); break;
    }
    // A likeness report still to be made takes its measure from the file's bands as they pass.
    if (report.pendingQuality && !source.whole)
        writer = std::make_unique<ReducingBandWriter>(std::move(writer), *report.pendingQuality);
    BandWriterOptions options;
    options.size = source.size();
    options.jpegQuality = state.mosaicFile.jpegQuality;
    options.tiffCompression = state.mosaicFile.tiffCompression;
    options.dotsPerInch = state.mosaicFile.dotsPerInch;
    options.cancel = state.cancel;
    options.threads = state.threads;
    if (!state.exportWebZoom)
        return writeResults(source, *writer, options, jpgPath, report.page, pagePath, progress);

    ZoomExportSettings settings;
    settings.threads = state.threads;
    settings.siteUrl = state.siteUrl;
    settings.cancel = state.cancel;
    const QString folder = zoomFolderPath(state);
    const ZoomTiles tiles = report.placements ? ZoomTiles::fromPlacements(*report.placements) : ZoomTiles();
    ZoomExportResult zoom;
    EngineError written;
    if (source.whole) {
        written = writeResults(source, *writer, options, jpgPath, report.page, pagePath, progress);
        if (written.isError())
            return written;
        zoom = writeZoomExport(folder, source.size(), imageRegionSource(*source.whole), tiles, settings);
    } else {
        // Drawn once: the bands the file's writer receives are the pyramid's too, which is
        // written beside the file on a thread of its own.
        auto feed = std::make_shared<BandFeed>(source.size(), workerCount(state.threads) + 3);
        const RegionSource region = bandFeedSource(feed, source.placements);
        auto exportZoom = [&] {
            try {
                zoom = writeZoomExport(folder, source.size(), region, tiles, settings);
            } catch (const std::bad_alloc &) {
                zoom.ok = false;
                zoom.reason = QString::fromLocal8Bit(std::strerror(ENOMEM));
            }
            // Done, or given up early: the file's writer must not wait for it to take bands.
            feed->close(false);
        };
        std::thread beside;
        try {
            beside = std::thread(exportZoom);
        } catch (const std::system_error &) {
            // No thread to spare: the file first, then the pyramid draws the bands again.
        }
        const bool together = beside.joinable();
        TeeBandWriter tee(*writer, *feed);
        written = together ? writeResults(source, tee, options, jpgPath, report.page, pagePath, progress)
                                    : writeResults(source, *writer, options, jpgPath, report.page, pagePath, progress);
        feed->close(written.isError());
        if (together)
            beside.join();
        if (written.isError())
            return written; // the pyramid stops with the file
        if (!together)
            exportZoom();
    }
    if (zoom.cancelled)
        return EngineError(EngineError::Kind::Cancelled);
    if (!zoom.ok)
        return EngineError(EngineError::Kind::ZoomExportFailed, {folder, zoom.reason});
    return EngineError();
}

QString zoomFolderPath(const MosaicState &state)
{
    QString name = outputFileName(state, QStringLiteral("jpg"));
    name.truncate(name.lastIndexOf(QLatin1Char('.'))); // the mosaic's suffix
    return state.pathSave + name + QStringLiteral("_web");
}
