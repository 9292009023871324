#ifndef TESRA_PIXELMATH_H
#define TESRA_PIXELMATH_H

// Exact replacements for the per-pixel and per-cell arithmetic of the hot loops: each gives, for
// every input it can meet, the very value of the plain form named beside it (the perf tests walk
// the whole input range of each).

#include <QRgb>
#include <QtGlobal>

#include <cmath>

// floor(sqrt(double(s))) for 0 <= s <= 3 * 255 * 255, the squared colour distances of one cell.
// Single precision is enough there: below 2^24 every integer is a float, sqrtf is correctly
// rounded, and no perfect square's neighbour rounds up onto the next whole root in that range.
inline int floorSqrt(int s)
{
    return static_cast<int>(std::sqrt(static_cast<float>(s)));
}

// QColor(r, g, b).getHsv(&h, &s, &v) for 0 <= r, g, b <= 255: the toolkit's single-precision
// conversion through its 16-bit components, step for step.
void rgbToHsv(int r, int g, int b, int &h, int &s, int &v);

// QColor::fromHsv(h, s, v).rgb() with alpha 255 for -1 <= h, 0 <= s, v <= 255.
QRgb hsvToRgb(int h, int s, int v);

// Format_RGB666 storage: the three bytes QImage::setPixel writes for an opaque colour are
// tables[0][red] | tables[1][green] | tables[2][blue], first byte lowest.
const quint32 (*rgb666Tables())[256];

inline void storeRgb666(uchar *dst, QRgb rgb, const quint32 (*tables)[256])
{
    const quint32 bytes = tables[0][qRed(rgb)] | tables[1][qGreen(rgb)] | tables[2][qBlue(rgb)];
    dst[0] = uchar(bytes);
    dst[1] = uchar(bytes >> 8);
    dst[2] = uchar(bytes >> 16);
}

#endif
