/*
 * Converts output settings between enum values and text, and works out the JPEG density fields and
 * the largest side per format. The functions share no state. Parsers trim and ignore case,
 * returning nullopt for unknown text, so the caller picks the default.
 */
#include "mosaicformat.h"

#include "geometry.h"

#include <algorithm>
#include <cmath>

QString mosaicSuffix(MosaicFormat format)
{
    switch (format) {
    case MosaicFormat::Jpeg: return QStringLiteral("jpg");
    case MosaicFormat::Png: return QStringLiteral("png");
    case MosaicFormat::Tiff: return QStringLiteral("tif");
    }
    return QStringLiteral("jpg");
}

QString mosaicFormatName(MosaicFormat format)
{
    switch (format) {
    case MosaicFormat::Jpeg: return QStringLiteral("jpeg");
    case MosaicFormat::Png: return QStringLiteral("png");
    case MosaicFormat::Tiff: return QStringLiteral("tiff");
    }
    return QStringLiteral("jpeg");
}

// Accepts both the names and the suffixes written above, so either spelling converts back to the
// same format.
std::optional<MosaicFormat> mosaicFormatFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("jpeg") || n == QLatin1String("jpg"))
        return MosaicFormat::Jpeg;
    if (n == QLatin1String("png"))
        return MosaicFormat::Png;
    if (n == QLatin1String("tiff") || n == QLatin1String("tif"))
        return MosaicFormat::Tiff;
    return std::nullopt;
}

QString tiffCompressionName(TiffCompression compression)
{
    return compression == TiffCompression::Lzw ? QStringLiteral("lzw") : QStringLiteral("deflate");
}

std::optional<TiffCompression> tiffCompressionFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("deflate") || n == QLatin1String("zip"))
        return TiffCompression::Deflate;
    if (n == QLatin1String("lzw"))
        return TiffCompression::Lzw;
    return std::nullopt;
}

// Rounds the resolution to whole dots per inch (unit 1) and per centimetre (unit 2), then keeps
// the closer. 71.12 gives 71 per inch, off by 0.12, but 28 per centimetre almost exactly, so {2,
// 28}; a tie stays in inches.
JfifDensity jfifDensity(double dotsPerInch)
{
    const double perCm = dotsPerInch / 2.54;
    // JFIF stores densities in 16 bits and zero is not valid, hence 1 to 65535.
    const int inch = static_cast<int>(std::clamp(std::lround(dotsPerInch), 1L, 65535L));
    const int cm = static_cast<int>(std::clamp(std::lround(perCm), 1L, 65535L));
    if (std::abs(cm * 2.54 - dotsPerInch) < std::abs(inch - dotsPerInch))
        return {2, cm};
    return {1, inch};
}

long long maxMosaicSide(MosaicFormat format)
{
    return format == MosaicFormat::Jpeg ? kMaxMosaicSide : 1000000;
}
