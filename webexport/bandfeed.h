#ifndef TESRA_BANDFEED_H
#define TESRA_BANDFEED_H

#include "bands.h"
#include "bandwriter.h"
#include "deepzoom.h"

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

struct PlacementList;

// The bands of a mosaic as its file's writer receives them, handed on to the pyramid, so that a
// mosaic written as a file and as a zoomable page is drawn once. The writer puts bands in order;
// the pyramid takes them as it goes down the image. A few bands are held: the writer waits while
// they are all ahead of the pyramid, and the bands the pyramid has passed are let go.
class BandFeed
{
public:
    BandFeed(QSize size, int capacity);

    const MosaicBands &cut() const { return bands; }

    // The next band, in order. Waits while `capacity` bands are held; nothing once closed.
    void put(const QImage &band);

    // No more bands will come; failed: the file could not be written, and the pyramid is to stop.
    void close(bool failed);

    // The band of that index, once it is put. Null when it will not come: the feed was closed
    // before it, or it was let go (the pyramid draws it then), or the feed failed (*failed).
    std::shared_ptr<const QImage> take(int index, bool *failed);

private:
    MosaicBands bands;
    int capacity;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::shared_ptr<const QImage>> held;
    int nextPut = 0;
    bool closed = false;
    bool broken = false;
};

// A band writer that writes through another and puts every band into a feed as well.
class TeeBandWriter : public BandWriter
{
public:
    TeeBandWriter(BandWriter &inner, BandFeed &feed) : inner(inner), feed(feed) {}

    EngineError open(const QString &target, const BandWriterOptions &options) override;
    EngineError writeBand(const QImage &band) override;
    EngineError finish() override;
    void abort() override;

private:
    BandWriter &inner;
    BandFeed &feed;
};

// A pyramid's source that takes its rows from the feed, and draws from the placement list the
// bands it no longer finds there.
RegionSource bandFeedSource(std::shared_ptr<BandFeed> feed, std::shared_ptr<const PlacementList> list);

#endif
