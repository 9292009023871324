/*
 * Hands the bands written to the mosaic's file on to the pyramid through a small map keyed by band
 * index. TeeBandWriter fills and closes the feed, and the function made by bandFeedSource() takes
 * bands from it and copies out their rows. The two sides must run on different threads, since each
 * may wait for the other on the one condition variable.
 */
#include "bandfeed.h"

#include "drawregion.h"
#include "placement.h"

// take() keeps the band before the one asked for, so with room for one band the writer could never
// put band 1 while band 0 is held. Three leaves room for one more ahead.
BandFeed::BandFeed(QSize size, int capacity) : bands(size.width(), size.height()), capacity(qMax(3, capacity))
{
}

void BandFeed::put(const QImage &band)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return closed || static_cast<int>(held.size()) < capacity; });
    if (closed)
        return;
    held[nextPut++] = std::make_shared<const QImage>(band);
    changed.notify_all();
}

void BandFeed::close(bool failed)
{
    const std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    // A failure sticks: a later close(false) does not clear it.
    broken = broken || failed;
    changed.notify_all();
}

std::shared_ptr<const QImage> BandFeed::take(int index, bool *failed)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The bands well above the one asked for are done with.
    bool dropped = false;
    // Asking for band 5 lets go of bands up to 3 and keeps 4. A reader still holding a dropped
    // band keeps it alive through its shared pointer.
    while (!held.empty() && held.begin()->first < index - 1) {
        held.erase(held.begin());
        dropped = true;
    }
    if (dropped)
        changed.notify_all();
    for (;;) {
        *failed = broken;
        if (broken)
            return nullptr;
        const auto found = held.find(index);
        if (found != held.end())
            return found->second;
        if (index < nextPut || closed)
            return nullptr;
        changed.wait(lock);
    }
}

EngineError TeeBandWriter::open(const QString &target, const BandWriterOptions &options)
{
    const EngineError why = inner.open(target, options);
    if (why.isError())
        feed.close(true);
    return why;
}

EngineError TeeBandWriter::writeBand(const QImage &band)
{
    // Put before writing, so the pyramid can use the band while the file's writer works on it.
    feed.put(band);
    const EngineError why = inner.writeBand(band);
    if (why.isError())
        feed.close(true);
    return why;
}

EngineError TeeBandWriter::finish()
{
    const EngineError why = inner.finish();
    // Closed only now because finishing can still fail, and the pyramid must learn of it.
    feed.close(why.isError());
    return why;
}

void TeeBandWriter::abort()
{
    inner.abort();
    feed.close(true);
}

RegionSource bandFeedSource(std::shared_ptr<BandFeed> feed, std::shared_ptr<const PlacementList> list)
{
    return [feed, list](const QRect &rect, uchar *rgb, qsizetype stride) {
        const MosaicBands &bands = feed->cut();
        if (bands.count == 0 || rect.top() < 0 || rect.bottom() >= bands.height)
            return false;
        for (int index = rect.top() / bands.bandHeight; index <= rect.bottom() / bands.bandHeight; ++index) {
            bool failed = false;
            std::shared_ptr<const QImage> band = feed->take(index, &failed);
            if (failed)
                return false;
            if (!band) {
                if (!list)
                    return false;
                QImage drawn = drawRegion(*list, bands.band(index), 1);
                if (drawn.isNull())
                    return false;
                band = std::make_shared<const QImage>(std::move(drawn));
            }
            // With bands 100 rows high, rows 250 to 349 take 50 rows from band 2, then 50 from
            // band 3 written 50 strides further down.
            const QRect part = rect.intersected(bands.band(index));
            if (!copyRegionRgb(*band, part, bands.band(index).topLeft(), rgb + qsizetype(part.top() - rect.top()) * stride,
                               stride))
                return false;
        }
        return true;
    };
}
