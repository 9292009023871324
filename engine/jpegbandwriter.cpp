/*
 * Writes one large JPEG from bands of rows, compressing chunks in parallel as separate JPEGs and
 * joining their coded data with restart markers. writeBand() cuts or gathers rows into chunks,
 * queue() collects them, launch() starts a batch on the workers, and drain() waits for it and
 * writes the results in order. At most one batch runs while the next is collected, which bounds
 * memory. The calls go open(), writeBand() from the top row down, then finish(), which commits the
 * file; a failure or a cancellation discards it and is kept in error.
 */
#include "jpegbandwriter.h"

#include "cancel.h"
#include "geometry.h"
#include "mosaicformat.h"
#include "parallel.h"
#include "picturescale.h"

#include <QtMath>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace {

using Kind = EngineError::Kind;

struct ErrorManager {
    // Has to stay the first member: jpegFailed casts the library's pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jpegFailed(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    // The library does not expect error_exit to return, so control goes back to the setjmp in
    // compress().
    std::longjmp(manager->jump, 1);
}

// Replaces the library's default, which prints messages to stderr.
extern "C" void jpegQuiet(j_common_ptr) {}

struct Settings {
    // launch() overwrites these defaults; unit is 1 for dots per inch and 2 for dots per
    // centimetre, as density() sets it.
    int quality = 90;
    int unit = 1;
    int x = 100;
    int y = 100;
};

// The rows of rgb (RGB888) as one complete JPEG, set up as the toolkit's writer sets it up.
// False with the library's message.
bool compress(const QImage &rgb, const Settings &settings, QByteArray *out, QString *failure)
{
    const int w = rgb.width();
    const int h = rgb.height();
    std::vector<JSAMPROW> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[y] = const_cast<JSAMPROW>(rgb.constScanLine(y));
    // Given a null buffer, jpeg_mem_dest allocates one and leaves freeing it to the caller, so
    // both ways out of this function free it.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegFailed;
    errors.pub.output_message = jpegQuiet;
    // Reached a second time, with a nonzero value, when jpegFailed jumps. The vector of rows is
    // built before this point, so the jump skips no destructor.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        *failure = QString::fromLocal8Bit(errors.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = static_cast<UINT8>(settings.unit);
    cinfo.X_density = static_cast<UINT16>(settings.x);
    cinfo.Y_density = static_cast<UINT16>(settings.y);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // A call may take fewer rows than offered; next_scanline tells where to go on.
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    bool ok = true;
    try {
        *out = QByteArray(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
    } catch (const std::bad_alloc &) {
        ok = false;
        *failure = qt_error_string(ENOMEM);
    }
    std::free(buffer);
    return ok;
}

// Big-endian 16-bit value: bytes 01 2C give 300. Without the uchar casts a byte above 7F could
// turn negative. The caller makes sure that at + 1 is inside the array.
int be16(const QByteArray &bytes, qsizetype at)
{
    return (uchar(bytes[at]) << 8) | uchar(bytes[at + 1]);
}

// Where a complete JPEG's scan header starts and ends, and where its frame header holds the
// height. False when it is not the kind of file compress() makes.
bool scanHeader(const QByteArray &jpeg, qsizetype *sosStart, qsizetype *sosEnd, qsizetype *heightAt)
{
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return false;
    *heightAt = -1;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (uchar(jpeg[pos]) != 0xFF)
            return false;
        const uchar marker = uchar(jpeg[pos + 1]);
        const int length = be16(jpeg, pos + 2);
        // Only a baseline frame header counts; with another kind heightAt stays -1 and the
        // function returns false. The height follows the marker (2 bytes), the length (2) and the
        // precision (1), hence pos + 5.
        if (marker == 0xC0)
            *heightAt = pos + 5;
        if (marker == 0xDA) {
            *sosStart = pos;
            *sosEnd = pos + 2 + length;
            return *heightAt > 0 && *sosEnd <= jpeg.size() - 2;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20.
        pos += 2 + length;
    }
    return false;
}

bool endsWithEoi(const QByteArray &jpeg)
{
    return jpeg.size() >= 2 && uchar(jpeg[jpeg.size() - 2]) == 0xFF && uchar(jpeg[jpeg.size() - 1]) == 0xD9;
}

} // namespace

