#include "tiffbandwriter.h"

#include "cancel.h"
#include "parallel.h"
#include "picturescale.h"
#include "replacingfile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tiffio.h>
#include <zlib.h>

namespace {

using Kind = EngineError::Kind;

// The classic format's offsets are 32 bits.
constexpr long long kClassicTiffLimit = 4LL << 30;

// libtiff's deflate codec's default level, for strips compressed here.
constexpr int kDeflateLevel = 6;

} // namespace

// Deflate strips being compressed on the pool while the caller makes the next bands. The run is
// the last member, so that it is joined before the strips it works on go.
struct DeflateBatch {
    std::vector<QByteArray> raw;
    std::vector<QByteArray> packed;
    std::vector<char> good;
    std::unique_ptr<ParallelRun> run;
};

struct TiffBandWriter::Private {
    QString target;
    BandWriterOptions options;
    ReplacingFile file;
    TIFF *tiff = nullptr;
    long long position = 0; // libtiff's current offset in the file
    long long size = 0;     // the file's length so far
    QString libraryMessage;  // libtiff's last complaint, when the system gave no reason
    bool headerWritten = false;
    int stripRows = 1;
    int rowBytes = 0;
    int rowsDone = 0;
    int nextStrip = 0;
    QByteArray pending; // rows of a strip not yet full
    int pendingRows = 0;
    bool failed = false;
    std::vector<QByteArray> queued;       // full deflate strips not yet handed to the pool
    std::unique_ptr<DeflateBatch> running; // the strips being compressed

    EngineError failure()
    {
        QString reason = file.reason();
        if (reason.isEmpty())
            reason = libraryMessage;
        drop();
        return EngineError(Kind::MosaicWriteFailed, {target, reason});
    }

    void drop()
    {
        running.reset(); // joins the pool's work first
        queued.clear();
        failed = true;
        // The file first, so that libtiff's clean-up flushes nothing into it.
        file.discard();
        if (tiff) {
            TIFFCleanup(tiff);
            tiff = nullptr;
        }
    }

    bool writeHeader(const QImage &band);
    bool writeStrips(const char *rows, int count);
    bool compressAndWrite(std::vector<QByteArray> &strips);
    // Waits for the strips being compressed and writes them, in order.
    bool drain();
    // Hands the queued strips to the pool, once the earlier ones are written; with all, even
    // a batch smaller than the pool's appetite.
    bool launch(bool all);

    static tmsize_t readProc(thandle_t, void *, tmsize_t) { return -1; }
    static tmsize_t writeProc(thandle_t handle, void *data, tmsize_t length)
    {
        Private *self = static_cast<Private *>(handle);
        if (!self->file.writeAt(data, length, self->position))
            return -1;
        self->position += length;
        self->size = std::max(self->size, self->position);
        return length;
    }
    static toff_t seekProc(thandle_t handle, toff_t offset, int whence)
    {
        Private *self = static_cast<Private *>(handle);
        long long base = whence == SEEK_CUR ? self->position : whence == SEEK_END ? self->size : 0;
        self->position = base + static_cast<long long>(offset);
        return static_cast<toff_t>(self->position);
    }
    static int closeProc(thandle_t) { return 0; }
    static toff_t sizeProc(thandle_t handle) { return static_cast<toff_t>(static_cast<Private *>(handle)->size); }
    static int mapProc(thandle_t, void **, toff_t *) { return 0; }
    static void unmapProc(thandle_t, void *, toff_t) {}
    static int errorHandler(TIFF *, void *user, const char *, const char *format, va_list args)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        static_cast<Private *>(user)->libraryMessage = QString::fromLocal8Bit(text);
        return 1;
    }
    static int warningHandler(TIFF *, void *, const char *, const char *, va_list) { return 1; }
};

TiffBandWriter::TiffBandWriter() : d(std::make_unique<Private>()) {}

TiffBandWriter::~TiffBandWriter()
{
    abort();
}

bool TiffBandWriter::needsBigTiff(QSize size, BandWriterOptions::Compression compression)
{
    const long long pixels = 3LL * size.width() * size.height();
    // What the strips could take at worst: deflate stores what it cannot shrink with a few bytes
    // per block; LZW's codes can grow the data by half. Plus the strip tables and the directory.
    const long long worst = compression == BandWriterOptions::Compression::Lzw ? pixels + pixels / 2
                                                                                : pixels + pixels / 1000 + 4096;
    const long long strips = size.height() / std::max(1, rowsPerStrip(size.width())) + 1;
    return worst + 16 * strips + (1 << 20) > kClassicTiffLimit;
}

