#include "picturescale.h"

#include "toolkitthreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Below this many pixels the toolkit scales and converts on the calling thread anyway.
constexpr qint64 kToolkitSerialPixels = 2 * 65536;
// A band the toolkit converts on the calling thread: fewer pixels and bytes than one of its
// segments.
constexpr qint64 kBandBytes = 65535;

bool toolkitMayRun(const QImage &picture)
{
    return toolkitThreadsAvailable() || static_cast<qint64>(picture.width()) * picture.height() < kToolkitSerialPixels;
}

// For each destination index along one axis: the first source index and the weights of the
// source indices from there on. Shrinking averages the source span the destination pixel covers
// (partly covered pixels weighed by their share); enlarging interpolates linearly between the
// two nearest source pixel centres.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<float> weight;
};

Taps tapsFor(int source, int destination)
{
    Taps taps;
    taps.first.resize(destination);
    taps.count.resize(destination);
    taps.offset.resize(destination);
    const double scale = static_cast<double>(source) / destination;
    for (int i = 0; i < destination; ++i) {
        taps.offset[i] = static_cast<int>(taps.weight.size());
        if (scale > 1.0) {
            const double lo = i * scale;
            const double hi = std::min<double>(source, (i + 1) * scale);
            const int j0 = static_cast<int>(std::floor(lo));
            const int j1 = std::min(source, static_cast<int>(std::ceil(hi)));
            taps.first[i] = j0;
            taps.count[i] = j1 - j0;
            for (int j = j0; j < j1; ++j)
                taps.weight.push_back(static_cast<float>((std::min<double>(hi, j + 1) - std::max<double>(lo, j)) / (hi - lo)));
        } else {
            const double centre = (i + 0.5) * scale - 0.5;
            int j0 = static_cast<int>(std::floor(centre));
            double f = centre - j0;
            if (j0 < 0) {
                j0 = 0;
                f = 0;
            }
            if (j0 >= source - 1) {
                j0 = source - 1;
                f = 0;
            }
            taps.first[i] = j0;
            taps.count[i] = f > 0 ? 2 : 1;
            taps.weight.push_back(static_cast<float>(1.0 - f));
            if (f > 0)
                taps.weight.push_back(static_cast<float>(f));
        }
    }
    return taps;
}

} // namespace

QImage areaScaled(const QImage &picture, int w, int h)
{
    if (picture.isNull() || w < 1 || h < 1)
        return QImage();
    const int sw = picture.width();
    const int sh = picture.height();
    const Taps across = tapsFor(sw, w);
    const Taps down = tapsFor(sh, h);
    // Rows scaled across first, four channels each; then columns down.
    std::vector<float> rows(static_cast<size_t>(sh) * w * 4);
    for (int y = 0; y < sh; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        float *out = rows.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            const float *weights = across.weight.data() + across.offset[x];
            for (int k = 0; k < across.count[x]; ++k) {
                const QRgb p = line[across.first[x] + k];
                a += weights[k] * qAlpha(p);
                r += weights[k] * qRed(p);
                g += weights[k] * qGreen(p);
                b += weights[k] * qBlue(p);
            }
            out[4 * x] = a;
            out[4 * x + 1] = r;
            out[4 * x + 2] = g;
            out[4 * x + 3] = b;
        }
    }
    QImage result(w, h, picture.format());
    if (result.isNull())
        return QImage();
    const bool opaque = picture.format() == QImage::Format_RGB32;
    auto channel = [](float v, int most) { return std::clamp(static_cast<int>(v + 0.5f), 0, most); };
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        const float *weights = down.weight.data() + down.offset[y];
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = 0; k < down.count[y]; ++k) {
                const float *p = rows.data() + (static_cast<size_t>(down.first[y] + k) * w + x) * 4;
                a += weights[k] * p[0];
                r += weights[k] * p[1];
                g += weights[k] * p[2];
                b += weights[k] * p[3];
            }
            const int alpha = opaque ? 255 : channel(a, 255);
            // Premultiplied: no channel above its alpha.
            line[x] = qRgba(channel(r, alpha), channel(g, alpha), channel(b, alpha), alpha);
        }
    }
    return result;
}

QImage convertedTo(const QImage &picture, QImage::Format format)
{
    if (picture.isNull() || picture.format() == format || toolkitMayRun(picture))
        return picture.convertToFormat(format);
    // Band by band, each small enough for the toolkit to convert on this thread; conversions work
    // pixel by pixel, so the bands give the pixels of a whole conversion.
    const int width = picture.width();
    const qint64 lineBytes = std::max<qint64>(picture.bytesPerLine(), width);
    const int band = static_cast<int>(std::max<qint64>(1, kBandBytes / lineBytes));
    QImage result;
    for (int y = 0; y < picture.height(); y += band) {
        const int rows = std::min(band, picture.height() - y);
        const QImage part = picture.copy(0, y, width, rows).convertToFormat(format);
        if (part.isNull())
            return QImage();
        if (result.isNull()) {
            result = QImage(width, picture.height(), part.format());
            if (result.isNull())
                return QImage();
            result.setColorTable(part.colorTable());
        }
        const size_t bytes = static_cast<size_t>(std::min<qint64>(part.bytesPerLine(), result.bytesPerLine()));
        for (int r = 0; r < rows; ++r)
            std::memcpy(result.scanLine(y + r), part.constScanLine(r), bytes);
    }
    result.setDotsPerMeterX(picture.dotsPerMeterX());
    result.setDotsPerMeterY(picture.dotsPerMeterY());
    return result;
}

QImage smoothScaled(const QImage &picture, int w, int h, Qt::AspectRatioMode mode)
{
    if (toolkitMayRun(picture))
        return picture.scaled(w, h, mode, Qt::SmoothTransformation);
    if (picture.isNull())
        return picture;
    QSize size = picture.size().scaled(w, h, mode);
    size = QSize(std::max(size.width(), 1), std::max(size.height(), 1));
    if (size == picture.size())
        return picture;
    // The formats the toolkit's smooth scale works in.
    const QImage source = convertedTo(picture, picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                         : QImage::Format_RGB32);
    return areaScaled(source, size.width(), size.height());
}

bool exactPictureScaling()
{
    return toolkitThreadsAvailable();
}