struct JpegBandWriter::Batch {
    std::vector<Chunk> chunks;
    // Declared after chunks so that it is destroyed before them, as its workers use them.
    std::unique_ptr<ParallelRun> run;
};

JpegBandWriter::JpegBandWriter(int threads) : threads(threads) {}

JpegBandWriter::~JpegBandWriter()
{
    abort();
}

void JpegBandWriter::density(double dotsPerInch, int *unit, int *x, int *y)
{
    if (dotsPerInch > 0.0) {
        // Whole dots per inch or per centimetre, whichever comes nearer to the resolution asked.
        const JfifDensity nearest = jfifDensity(dotsPerInch);
        *unit = nearest.unit;
        *x = *y = nearest.density;
        return;
    }
    // What the toolkit's writer makes of the resolution a new picture has.
    const QImage probe(1, 1, QImage::Format_RGB888);
    const int mx = probe.dotsPerMeterX();
    const int my = probe.dotsPerMeterY();
    const qreal diffInch = qAbs(mx * 2.54 / 100. - qRound(mx * 2.54 / 100.)) + qAbs(my * 2.54 / 100. - qRound(my * 2.54 / 100.));
    const qreal diffCm = (qAbs(mx / 100. - qRound(mx / 100.)) + qAbs(my / 100. - qRound(my / 100.))) * 2.54;
    // The unit with the smaller rounding error wins. At 3780 dots per metre, inches give 96.012,
    // off by 0.024 over both axes, and centimetres 37.8, off by 0.4, or 1.016 once scaled to
    // inches; the result is 96 per inch.
    if (diffInch < diffCm) {
        *unit = 1;
        *x = qRound(mx * 2.54 / 100.);
        *y = qRound(my * 2.54 / 100.);
    } else {
        *unit = 2;
        *x = (mx + 50) / 100;
        *y = (my + 50) / 100;
    }
}

// Repeats the error that closed the writer, so a caller that checks late still learns the first
// cause. EBADF stands for a writer never opened or already finished.
EngineError JpegBandWriter::notOpen() const
{
    if (error.isError())
        return error;
    return EngineError(Kind::MosaicWriteFailed, QStringList{target, qt_error_string(EBADF)});
}

EngineError JpegBandWriter::failed(const QString &reason)
{
    // Set before abort(), which leaves error alone, so later calls can report it through
    // notOpen().
    error = EngineError(Kind::MosaicWriteFailed, {target, reason});
    abort();
    return error;
}

EngineError JpegBandWriter::open(const QString &path, const BandWriterOptions &given)
{
    abort();
    error = EngineError();
    target = path;
    options = given;
    // Zero keeps the count from the constructor or from an earlier open().
    if (options.threads != 0)
        threads = options.threads;
    const int w = options.size.width();
    const int h = options.size.height();
    if (w > kMaxMosaicSide || h > kMaxMosaicSide) {
        error = EngineError(Kind::MosaicOverJpegLimit, {QString::number(w), QString::number(h), QString::number(kMaxMosaicSide)});
        return error;
    }
    if (w < 1 || h < 1)
        return error = EngineError(Kind::MosaicWriteFailed, {target, qt_error_string(EINVAL)});
    bands = MosaicBands(w, h);
    received = queued = written = partialRows = 0;
    partial = QImage();
    QString reason;
    if (!file.open(target, &reason))
        return error = EngineError(Kind::MosaicWriteFailed, {target, reason});
    opened = true;
    return EngineError();
}

