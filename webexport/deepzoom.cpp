#include "deepzoom.h"

#include "bands.h"
#include "cancel.h"
#include "drawregion.h"
#include "parallel.h"
#include "placement.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

// The pyramid's own writer. The image comes in strips from the top down; every level keeps the
// rows of its current row of tiles (254 + the overlap above and below) and the one row that
// waits for its pair, so memory follows a few strips of the widest level whatever the height.
// Each row of tiles, once complete, is handed to the pool as it stands (the tiles read it in
// place) and compressed while the next strip is fetched; the rows are halved (2 x 2 averages,
// the last row or column of an odd size repeated) into the level below as they arrive.

struct TileJob {
    std::shared_ptr<const std::vector<uchar>> rows; // the row of tiles's rows, from its top
    qsizetype stride = 0;
    int left = 0;
    int width = 0;
    int height = 0;
    QString path;
};

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void tileJpegFailed(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

extern "C" void tileJpegQuiet(j_common_ptr) {}

// Compresses one tile and writes its file. Empty on success, otherwise the reason.
QString writeTile(const TileJob &job, int quality)
{
    std::vector<JSAMPROW> rows(static_cast<size_t>(job.height));
    for (int y = 0; y < job.height; ++y)
        rows[y] = const_cast<JSAMPROW>(job.rows->data() + y * job.stride + qsizetype(job.left) * 3);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = tileJpegFailed;
    errors.pub.output_message = tileJpegQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return QString::fromLocal8Bit(errors.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(job.width);
    cinfo.image_height = static_cast<JDIMENSION>(job.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QString why;
    QFile file(job.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(buffer), qint64(size)) != qint64(size)
        || !file.flush())
        why = QStringLiteral("%1: %2").arg(job.path, file.errorString());
    file.close();
    std::free(buffer);
    return why;
}

// Halves rows a and b (width pixels each) into one row of (width + 1) / 2 pixels.
void halveRows(const uchar *a, const uchar *b, int width, uchar *out)
{
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x, a += 6, b += 6, out += 3) {
        out[0] = uchar((a[0] + a[3] + b[0] + b[3] + 2) >> 2);
        out[1] = uchar((a[1] + a[4] + b[1] + b[4] + 2) >> 2);
        out[2] = uchar((a[2] + a[5] + b[2] + b[5] + 2) >> 2);
    }
    if (width % 2 != 0) {
        out[0] = uchar((a[0] + b[0] + 1) >> 1);
        out[1] = uchar((a[1] + b[1] + 1) >> 1);
        out[2] = uchar((a[2] + b[2] + 1) >> 1);
    }
}

struct Level {
    int number = 0;
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    QString folder;
    int rows = 0;             // rows received so far
    int top = 0;              // the level's row that buffer starts with
    int tileRow = 0;          // the next row of tiles to cut
    std::vector<uchar> buffer; // rows [top, rows)
    std::vector<uchar> pending; // a row that waits for its pair to be halved
};

class PyramidWriter
{
public:
    PyramidWriter(const QSize &size, const QString &files, int threads) : threads(threads)
    {
        const int count = deepZoomLevels(size);
        levels.resize(static_cast<size_t>(count));
        QSize side = size;
        for (int n = count - 1; n >= 0; --n) {
            Level &level = levels[static_cast<size_t>(n)];
            level.number = n;
            level.width = side.width();
            level.height = side.height();
            level.stride = qsizetype(level.width) * 3;
            level.folder = files + QLatin1Char('/') + QString::number(n) + QLatin1Char('/');
            side = QSize((side.width() + 1) / 2, (side.height() + 1) / 2);
        }
    }

    // Makes the folders of every level. Empty on success.
    QString makeFolders() const
    {
        for (const Level &level : levels)
            if (!QDir().mkpath(level.folder))
                return QStringLiteral("%1 cannot be made").arg(level.folder);
        return QString();
    }

    // Rows of the image still to come into the deepest level before its next row of tiles is whole.
    int rowsWanted() const
    {
        const Level &level = levels.back();
        return std::min(level.height, (level.tileRow + 1) * kDeepZoomTileSize + kDeepZoomOverlap) - level.rows;
    }

    // Room for count more rows at the end of the deepest level.
    uchar *rowsToFill(int count) { return append(levels.back(), count); }

    // The rows just filled are in: tiles that became whole are added to jobs.
    void filled(int count, std::vector<TileJob> *jobs) { commit(levels.size() - 1, count, jobs); }

private:
    static uchar *append(Level &level, int count)
    {
        const qsizetype held = qsizetype(level.rows - level.top) * level.stride;
        level.buffer.resize(size_t(held + qsizetype(count) * level.stride));
        return level.buffer.data() + held;
    }

    void commit(size_t index, int count, std::vector<TileJob> *jobs)
    {
        Level &level = levels[index];
        const int first = level.rows;
        level.rows += count;
        if (index > 0)
            halve(level, levels[index - 1], first, count, jobs);
        // Rows of tiles that are whole now.
        for (;;) {
            const int top = level.tileRow * kDeepZoomTileSize - (level.tileRow > 0 ? kDeepZoomOverlap : 0);
            const int bottom = std::min(level.height, (level.tileRow + 1) * kDeepZoomTileSize + kDeepZoomOverlap);
            if (top >= level.height || level.rows < bottom)
                break;
            auto rows = std::make_shared<const std::vector<uchar>>(std::move(level.buffer));
            const int next = (level.tileRow + 1) * kDeepZoomTileSize - kDeepZoomOverlap;
            level.buffer.clear();
            if (next < level.rows) {
                const qsizetype from = qsizetype(next - level.top) * level.stride;
                level.buffer.assign(rows->begin() + from, rows->end());
            }
            for (int column = 0; column * kDeepZoomTileSize < level.width; ++column) {
                TileJob job;
                job.rows = rows;
                job.stride = level.stride;
                job.left = column * kDeepZoomTileSize - (column > 0 ? kDeepZoomOverlap : 0);
                job.width = std::min(level.width, (column + 1) * kDeepZoomTileSize + kDeepZoomOverlap) - job.left;
                job.height = bottom - top;
                job.path = level.folder + QString::number(column) + QLatin1Char('_') + QString::number(level.tileRow)
                           + QStringLiteral(".jpeg");
                jobs->push_back(std::move(job));
            }
            level.top = next;
            ++level.tileRow;
        }
    }

    // Halves the rows [first, first + count) of level (with the row that waited for its pair) into below.
    void halve(Level &level, Level &below, int first, int count, std::vector<TileJob> *jobs)
    {
        const bool last = level.rows == level.height;
        const int waiting = level.pending.empty() ? 0 : 1;
        int made = (waiting + count) / 2;
        const bool odd = (waiting + count) % 2 != 0;
        if (odd && last)
            ++made;
        auto row = [&](int i) -> const uchar * { // i: rows counted from the waiting one, or from first
            const int at = i - waiting;
            if (at < 0)
                return level.pending.data();
            return level.buffer.data() + qsizetype(first + at - level.top) * level.stride;
        };
        if (made > 0) {
            uchar *out = append(below, made);
            const int total = waiting + count;
            parallelFor(made > 8 ? threads : 1, made, [&](int i) {
                const uchar *a = row(2 * i);
                const uchar *b = 2 * i + 1 < total ? row(2 * i + 1) : a;
                halveRows(a, b, level.width, out + qsizetype(i) * below.stride);
            });
        }
        if (odd && !last) {
            const uchar *rest = row(waiting + count - 1);
            level.pending.assign(rest, rest + level.stride);
        } else {
            level.pending.clear();
        }
        if (made > 0)
            commit(static_cast<size_t>(below.number), made, jobs);
    }

    int threads;
    std::vector<Level> levels;
};

// The bands of the mosaic around the rows the pyramid works on. The pyramid asks for rows from
// the top down; the bands below them are drawn ahead on threads of their own, one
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
                drawUnlocked(index, lock);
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
            drawUnlocked(next++, lock);
        }
    }

    // Draws band index with the lock let go meanwhile, then files it (or the failure) and tells
    // the waiting threads.
    void drawUnlocked(int index, std::unique_lock<std::mutex> &lock)
    {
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
    PyramidWriter writer(size, base + QStringLiteral("_files"), settings.threads);
    QString why = writer.makeFolders();
    if (!why.isEmpty())
        return why;
    // The descriptor, as viewers of the layout read it.
    const QByteArray descriptor = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\"\n"
                                                    "  Format=\"jpeg\"\n  Overlap=\"")
                                  + QByteArray::number(kDeepZoomOverlap) + QByteArrayLiteral("\"\n  TileSize=\"")
                                  + QByteArray::number(kDeepZoomTileSize) + QByteArrayLiteral("\"\n  >\n  <Size \n    Height=\"")
                                  + QByteArray::number(size.height()) + QByteArrayLiteral("\"\n    Width=\"")
                                  + QByteArray::number(size.width()) + QByteArrayLiteral("\"\n  />\n</Image>\n");
    QFile dzi(base + QStringLiteral(".dzi"));
    if (!dzi.open(QIODevice::WriteOnly) || dzi.write(descriptor) != descriptor.size() || !dzi.flush())
        return QStringLiteral("%1: %2").arg(dzi.fileName(), dzi.errorString());
    dzi.close();

    // The tiles of one strip are compressed while the next strip is fetched.
    std::mutex failureMutex;
    QString failure;
    std::vector<TileJob> running;
    std::unique_ptr<ParallelRun> run;
    auto wait = [&] {
        if (run) {
            run->join();
            run.reset();
        }
        running.clear();
        const std::lock_guard<std::mutex> lock(failureMutex);
        return failure;
    };
    const qsizetype stride = qsizetype(size.width()) * 3;
    for (int y = 0; y < size.height();) {
        if (CancelToken::cancelled(settings.cancel)) {
            wait();
            if (cancelled)
                *cancelled = true;
            return QStringLiteral("cancelled");
        }
        const int count = writer.rowsWanted();
        bool ok = false;
        try {
            ok = source(QRect(0, y, size.width(), count), writer.rowsToFill(count), stride);
        } catch (const std::bad_alloc &) {
            wait();
            return QStringLiteral("not enough memory for the mosaic's pixels");
        }
        if (!ok) {
            wait();
            return QStringLiteral("the mosaic's pixels could not be made");
        }
        std::vector<TileJob> jobs;
        writer.filled(count, &jobs);
        y += count;
        why = wait();
        if (!why.isEmpty())
            return why;
        running = std::move(jobs);
        run = std::make_unique<ParallelRun>(settings.threads, static_cast<int>(running.size()), [&](int i) {
            const QString failed = writeTile(running[static_cast<size_t>(i)], settings.quality);
            if (!failed.isEmpty()) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (failure.isEmpty())
                    failure = failed;
            }
        });
    }
    return wait();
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
