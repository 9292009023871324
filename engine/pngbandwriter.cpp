/*
 * Writes a mosaic to disk as a PNG, band by band, so the whole picture never has to be in memory.
 * Each band is turned into RGB rows for libpng, whose compressed bytes come back through a
 * callback into the replacing file, which is committed once every row is in. The calls go open,
 * writeBand from the top down, then finish. A failure or cancellation after the file is open drops
 * both file and encoder, and only a new open makes the writer usable again.
 */
#include "pngbandwriter.h"

#include "cancel.h"
#include "picturescale.h"
#include "replacingfile.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <png.h>

namespace {

using Kind = EngineError::Kind;

} // namespace

struct PngBandWriter::Private {
    QString target;
    BandWriterOptions options;
    ReplacingFile file;
    png_structp png = nullptr;
    png_infop info = nullptr;
    QString libraryMessage;
    bool headerWritten = false;
    int rowsDone = 0;
    bool failed = false;

    ~Private() { release(); }

    // Safe to repeat: drop, finish and the destructor may each get here, and the null pointers
    // stop a second destroy.
    void release()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        png = nullptr;
        info = nullptr;
    }

    void drop()
    {
        failed = true;
        file.discard();
        release();
    }

    // The reason is read before drop discards the file. The file's own reason goes first, since a
    // failed write reaches the library only as "write failed".
    EngineError failure()
    {
        QString reason = file.reason();
        if (reason.isEmpty())
            reason = libraryMessage;
        drop();
        return EngineError(Kind::MosaicWriteFailed, {target, reason});
    }

    static void write(png_structp png, png_bytep data, size_t length)
    {
        Private *self = static_cast<Private *>(png_get_io_ptr(png));
        if (!self->file.write(data, static_cast<long long>(length)))
            png_error(png, "write failed");
    }
    // Must exist though it does nothing: given a null flush, libpng falls back on its stdio one,
    // which takes the io pointer for a FILE.
    static void flush(png_structp) {}
    static void error(png_structp png, png_const_charp message)
    {
        Private *self = static_cast<Private *>(png_get_error_ptr(png));
        self->libraryMessage = QString::fromLocal8Bit(message);
        // Lands in the setjmp of whichever helper below is running, which then returns false;
        // libpng does not allow an error handler to return.
        png_longjmp(png, 1);
    }
    static void warning(png_structp, png_const_charp) {}
};

// The library's calls, each behind its own setjmp: a failure comes back as false, with nothing of
// C++ alive in the frame that the long jump leaves.
namespace {

bool writeHeader(png_structp png, png_infop info, int width, int height, double dpi)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0.0) {
        // pHYs counts whole pixels per metre: 300 dpi / 0.0254 = 11811.02, stored as 11811.
        const png_uint_32 perMetre = png_uint_32(std::lround(dpi / 0.0254));
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    return true;
}

bool writeRows(png_structp png, const QImage &rgb)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Row by row, because QImage pads its lines to 4 bytes: 5 pixels take 15 bytes in a line of
    // 16.
    for (int y = 0; y < rgb.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.constScanLine(y)));
    return true;
}

bool writeEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

} // namespace

PngBandWriter::PngBandWriter() : d(std::make_unique<Private>()) {}

PngBandWriter::~PngBandWriter()
{
    abort();
}

EngineError PngBandWriter::open(const QString &target, const BandWriterOptions &options)
{
    abort();
    // A fresh state clears the failed flag that abort has just set, along with the row count and
    // the old message.
    d = std::make_unique<Private>();
    d->target = target;
    d->options = options;
    if (options.size.width() < 1 || options.size.height() < 1 || options.size.width() > 0x7fffffff / 4)
        return EngineError(Kind::MosaicWriteFailed, {target, QStringLiteral("a picture of %1 x %2 pixels")
                                                                  .arg(options.size.width())
                                                                  .arg(options.size.height())});
    if (!d->file.open(target))
        return EngineError(Kind::MosaicWriteFailed, {target, d->file.reason()});
    d->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, d.get(), &Private::error, &Private::warning);
    if (d->png)
        d->info = png_create_info_struct(d->png);
    if (!d->png || !d->info) {
        d->libraryMessage = qt_error_string(ENOMEM);
        return d->failure();
    }
    // Pictures of any width: the default limit is for readers.
    png_set_user_limits(d->png, 0x7fffffff, 0x7fffffff);
    // libpng keeps this raw pointer, so the Private must stay at its address until release.
    png_set_write_fn(d->png, d.get(), &Private::write, &Private::flush);
    return EngineError();
}

EngineError PngBandWriter::writeBand(const QImage &band)
{
    Private &p = *d;
    if (!p.png || p.failed)
        return EngineError(Kind::MosaicWriteFailed, {p.target, p.file.reason()});
    if (CancelToken::cancelled(p.options.cancel)) {
        p.drop();
        return EngineError(Kind::Cancelled);
    }
    if (const EngineError misfit = bandMisfit(p.options, p.rowsDone, band, p.target); misfit.isError()) {
        p.drop();
        return misfit;
    }
    // The header waits for the first band, whose resolution stands in when the options give none.
    if (!p.headerWritten) {
        double dpi = p.options.dotsPerInch;
        if (!(dpi > 0.0))
            dpi = band.dotsPerMeterX() * 0.0254;
        if (!writeHeader(p.png, p.info, p.options.size.width(), p.options.size.height(), dpi))
            return p.failure();
        p.headerWritten = true;
    }
    const QImage rgb = band.format() == QImage::Format_RGB888 ? band : convertedTo(band, QImage::Format_RGB888);
    if (rgb.isNull()) {
        p.drop();
        return EngineError(Kind::MosaicTooLarge, {QString::number(band.width()), QString::number(band.height())});
    }
    if (!writeRows(p.png, rgb))
        return p.failure();
    p.rowsDone += rgb.height();
    return EngineError();
}

EngineError PngBandWriter::finish()
{
    Private &p = *d;
    if (!p.png || p.failed)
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
    if (!writeEnd(p.png, p.info))
        return p.failure();
    // The encoder has handed over its last bytes by now, so it can go before the commit; failure
    // copes with its being gone.
    p.release();
    if (!p.file.commit())
        return p.failure();
    return EngineError();
}

void PngBandWriter::abort()
{
    if (d)
        d->drop();
}
