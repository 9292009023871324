#include "deepzoom.h"

#include "bands.h"
#include "cancel.h"
#include "drawregion.h"
#include "parallel.h"
#include "placement.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// GLib names a structure member "signals", which the toolkit defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

namespace {

// Descriptors that must be free before libvips is started or asked for a pyramid: its set-up
// opens pipes and its worker threads each keep a tile file open. GLib aborts the process when it
// cannot make a pipe, so a shortage has to be found before, not by libvips.
constexpr int kDescriptorsNeeded = 64;

// Raises the soft limit of open files to the hard one (what any program may do), then checks that
// kDescriptorsNeeded more can be opened. Empty when they can.
QString descriptorShortage()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> opened;
    opened.reserve(kDescriptorsNeeded);
    int error = 0;
    for (int i = 0; i < kDescriptorsNeeded; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            break;
        }
        opened.push_back(fd);
    }
    for (const int fd : opened)
        ::close(fd);
    if (static_cast<int>(opened.size()) == kDescriptorsNeeded)
        return QString();
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return QStringLiteral("too few files may be opened (%1; the limit is %2)")
        .arg(QString::fromLocal8Bit(std::strerror(error)))
        .arg(limit.rlim_cur == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(limit.rlim_cur));
}

QString takeVipsError()
{
    QString text = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return text.isEmpty() ? QStringLiteral("the image library failed") : text;
}

// Starts libvips once for the process. Empty on success.
QString startVips()
{
    static std::mutex mutex;
    static bool started = false;
    const std::lock_guard<std::mutex> lock(mutex);
    if (started)
        return QString();
    if (VIPS_INIT("tesra"))
        return takeVipsError();
    // Nothing is computed twice here: the operation cache would only hold memory.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    started = true;
    return QString();
}

struct Feed {
    const RegionSource *source = nullptr;
    const CancelToken *cancel = nullptr;
};

int generateRegion(VipsRegion *out, void *, void *a, void *, gboolean *stop)
{
    const Feed *feed = static_cast<const Feed *>(a);
    const VipsRect &r = out->valid;
    if (CancelToken::cancelled(feed->cancel)) {
        *stop = TRUE;
        vips_error("tesra", "%s", "cancelled");
        return -1;
    }
    uchar *pixels = reinterpret_cast<uchar *>(VIPS_REGION_ADDR(out, r.left, r.top));
    bool ok = false;
    try {
        ok = (*feed->source)(QRect(r.left, r.top, r.width, r.height), pixels, VIPS_REGION_LSKIP(out));
    } catch (const std::bad_alloc &) {
        vips_error("tesra", "%s", "not enough memory for the mosaic's pixels");
        return -1;
    }
    if (!ok) {
        vips_error("tesra", "%s", "the mosaic's pixels could not be made");
        return -1;
    }
    return 0;
}

// The bands of the mosaic around the rows the pyramid works on. libvips asks for rows from the
// top down on several threads; the bands below them are drawn ahead on threads of their own, one
// band per thread, so that drawing and compressing overlap, and the bands above them are let go.
// A band asked for while it is being drawn is waited for, never drawn twice at once; one that was
// let go and is asked for again is drawn again by the thread that asks.
class BandCache
{
public:
    BandCache(std::shared_ptr<const PlacementList> list, int threads)
        : list(std::move(list)), bands(this->list->size.width(), this->list->size.height()),
          ahead(workerCount(threads))
    {
        for (int i = 0; i < ahead; ++i) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break; // the threads there are draw ahead; the askers draw the rest themselves
            }
        }
    }

    ~BandCache()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread &worker : workers)
            worker.join();
    }

    const MosaicBands &cut() const { return bands; }

    std::shared_ptr<const QImage> band(int index)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (index + 1 > wanted) {
            wanted = index + 1;
            changed.notify_all();
        }
        for (;;) {
            const auto found = ready.find(index);
            if (found != ready.end()) {
                std::shared_ptr<const QImage> image = found->second;
                // Bands well above the rows being asked for are done with.
                while (!ready.empty() && ready.begin()->first < index - 1)
                    ready.erase(ready.begin());
                return image;
            }
            if (failed)
                return nullptr;
            if (drawing.count(index) == 0 && (index < next || workers.empty())) {
                // Let go already, or nobody draws ahead: drawn here.
                drawing.insert(index);
                lock.unlock();
                std::shared_ptr<const QImage> image = draw(index);
                lock.lock();
                drawing.erase(index);
                if (image)
                    ready[index] = image;
                else
                    failed = true;
                changed.notify_all();
                continue;
            }
            changed.wait(lock);
        }
    }

private:
    std::shared_ptr<const QImage> draw(int index) const
    {
        try {
            QImage drawn = drawRegion(*list, bands.band(index), 1);
            if (!drawn.isNull())
                return std::make_shared<const QImage>(std::move(drawn));
        } catch (const std::bad_alloc &) {
        }
        return nullptr;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (next < bands.count && (ready.count(next) != 0 || drawing.count(next) != 0))
                ++next;
            if (stopping || failed)
                return;
            if (next >= bands.count || next >= wanted + ahead) {
                changed.wait(lock);
                continue;
            }
            const int index = next++;
            drawing.insert(index);
            lock.unlock();
            std::shared_ptr<const QImage> image = draw(index);
            lock.lock();
            drawing.erase(index);
            if (image)
                ready[index] = image;
            else
                failed = true;
            changed.notify_all();
        }
    }

    std::shared_ptr<const PlacementList> list;
    MosaicBands bands;
    int ahead;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::shared_ptr<const QImage>> ready;
    std::set<int> drawing;
    int next = 0;   // the next band to draw ahead
    int wanted = 0; // one past the lowest band asked for so far
    bool failed = false;
    bool stopping = false;
    std::vector<std::thread> workers;
};

} // namespace

