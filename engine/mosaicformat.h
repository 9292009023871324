#ifndef TESRA_MOSAICFORMAT_H
#define TESRA_MOSAICFORMAT_H

#include "bandwriter.h"

#include <QString>

#include <optional>

// The file formats a mosaic can be saved in. JPEG is the default and the only lossy one.
enum class MosaicFormat { Jpeg, Png, Tiff };

// How the lossless TIFF's strips are compressed.
using TiffCompression = BandWriterOptions::Compression;

// Everything about the mosaic's file that is not its pixels. The defaults write what the program
// always wrote: a JPEG of quality 90 whose resolution tag is the toolkit's.
struct MosaicFileOptions {
    MosaicFormat format = MosaicFormat::Jpeg;
    int jpegQuality = 90;
    TiffCompression tiffCompression = TiffCompression::Deflate;
    // The resolution tag, in dots per inch; 0 leaves the tag as it always was.
    double dotsPerInch = 0.0;
};

// "jpg", "png" or "tif": the suffix of the mosaic's file, without the dot.
QString mosaicSuffix(MosaicFormat format);

// "jpeg", "png", "tiff": the format's name as settings and the command line spell it.
QString mosaicFormatName(MosaicFormat format);
std::optional<MosaicFormat> mosaicFormatFromName(const QString &name);

QString tiffCompressionName(TiffCompression compression);
std::optional<TiffCompression> tiffCompressionFromName(const QString &name);

// The widest and tallest mosaic a format is written in. JPEG's is its library's hard limit; the
// lossless formats stop at a million pixels a side, which common readers still open (libpng
// refuses wider pictures by default) and which keeps every row and strip size within 32 bits.
long long maxMosaicSide(MosaicFormat format);

// The JFIF density nearest to a resolution: JFIF holds whole dots per inch (unit 1) or per
// centimetre (unit 2), so the unit whose whole number comes closer is taken.
struct JfifDensity {
    int unit = 1;
    int density = 0;
};
JfifDensity jfifDensity(double dotsPerInch);

// JPEG qualities accepted.
constexpr int kMinJpegQuality = 1;
constexpr int kMaxJpegQuality = 100;

#endif
