#ifndef TESRA_ENGINETESTUTIL_H
#define TESRA_ENGINETESTUTIL_H

// Small builders shared by the engine tests: tiny pictures and records with chosen signatures.

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include "mosaicstate.h"
#include "resultfiles.h"

namespace testutil {

inline QImage solid(int w, int h, const QColor &colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage img(w, h, format);
    img.fill(colour);
    return img;
}

inline QString save(const QImage &img, const QString &path)
{
    if (!img.save(path))
        qFatal("cannot write test picture %s", qPrintable(path));
    return path;
}

inline void setMean(int (&mean)[3][16], int r, int g, int b)
{
    for (int n = 0; n < 16; ++n) {
        mean[0][n] = r;
        mean[1][n] = g;
        mean[2][n] = b;
    }
}

inline Block uniformBlock(int r, int g, int b)
{
    Block block;
    setMean(block.mean, r, g, b);
    return block;
}

inline ImgBase uniformVariant(int r, int g, int b, const QString &path = QString())
{
    ImgBase v;
    v.path = path;
    setMean(v.mean, r, g, b);
    return v;
}

// The colour at (x, y) as an opaque value, whatever the image's alpha.
inline QRgb rgbAt(const QImage &img, int x, int y)
{
    return img.pixel(x, y) | 0xff000000;
}

// What the toolkit's own writer makes of the picture at the mosaic's quality.
inline QByteArray toolkitJpeg(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(kMosaicJpegQuality);
    if (!writer.write(image))
        qFatal("cannot encode");
    return buffer.data();
}

} // namespace testutil

#endif