EngineError JpegBandWriter::writeBand(const QImage &band)
{
    if (!opened)
        return notOpen();
    if (CancelToken::cancelled(options.cancel)) {
        abort();
        return error = EngineError(Kind::Cancelled);
    }
    const int w = options.size.width();
    if (band.isNull() || band.width() != w || received + band.height() > options.size.height())
        return failed(QStringLiteral("a band of %1 x %2 pixels does not continue a picture of %3 x %4 at row %5")
                          .arg(band.width())
                          .arg(band.height())
                          .arg(w)
                          .arg(options.size.height())
                          .arg(received));
    // With chunks of 512 rows, a first band of 700 queues 512 at once and leaves 188 in partial;
    // the next 324 rows complete that chunk. queue() advances queued, so each turn asks for the
    // height of the chunk being filled.
    for (int offset = 0; offset < band.height();) {
        const int chunkHeight = bands.band(queued).height();
        const int take = std::min(chunkHeight - partialRows, band.height() - offset);
        if (partialRows == 0 && take == chunkHeight) {
            // The usual case: the caller cuts as bands.h does, and the band is compressed as it is.
            EngineError e = queue(offset == 0 && take == band.height() ? band : band.copy(0, offset, w, take));
            if (e.isError())
                return e;
        } else {
            if (partial.isNull()) {
                partial = QImage(w, chunkHeight, QImage::Format_RGB888);
                if (partial.isNull())
                    return failed(qt_error_string(ENOMEM));
            }
            const QImage piece = convertedTo(band.copy(0, offset, w, take), QImage::Format_RGB888);
            if (piece.isNull())
                return failed(qt_error_string(ENOMEM));
            // Row by row, because QImage may pad its scan lines beyond the 3 bytes a pixel.
            for (int y = 0; y < take; ++y)
                std::memcpy(partial.scanLine(partialRows + y), piece.constScanLine(y), static_cast<size_t>(w) * 3);
            partialRows += take;
            if (partialRows == chunkHeight) {
                EngineError e = queue(partial);
                // The queued chunk shares these pixels; letting go of them makes the next chunk
                // start with an image of its own height.
                partial = QImage();
                partialRows = 0;
                if (e.isError())
                    return e;
            }
        }
        offset += take;
    }
    received += band.height();
    return EngineError();
}

EngineError JpegBandWriter::queue(QImage rows)
{
    pending.push_back({std::move(rows), {}, {}});
    ++queued;
    // One chunk per worker makes a batch; finish() launches a smaller remainder.
    if (static_cast<int>(pending.size()) >= workerCount(threads))
        return launch();
    return EngineError();
}

EngineError JpegBandWriter::launch()
{
    // The previous batch is written out first, which keeps the file in row order and leaves
    // running free for the new one.
    EngineError e = drain();
    if (e.isError())
        return e;
    if (pending.empty())
        return EngineError();
    running = std::make_unique<Batch>();
    running->chunks = std::move(pending);
    pending.clear();
    Settings settings;
    settings.quality = std::clamp(options.jpegQuality, 0, 100);
    density(options.dotsPerInch, &settings.unit, &settings.x, &settings.y);
    // The workers get the batch's own address, which stays valid when drain() moves the pointer
    // out of running.
    Batch *batch = running.get();
    const CancelToken *cancel = options.cancel;
    try {
        batch->run = std::make_unique<ParallelRun>(threads, static_cast<int>(batch->chunks.size()), [batch, settings, cancel](int i) {
            Chunk &chunk = batch->chunks[static_cast<size_t>(i)];
            // The chunk stays without a JPEG, but drain() checks the token before it looks at the
            // chunks.
            if (CancelToken::cancelled(cancel))
                return;
            const QImage rgb = chunk.rows.format() == QImage::Format_RGB888 ? chunk.rows
                                                                             : convertedTo(chunk.rows, QImage::Format_RGB888);
            chunk.rows = QImage();
            if (rgb.isNull()) {
                chunk.failure = qt_error_string(ENOMEM);
                return;
            }
            // The result is not needed here: drain() recognises a failure by the text in
            // chunk.failure.
            compress(rgb, settings, &chunk.jpeg, &chunk.failure);
        });
    } catch (const std::bad_alloc &) {
        // Has to come before failed(): the batch has no run yet, and abort() would call join()
        // through a null pointer.
        running.reset();
        return failed(qt_error_string(ENOMEM));
    }
    return EngineError();
}