int TiffBandWriter::rowsPerStrip(int width)
{
    return std::max(1, (1 << 20) / std::max(1, 3 * width));
}

EngineError TiffBandWriter::open(const QString &target, const BandWriterOptions &options)
{
    abort();
    d = std::make_unique<Private>();
    d->target = target;
    d->options = options;
    if (options.size.width() < 1 || options.size.height() < 1)
        return EngineError(Kind::MosaicWriteFailed, {target, QStringLiteral("empty picture")});
    if (!d->file.open(target))
        return EngineError(Kind::MosaicWriteFailed, {target, d->file.reason()});

    TIFFOpenOptions *openOptions = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(openOptions, &Private::errorHandler, d.get());
    TIFFOpenOptionsSetWarningHandlerExtR(openOptions, &Private::warningHandler, d.get());
    const bool big = forcedLayout >= 0 ? forcedLayout == 1 : needsBigTiff(options.size, options.tiffCompression);
    d->tiff = TIFFClientOpenExt(QFile::encodeName(target).constData(), big ? "w8" : "w", d.get(),
                                &Private::readProc, &Private::writeProc, &Private::seekProc, &Private::closeProc,
                                &Private::sizeProc, &Private::mapProc, &Private::unmapProc, openOptions);
    TIFFOpenOptionsFree(openOptions);
    if (!d->tiff)
        return d->failure();
    d->stripRows = std::min(rowsPerStrip(options.size.width()), options.size.height());
    d->rowBytes = 3 * options.size.width();
    return EngineError();
}

bool TiffBandWriter::Private::writeHeader(const QImage &band)
{
    const QSize s = options.size;
    const bool deflate = options.tiffCompression == BandWriterOptions::Compression::Deflate;
    double dpi = options.dotsPerInch;
    // The toolkit keeps whole dots per metre (3937 for 100 dpi); its JPEG writer turns them back
    // into whole dots per inch, and so does this tag, which would otherwise say 99.9998.
    if (!(dpi > 0.0))
        dpi = std::round(band.dotsPerMeterX() * 0.0254);
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(s.width()))
              && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(s.height()))
              && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3)
              && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
              && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
              && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
              && TIFFSetField(tiff, TIFFTAG_COMPRESSION, deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW)
              && TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)
              && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(stripRows))
              && TIFFSetField(tiff, TIFFTAG_SOFTWARE, "Tesra");
    if (ok && dpi > 0.0) {
        ok = TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH)
             && TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpi) && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpi);
    }
    headerWritten = ok;
    return ok;
}

// Horizontal differencing of 8-bit RGB rows, as the predictor expects them before deflate.
static void predict(char *strip, int rows, int rowBytes)
{
    for (int r = 0; r < rows; ++r) {
        unsigned char *row = reinterpret_cast<unsigned char *>(strip) + static_cast<size_t>(r) * rowBytes;
        for (int i = rowBytes - 1; i >= 3; --i)
            row[i] = static_cast<unsigned char>(row[i] - row[i - 3]);
    }
}

bool TiffBandWriter::Private::compressAndWrite(std::vector<QByteArray> &strips)
{
    if (options.tiffCompression == BandWriterOptions::Compression::Lzw) {
        for (QByteArray &strip : strips) {
            if (TIFFWriteEncodedStrip(tiff, uint32_t(nextStrip), strip.data(), strip.size()) < 0)
                return false;
            ++nextStrip;
            strip = QByteArray();
        }
        return true;
    }
    for (QByteArray &strip : strips)
        queued.push_back(std::move(strip));
    strips.clear();
    return launch(false);
}

bool TiffBandWriter::Private::drain()
{
    if (!running)
        return true;
    std::unique_ptr<DeflateBatch> batch = std::move(running);
    batch->run->join();
    for (size_t i = 0; i < batch->packed.size(); ++i) {
        if (!batch->good[i]) {
            libraryMessage = QStringLiteral("deflate failed");
            return false;
        }
        QByteArray &out = batch->packed[i];
        if (TIFFWriteRawStrip(tiff, uint32_t(nextStrip), out.data(), out.size()) < 0)
            return false;
        ++nextStrip;
        out = QByteArray();
    }
    return true;
}