bool copyRegionRgb(const QImage &image, const QRect &rect, QPoint origin, uchar *rgb, qsizetype stride)
{
    const int bytes = image.depth() / 8;
    const QRect local = rect.translated(-origin);
    if (!image.rect().contains(local))
        return false;
    if (image.format() == QImage::Format_RGB666) {
        for (int y = 0; y < local.height(); ++y) {
            const uchar *in = image.constScanLine(local.y() + y) + qsizetype(local.x()) * 3;
            uchar *out = rgb + y * stride;
            for (int x = 0; x < local.width(); ++x, in += 3, out += 3) {
                const quint32 v = quint32(in[0]) << 16 | quint32(in[1]) << 8 | quint32(in[2]); // most significant first
                const quint32 r = (v >> 12) & 0x3f, g = (v >> 6) & 0x3f, b = v & 0x3f;
                out[0] = uchar(r << 2 | r >> 4);
                out[1] = uchar(g << 2 | g >> 4);
                out[2] = uchar(b << 2 | b >> 4);
            }
        }
        return true;
    }
    const QImage view(image.constScanLine(local.y()) + qsizetype(local.x()) * bytes, local.width(), local.height(),
                      image.bytesPerLine(), image.format());
    const QImage converted = view.convertToFormat(QImage::Format_RGB888);
    if (converted.isNull())
        return false;
    const size_t rowBytes = size_t(local.width()) * 3;
    for (int y = 0; y < local.height(); ++y)
        std::memcpy(rgb + y * stride, converted.constScanLine(y), rowBytes);
    return true;
}

int deepZoomLevels(const QSize &size)
{
    int side = qMax(size.width(), size.height());
    int levels = 1;
    while (side > 1) {
        side = (side + 1) / 2;
        ++levels;
    }
    return levels;
}

QString writeDeepZoom(const QSize &size, const RegionSource &source, const QString &base,
                      const DeepZoomSettings &settings, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    if (size.isEmpty())
        return QStringLiteral("the mosaic is empty");
    QString why = descriptorShortage();
    if (why.isEmpty())
        why = startVips();
    if (!why.isEmpty())
        return why;
    vips_concurrency_set(workerCount(settings.threads));

    Feed feed{&source, settings.cancel};
    VipsImage *image = vips_image_new();
    vips_image_init_fields(image, size.width(), size.height(), 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    int status = vips_image_pipelinev(image, VIPS_DEMAND_STYLE_FATSTRIP, nullptr);
    if (status == 0)
        status = vips_image_generate(image, nullptr, generateRegion, nullptr, &feed, nullptr);
    if (status == 0) {
        const QByteArray suffix = QByteArrayLiteral(".jpeg[Q=") + QByteArray::number(settings.quality)
                                  + QByteArrayLiteral(",strip]");
        status = vips_dzsave(image, QFile::encodeName(base).constData(), "tile_size", kDeepZoomTileSize,
                             "overlap", kDeepZoomOverlap, "depth", VIPS_FOREIGN_DZ_DEPTH_ONEPIXEL, "layout",
                             VIPS_FOREIGN_DZ_LAYOUT_DZ, "suffix", suffix.constData(), nullptr);
    }
    g_object_unref(image);
    if (status == 0)
        return QString();
    const QString text = takeVipsError();
    if (CancelToken::cancelled(settings.cancel)) {
        if (cancelled)
            *cancelled = true;
        return QStringLiteral("cancelled");
    }
    return text;
}

RegionSource imageRegionSource(const QImage &picture)
{
    // Rows of whole bytes per pixel can be read in place; anything else is converted once.
    const QImage image = picture.depth() >= 16 && picture.depth() % 8 == 0 ? picture
                                                                           : picture.convertToFormat(QImage::Format_RGB32);
    return [image](const QRect &rect, uchar *rgb, qsizetype stride) {
        return copyRegionRgb(image, rect, QPoint(0, 0), rgb, stride);
    };
}

RegionSource placementRegionSource(std::shared_ptr<const PlacementList> list, int threads)
{
    if (!list)
        return [](const QRect &, uchar *, qsizetype) { return false; };
    auto cache = std::make_shared<BandCache>(std::move(list), threads);
    return [cache](const QRect &rect, uchar *rgb, qsizetype stride) {
        const MosaicBands &bands = cache->cut();
        if (bands.count == 0 || rect.top() < 0 || rect.bottom() >= bands.height)
            return false;
        for (int index = rect.top() / bands.bandHeight; index <= rect.bottom() / bands.bandHeight; ++index) {
            const std::shared_ptr<const QImage> band = cache->band(index);
            if (!band)
                return false;
            const QRect part = rect.intersected(bands.band(index));
            if (!copyRegionRgb(*band, part, bands.band(index).topLeft(), rgb + qsizetype(part.top() - rect.top()) * stride, stride))
                return false;
        }
        return true;
    };
}
