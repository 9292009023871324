/*
 * Feeds a mosaic to a band writer from top to bottom, either as slices of a picture in memory or
 * as bands drawn from a placement list. Drawn bands go in groups: the tile pictures of one group
 * are fetched while the group before it is drawn in parallel, then the calling thread writes the
 * finished bands in order. Once the writer is open, each error or cancellation checked here aborts
 * it before returning.
 */
#include "mosaicwriter.h"

#include "bands.h"
#include "cancel.h"
#include "drawregion.h"
#include "parallel.h"

#include <algorithm>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

EngineError writeMosaic(const MosaicSource &source, BandWriter &writer, const QString &target,
                        const BandWriterOptions &options, const ProgressFn &progress)
{
    // The picture in memory is used only if its size is the one the writer is opened with;
    // otherwise the placement list must have that size.
    const bool whole = source.whole && !source.whole->isNull() && source.whole->size() == options.size;
    if (!whole && (!source.placements || source.placements->size != options.size))
        return EngineError(EngineError::Kind::MosaicWriteFailed, {target, qt_error_string(EINVAL)});
    EngineError why = writer.open(target, options);
    if (why.isError())
        return why;
    auto stop = [&](EngineError error) {
        writer.abort();
        return error;
    };

    const MosaicBands bands(options.size.width(), options.size.height());
    // With 8 workers and 17 bands the groups hold 8, 8 and 1 bands.
    const int workers = workerCount(source.threads);
    // Drawn bands come in groups, one band per thread, whose tile pictures are fetched together.
    const int group = whole ? 1 : workers;
    int reported = -1;
    // The tile pictures of the next group are fetched while this one is drawn (on a thread of
    // their own when the system gives one), the pictures both need taken over from this one.
    auto fetchGroup = [&](int first, const TilePixels *have) {
        const PlacementList &list = *source.placements;
        const int last = std::min(bands.count, first + group);
        const QRect region = bands.band(first).united(bands.band(last - 1));
        return fetchTilePixels(list, list.crossing(region), source.threads, have);
    };
    // next is declared after fetchGroup and current, so it is destroyed first: on an early return
    // its destructor waits for a running fetch while what that fetch uses still exists.
    std::shared_ptr<TilePixels> current;
    std::future<TilePixels> next;
    if (!whole)
        current = std::make_shared<TilePixels>(fetchGroup(0, nullptr));
    for (int first = 0; first < bands.count; first += group) {
        if (CancelToken::cancelled(options.cancel))
            return stop(EngineError(EngineError::Kind::Cancelled));
        const int last = std::min(bands.count, first + group);
        std::vector<QImage> made(static_cast<size_t>(last - first));
        if (whole) {
            const QImage &image = *source.whole;
            for (int i = first; i < last; ++i) {
                const QRect r = bands.band(i);
                // Wraps the picture's own rows without copying them, so the picture must outlive
                // the writing of the band.
                made[i - first] = QImage(image.constScanLine(r.top()), r.width(), r.height(), image.bytesPerLine(), image.format());
            }
        } else {
            const PlacementList &list = *source.placements;
            if (next.valid())
                current = std::make_shared<TilePixels>(next.get());
            const TilePixels &pixels = *current;
            // The task's copy of the pointer keeps this group's pictures alive while the fetch
            // takes over those it needs again.
            if (last < bands.count) {
                try {
                    next = std::async(std::launch::async, [&fetchGroup, last, keep = current] { return fetchGroup(last, keep.get()); });
                } catch (const std::system_error &) {
                    // A deferred fetch runs inside next.get(), on this thread, when the next group
                    // begins.
                    next = std::async(std::launch::deferred, [&fetchGroup, last, keep = current] { return fetchGroup(last, keep.get()); });
                }
            }
            // One band alone gets every thread; several share them, one band each.
            const int inner = last - first == 1 ? source.threads : 1;
            bool allocated = true;
            parallelFor(source.threads, last - first, [&](int k) {
                const QRect r = bands.band(first + k);
                QImage band(r.size(), QImage::Format_RGB666);
                if (band.isNull()) {
                    allocated = false;
                    return;
                }
                fillBackground(band, list.background);
                drawTiles(list, pixels, list.crossing(r), band, r.topLeft(), inner, options.cancel);
                made[static_cast<size_t>(k)] = band;
            });
            if (!allocated)
                return stop(EngineError(EngineError::Kind::MosaicTooLarge,
                                        {QString::number(options.size.width()), QString::number(options.size.height())}));
        }
        // drawTiles gets the token too, so bands may be unfinished after a cancellation; checking
        // again keeps them from the writer.
        if (CancelToken::cancelled(options.cancel))
            return stop(EngineError(EngineError::Kind::Cancelled));
        for (size_t k = 0; k < made.size(); ++k) {
            why = writer.writeBand(made[k]);
            made[k] = QImage();
            if (why.isError())
                return stop(why);
        }
        // The last group is still being compressed when all bands are handed over.
        const int percent = static_cast<int>(static_cast<long long>(bands.band(last - 1).bottom() + 1) * 99 / options.size.height());
        if (progress && percent != reported)
            progress(reported = percent);
    }
    why = writer.finish();
    if (why.isError())
        return stop(why);
    if (progress)
        progress(100);
    return EngineError();
}
