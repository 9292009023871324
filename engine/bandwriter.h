#ifndef TESRA_BANDWRITER_H
#define TESRA_BANDWRITER_H

#include "engineerror.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class CancelToken;

// Writes one mosaic file from horizontal bands handed over top to bottom, so that no writer ever
// needs the whole picture. Every writer owns its file's safety: it writes a temporary file beside
// the target and puts it in place only in finish(); a failure, a cancel or abort() leaves the
// target (or the earlier file of that name) exactly as it was and no temporary file behind.
struct BandWriterOptions {
    QSize size;                 // the whole file's size in pixels
    double dotsPerInch = 0.0;   // resolution tag; 0: the format's default as the toolkit writes it
    int jpegQuality = 90;       // JPEG only
    enum class Compression { Deflate, Lzw } tiffCompression = Compression::Deflate; // TIFF only
    const CancelToken *cancel = nullptr;
    int threads = 0;            // threads a writer may compress on (parallel.h); 0: all cores
};

class BandWriter
{
public:
    virtual ~BandWriter() = default;

    // Opens the temporary file for target. None on success.
    virtual EngineError open(const QString &target, const BandWriterOptions &options) = 0;
    // The next rows, in order: band.width() == options.size.width(); the bands' heights add up to
    // options.size.height(). Any format that QImage can convert to RGB888 is accepted.
    virtual EngineError writeBand(const QImage &band) = 0;
    // Completes the file and renames it over target. None on success.
    virtual EngineError finish() = 0;
    // Drops the temporary file; target keeps what it held. Safe to call at any point, twice.
    virtual void abort() = 0;
};

// Why band cannot come next in a file of options.size of which rowsDone rows are written (an
// error naming target), or None when it fits.
inline EngineError bandMisfit(const BandWriterOptions &options, int rowsDone, const QImage &band,
                              const QString &target)
{
    if (band.width() == options.size.width() && band.height() >= 1
        && rowsDone + band.height() <= options.size.height())
        return EngineError();
    return EngineError(EngineError::Kind::MosaicWriteFailed,
                       {target, QStringLiteral("a band of %1 x %2 pixels does not fit the picture")
                                    .arg(band.width())
                                    .arg(band.height())});
}

#endif