EngineError JpegBandWriter::drain()
{
    if (!running)
        return EngineError();
    // Moved out first, so that abort() on the error paths below does not join the same run again.
    std::unique_ptr<Batch> batch = std::move(running);
    try {
        batch->run->join();
    } catch (const std::bad_alloc &) {
        return failed(qt_error_string(ENOMEM));
    }
    if (CancelToken::cancelled(options.cancel)) {
        abort();
        return error = EngineError(Kind::Cancelled);
    }
    const int count = bands.count;
    for (Chunk &chunk : batch->chunks) {
        if (!chunk.failure.isEmpty())
            return failed(chunk.failure);
        QString reason;
        const QByteArray &jpeg = chunk.jpeg;
        bool ok;
        // A single chunk is already a complete JPEG with the right height, so it needs no joining.
        if (count == 1) {
            ok = file.write(jpeg, &reason);
        } else {
            qsizetype sosStart, sosEnd, heightAt;
            if (!scanHeader(jpeg, &sosStart, &sosEnd, &heightAt) || !endsWithEoi(jpeg))
                return failed(QStringLiteral("the JPEG library made an unexpected band"));
            // A view without a copy, from the end of the scan header up to the two-byte end
            // marker; chunk.jpeg must outlive it.
            const QByteArray entropy = QByteArray::fromRawData(jpeg.constData() + sosEnd, jpeg.size() - sosEnd - 2);
            if (written == 0) {
                // The first band's headers, for the whole height and with the restart interval.
                QByteArray head = jpeg.left(sosStart);
                const int h = options.size.height();
                // The band's own height is replaced by the picture's, high byte first: 1000
                // becomes 03 E8.
                head[heightAt] = char(h >> 8);
                head[heightAt + 1] = char(h & 0xff);
                const int blocksPerRow = (options.size.width() + MosaicBands::kRowUnit - 1) / MosaicBands::kRowUnit;
                // Coding blocks in one full band, counting a partly filled one at the right edge.
                // With a kRowUnit of 16, a width of 1000 and bands of 512 rows, that is 32 * 63 =
                // 2016, or 07 E0. It has to fit in two bytes.
                const int interval = bands.bandHeight / MosaicBands::kRowUnit * blocksPerRow;
                const char dri[] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xff)};
                head.append(dri, sizeof dri);
                head.append(jpeg.constData() + sosStart, sosEnd - sosStart);
                ok = file.write(head, &reason) && file.write(entropy, &reason);
            } else {
                // Restart markers count from D0 to D7 and start over: the second band is preceded
                // by D0, the tenth by D0 again. A decoder resets its DC prediction there, which
                // matches a band that was compressed on its own.
                const char restart[] = {char(0xFF), char(0xD0 + ((written - 1) & 7))};
                ok = file.write(restart, sizeof restart, &reason) && file.write(entropy, &reason);
            }
        }
        if (!ok)
            return failed(reason);
        chunk.jpeg = QByteArray();
        ++written;
    }
    return EngineError();
}

EngineError JpegBandWriter::finish()
{
    if (!opened)
        return notOpen();
    if (received != options.size.height())
        return failed(QStringLiteral("the bands handed over hold %1 of the picture's %2 rows").arg(received).arg(options.size.height()));
    // launch() writes the batch still running and starts the remaining chunks; the drain() after
    // it writes those.
    EngineError e = launch();
    if (!e.isError())
        e = drain();
    if (e.isError())
        return e;
    QString reason;
    // drain() cut the end marker off each band, so the joined picture needs one of its own.
    if (bands.count > 1) {
        const char eoi[] = {char(0xFF), char(0xD9)};
        if (!file.write(eoi, sizeof eoi, &reason))
            return failed(reason);
    }
    // The last chance to cancel before the file is committed.
    if (CancelToken::cancelled(options.cancel)) {
        abort();
        return error = EngineError(Kind::Cancelled);
    }
    if (!file.commit(&reason))
        return failed(reason);
    opened = false;
    return EngineError();
}

void JpegBandWriter::abort()
{
    // The workers write into the batch's chunks, so they are waited for before it is freed.
    // Exceptions are swallowed because the destructor comes through here too.
    if (running) {
        try {
            running->run->join();
        } catch (...) {
        }
        running.reset();
    }
    pending.clear();
    partial = QImage();
    partialRows = 0;
    file.discard();
    opened = false;
}
