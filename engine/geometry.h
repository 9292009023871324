#ifndef TESRA_GEOMETRY_H
#define TESRA_GEOMETRY_H

#include <limits>

// Block and tile sizes. ratio is kept in single precision, but every product with it is formed in
// double precision before truncation: 30 * (4.f / 3.f) is 40.0000012, so a 1000-pixel-wide
// reference holds 24 whole blocks, not the 25 a float product would claim.

// Width of a block of the reference, not truncated.
inline double blockWidth(int blockSize, float ratio)
{
    return static_cast<double>(blockSize) * static_cast<double>(ratio);
}

// A width in pixels, truncated; one beyond what an int holds becomes INT_MAX, which every size
// check then refuses (a plain conversion would be undefined and could come out negative).
inline int truncatedWidth(double width)
{
    return width < static_cast<double>(std::numeric_limits<int>::max()) ? static_cast<int>(width)
                                                                        : std::numeric_limits<int>::max();
}

// Width of a tile in the final image.
inline int tileWidth(int imgBaseSize, float ratio)
{
    return truncatedWidth(static_cast<double>(imgBaseSize) * static_cast<double>(ratio));
}

// Whole blocks across and down a reference.
inline int blocksInALine(int refWidth, int blockSize, float ratio)
{
    return truncatedWidth(refWidth / blockWidth(blockSize, ratio));
}

inline int blocksInAColumn(int refHeight, int blockSize)
{
    return refHeight / blockSize;
}

// The widest and tallest mosaic that can be saved: the JPEG library refuses more than 65,500
// pixels a side (a little under the format's 65,535, to keep its own arithmetic from overflowing).
constexpr long long kMaxMosaicSide = 65500;

#endif
