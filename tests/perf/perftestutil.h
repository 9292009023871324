#ifndef TESRA_PERFTESTUTIL_H
#define TESRA_PERFTESTUTIL_H

// Random but reproducible inputs for the exactness tests, and field-by-field comparisons that
// name the first difference.

#include <QImage>
#include <QSize>
#include <QString>
#include <QTest>

#include "mosaicstate.h"

#include <random>

namespace perftest {

// A picture of random rectangles over a gradient: enough structure that signatures differ and
// scaling does real work, with flat areas so that some cells tie.
inline QImage randomPicture(std::mt19937 &rng, int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage img(w, h, QImage::Format_ARGB32);
    std::uniform_int_distribution<int> byte(0, 255);
    const int r0 = byte(rng), g0 = byte(rng), b0 = byte(rng);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba((r0 + x) & 255, (g0 + y) & 255, (b0 + x + y) & 255, 255);
    }
    std::uniform_int_distribution<int> rects(1, 6);
    const int n = rects(rng);
    for (int i = 0; i < n; ++i) {
        const int x0 = std::uniform_int_distribution<int>(0, w - 1)(rng);
        const int y0 = std::uniform_int_distribution<int>(0, h - 1)(rng);
        const int x1 = std::uniform_int_distribution<int>(x0, w - 1)(rng);
        const int y1 = std::uniform_int_distribution<int>(y0, h - 1)(rng);
        const QRgb c = qRgba(byte(rng), byte(rng), byte(rng), format == QImage::Format_ARGB32 ? byte(rng) : 255);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                img.setPixel(x, y, c);
    }
    return img.convertToFormat(format);
}

// Two blocks equal in every field.
inline bool sameBlock(const Block &a, const Block &b)
{
    if (a.detail != b.detail || a.placed != b.placed || a.hueDiff != b.hueDiff || a.satDiff != b.satDiff
        || a.valDiff != b.valDiff || a.tileIndex != b.tileIndex || a.variantIndex != b.variantIndex)
        return false;
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 16; ++n)
            if (a.mean[k][n] != b.mean[k][n])
                return false;
    return true;
}

inline QString describe(const Block &b)
{
    return QStringLiteral("detail %1 placed %2 tile %3/%4 diff %5 %6 %7 mean0 %8,%9,%10")
        .arg(b.detail).arg(b.placed).arg(b.tileIndex).arg(b.variantIndex).arg(b.hueDiff).arg(b.satDiff)
        .arg(b.valDiff).arg(b.mean[0][0]).arg(b.mean[1][0]).arg(b.mean[2][0]);
}

// Empty when the grids are equal, else where and how they first differ.
inline QString gridDifference(const QList<BlockGrid> &a, const QList<BlockGrid> &b)
{
    if (a.size() != b.size())
        return QStringLiteral("%1 grids against %2").arg(a.size()).arg(b.size());
    for (int p = 0; p < a.size(); ++p) {
        if (a[p].size() != b[p].size())
            return QStringLiteral("pass %1: %2 rows against %3").arg(p).arg(a[p].size()).arg(b[p].size());
        for (int r = 0; r < a[p].size(); ++r) {
            if (a[p][r].size() != b[p][r].size())
                return QStringLiteral("pass %1 row %2: %3 columns against %4").arg(p).arg(r).arg(a[p][r].size()).arg(b[p][r].size());
            for (int c = 0; c < a[p][r].size(); ++c)
                if (!sameBlock(a[p][r][c], b[p][r][c]))
                    return QStringLiteral("pass %1 block (%2, %3): %4 against %5").arg(p).arg(r).arg(c)
                        .arg(describe(a[p][r][c]), describe(b[p][r][c]));
        }
    }
    return QString();
}

// Empty when the variant lists hold the same paths, signatures and pixels.
inline QString variantDifference(const QList<BaseDir> &a, const QList<BaseDir> &b)
{
    if (a.size() != b.size())
        return QStringLiteral("%1 entries against %2").arg(a.size()).arg(b.size());
    for (int t = 0; t < a.size(); ++t) {
        if (a[t].images.size() != b[t].images.size())
            return QStringLiteral("entry %1: %2 variants against %3").arg(t).arg(a[t].images.size()).arg(b[t].images.size());
        for (int v = 0; v < a[t].images.size(); ++v) {
            const ImgBase &x = a[t].images[v];
            const ImgBase &y = b[t].images[v];
            if (x.path != y.path)
                return QStringLiteral("variant %1: path %2 against %3").arg(v).arg(x.path, y.path);
            for (int k = 0; k < 3; ++k)
                for (int n = 0; n < 16; ++n)
                    if (x.mean[k][n] != y.mean[k][n])
                        return QStringLiteral("variant %1: mean[%2][%3] %4 against %5").arg(v).arg(k).arg(n).arg(x.mean[k][n]).arg(y.mean[k][n]);
            if (x.img != y.img)
                return QStringLiteral("variant %1: pictures differ").arg(v);
        }
    }
    return QString();
}

// Empty when the pictures are equal, else the first pixel where they differ.
inline QString imageDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return QStringLiteral("%1 x %2 (format %3) against %4 x %5 (format %6)")
            .arg(a.width()).arg(a.height()).arg(int(a.format())).arg(b.width()).arg(b.height()).arg(int(b.format()));
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3 against %4").arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16);
    if (a != b)
        return QStringLiteral("same pixels, yet the pictures differ");
    return QString();
}

// Picture number i of a test library at base (the suffix follows the kind): sizes that are shrunk
// (landscape, portrait, elongated) and kept as they are (at most 280 a side), JPEG, PNG with
// transparency, indexed and grey PNG.
inline void makePicture(std::mt19937 &rng, const QString &base, int i)
{
    const QSize sizes[] = {{300, 220}, {220, 300}, {420, 140}, {120, 90}, {64, 64}, {290, 281}, {200, 280}};
    const QSize s = sizes[i % 7];
    switch (i % 5) {
    case 0:
        randomPicture(rng, s.width(), s.height()).save(base + QStringLiteral(".jpg"), "jpg", 90);
        break;
    case 1:
        randomPicture(rng, s.width(), s.height(), QImage::Format_ARGB32).save(base + QStringLiteral(".png"));
        break;
    case 2:
        randomPicture(rng, s.width(), s.height()).convertToFormat(QImage::Format_Indexed8).save(base + QStringLiteral("-indexed.png"));
        break;
    case 3:
        randomPicture(rng, s.width(), s.height()).convertToFormat(QImage::Format_Grayscale8).save(base + QStringLiteral(".png"));
        break;
    default:
        randomPicture(rng, s.width(), s.height()).save(base + QStringLiteral(".JPEG"), "jpg", 80);
    }
}

} // namespace perftest

#endif
