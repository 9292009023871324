#ifndef TESRA_BANDS_H
#define TESRA_BANDS_H

#include <QRect>

#include <algorithm>

// How a mosaic of width x height pixels is cut into horizontal bands, the one rule that the
// drawing, the file writers and the progress share. The cut depends on the size only, never on
// the thread count, so a file's bytes never do either.
//
// A mosaic of up to kWholeBandPixels is one band: its file is what one sequential write makes.
// Larger ones are cut into bands of about kBandPixels, each a whole number of 16-row JPEG
// macroblock rows (so that every band but the last starts a JPEG restart interval) and of at
// most 65,535 macroblocks (the largest interval a JPEG can name).
struct MosaicBands {
    static constexpr long long kWholeBandPixels = 16LL * 1024 * 1024;
    static constexpr long long kBandPixels = 2LL * 1024 * 1024;
    static constexpr int kRowUnit = 16;
    static constexpr long long kMaxBlocksPerBand = 65535;

    int width = 0;
    int height = 0;
    int bandHeight = 0;
    int count = 0;

    MosaicBands() = default;
    MosaicBands(int width, int height) : width(width), height(height)
    {
        if (width < 1 || height < 1)
            return;
        if (static_cast<long long>(width) * height <= kWholeBandPixels) {
            bandHeight = height;
        } else {
            const long long blocksPerRow = (width + kRowUnit - 1) / kRowUnit;
            const long long mostUnits = std::max(1LL, kMaxBlocksPerBand / blocksPerRow);
            const long long units = std::clamp(kBandPixels / width / kRowUnit, 1LL, mostUnits);
            bandHeight = static_cast<int>(std::min<long long>(height, units * kRowUnit));
        }
        count = (height + bandHeight - 1) / bandHeight;
    }

    QRect band(int i) const
    {
        const int top = i * bandHeight;
        return QRect(0, top, width, std::min(bandHeight, height - top));
    }
};

#endif