bool TiffBandWriter::Private::launch(bool all)
{
    // Enough strips for every thread to take a few: fewer would leave the pool idle.
    const size_t appetite = size_t(4 * workerCount(options.threads));
    if (queued.empty() || (!all && queued.size() < appetite))
        return true;
    if (!drain())
        return false;
    auto batch = std::make_unique<DeflateBatch>();
    batch->raw = std::move(queued);
    queued.clear();
    batch->packed.resize(batch->raw.size());
    batch->good.assign(batch->raw.size(), 0);
    DeflateBatch *b = batch.get();
    const int width = rowBytes;
    batch->run = std::make_unique<ParallelRun>(options.threads, int(b->raw.size()), [b, width](int i) {
        QByteArray &strip = b->raw[size_t(i)];
        predict(strip.data(), strip.size() / width, width);
        uLongf length = compressBound(uLong(strip.size()));
        QByteArray out(qsizetype(length), Qt::Uninitialized);
        if (compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(strip.constData()),
                      uLong(strip.size()), kDeflateLevel)
            == Z_OK) {
            out.truncate(qsizetype(length));
            b->packed[size_t(i)] = std::move(out);
            b->good[size_t(i)] = 1;
        }
        strip = QByteArray();
    });
    running = std::move(batch);
    return true;
}

bool TiffBandWriter::Private::writeStrips(const char *rows, int count)
{
    std::vector<QByteArray> strips;
    int used = 0;
    // The strip begun by an earlier band first.
    if (pendingRows > 0) {
        const int take = std::min(stripRows - pendingRows, count);
        pending.append(rows, qsizetype(take) * rowBytes);
        pendingRows += take;
        used = take;
        if (pendingRows == stripRows) {
            strips.push_back(std::move(pending));
            pending = QByteArray();
            pendingRows = 0;
        }
    }
    while (count - used >= stripRows) {
        strips.emplace_back(rows + qsizetype(used) * rowBytes, qsizetype(stripRows) * rowBytes);
        used += stripRows;
    }
    if (used < count) {
        pending.append(rows + qsizetype(used) * rowBytes, qsizetype(count - used) * rowBytes);
        pendingRows += count - used;
    }
    // The last strip of the file may be short.
    if (rowsDone + count == options.size.height() && pendingRows > 0) {
        strips.push_back(std::move(pending));
        pending = QByteArray();
        pendingRows = 0;
    }
    return strips.empty() || compressAndWrite(strips);
}

EngineError TiffBandWriter::writeBand(const QImage &band)
{
    Private &p = *d;
    if (!p.tiff || p.failed)
        return EngineError(Kind::MosaicWriteFailed, {p.target, p.file.reason()});
    if (CancelToken::cancelled(p.options.cancel)) {
        p.drop();
        return EngineError(Kind::Cancelled);
    }
    if (const EngineError misfit = bandMisfit(p.options, p.rowsDone, band, p.target); misfit.isError()) {
        p.drop();
        return misfit;
    }
    if (!p.headerWritten && !p.writeHeader(band))
        return p.failure();
    const QImage rgb = band.format() == QImage::Format_RGB888 ? band : convertedTo(band, QImage::Format_RGB888);
    if (rgb.isNull()) {
        p.drop();
        return EngineError(Kind::MosaicTooLarge, {QString::number(band.width()), QString::number(band.height())});
    }
    // The rows packed without the scan lines' padding.
    QByteArray rows(qsizetype(rgb.height()) * p.rowBytes, Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(rows.data() + qsizetype(y) * p.rowBytes, rgb.constScanLine(y), size_t(p.rowBytes));
    if (!p.writeStrips(rows.constData(), rgb.height()))
        return p.failure();
    p.rowsDone += rgb.height();
    if (CancelToken::cancelled(p.options.cancel)) {
        p.drop();
        return EngineError(Kind::Cancelled);
    }
    return EngineError();
}

EngineError TiffBandWriter::finish()
{
    Private &p = *d;
    if (!p.tiff || p.failed)
        return EngineError(Kind::MosaicWriteFailed, {p.target, p.file.reason()});
    if (p.rowsDone != p.options.size.height()) {
        p.drop();
        return EngineError(Kind::MosaicWriteFailed,
                           {p.target, QStringLiteral("%1 of %2 rows were given").arg(p.rowsDone).arg(p.options.size.height())});
    }
    if (CancelToken::cancelled(p.options.cancel)) {
        p.drop();
        return EngineError(Kind::Cancelled);
    }
    if (!p.launch(true) || !p.drain())
        return p.failure();
    if (!TIFFWriteDirectory(p.tiff))
        return p.failure();
    TIFFClose(p.tiff);
    p.tiff = nullptr;
    if (!p.file.commit())
        return p.failure();
    return EngineError();
}

void TiffBandWriter::abort()
{
    if (d)
        d->drop();
}
