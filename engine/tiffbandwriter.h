#ifndef TESRA_TIFFBANDWRITER_H
#define TESRA_TIFFBANDWRITER_H

#include "bandwriter.h"

#include <memory>

// A lossless TIFF: 8-bit RGB in strips, deflate or LZW with the horizontal predictor, and the
// resolution in dots per inch. Without a resolution the first band's own (as the toolkit would
// write it) is used. A file whose strips could pass 4 GiB is written as BigTIFF; smaller ones
// stay classic TIFF, which every reader opens.
//
// Deflate strips are compressed on several threads while the caller makes the next bands, and
// written in order; LZW strips go through libtiff's own encoder, one at a time.
class TiffBandWriter final : public BandWriter
{
public:
    TiffBandWriter();
    ~TiffBandWriter() override;

    EngineError open(const QString &target, const BandWriterOptions &options) override;
    EngineError writeBand(const QImage &band) override;
    EngineError finish() override;
    void abort() override;

    // BigTIFF or classic TIFF whatever the size, before open(); by default needsBigTiff() decides.
    void setBigTiff(bool big) { forcedLayout = big ? 1 : 0; }

    // Whether a file of this size and compression is written as BigTIFF.
    static bool needsBigTiff(QSize size, BandWriterOptions::Compression compression);
    // Rows per strip for a width: about a mebibyte of pixels, at least one row.
    static int rowsPerStrip(int width);

private:
    struct Private;
    std::unique_ptr<Private> d;
    int forcedLayout = -1;
};

#endif
