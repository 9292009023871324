#include "pixelmath.h"

#include <QImage>
#include <QtGlobal>

#include <mutex>

// The two colour conversions below follow the toolkit's own arithmetic operation for operation:
// components widened to 16 bits (c * 257), single-precision ratios, qRound back to 16 bits and
// the toolkit's division by 257 to 8 bits. Any reordering (or a fused multiply-add, which the
// engine's build forbids) would move some colours by one step; the perf tests compare both
// functions with QColor over their whole input range.

namespace {

constexpr float kMax16 = 65535.0f;

inline int div257(int x)
{
    return (x + 128 - ((x + 128) >> 8)) >> 8;
}

} // namespace

void rgbToHsv(int red, int green, int blue, int &h, int &s, int &v)
{
    const float r = (red * 0x101) / kMax16;
    const float g = (green * 0x101) / kMax16;
    const float b = (blue * 0x101) / kMax16;
    const float max = qMax(qMax(r, g), b);
    const float min = qMin(qMin(r, g), b);
    const float delta = max - min;
    v = div257(qRound(max * kMax16));
    if (qFuzzyIsNull(delta)) {
        h = -1;
        s = 0;
        return;
    }
    float hue = 0;
    s = div257(qRound((delta / max) * kMax16));
    if (qFuzzyCompare(r, max))
        hue = (g - b) / delta;
    else if (qFuzzyCompare(g, max))
        hue = 2.0f + (b - r) / delta;
    else
        hue = 4.0f + (r - g) / delta;
    hue *= 60.0f;
    if (hue < 0.0f)
        hue += 360.0f;
    h = qRound(hue * 100.0f) / 100;
}

QRgb hsvToRgb(int hue, int saturation, int value)
{
    const int hue16 = hue == -1 ? 0xffff : (hue % 360) * 100;
    const int sat16 = saturation * 0x101;
    const int val16 = value * 0x101;
    if (sat16 == 0 || hue16 == 0xffff) {
        const int c = div257(val16);
        return qRgb(c, c, c);
    }
    const float h = hue16 == 36000 ? 0.0f : hue16 / 6000.0f;
    const float s = sat16 / kMax16;
    const float v = val16 / kMax16;
    const int i = int(h);
    const float f = h - i;
    const float p = v * (1.0f - s);
    int r = 0, g = 0, b = 0;
    if (i & 1) {
        const float q = v * (1.0f - (s * f));
        switch (i) {
        case 1:
            r = qRound(q * kMax16);
            g = qRound(v * kMax16);
            b = qRound(p * kMax16);
            break;
        case 3:
            r = qRound(p * kMax16);
            g = qRound(q * kMax16);
            b = qRound(v * kMax16);
            break;
        case 5:
            r = qRound(v * kMax16);
            g = qRound(p * kMax16);
            b = qRound(q * kMax16);
            break;
        }
    } else {
        const float t = v * (1.0f - (s * (1.0f - f)));
        switch (i) {
        case 0:
            r = qRound(v * kMax16);
            g = qRound(t * kMax16);
            b = qRound(p * kMax16);
            break;
        case 2:
            r = qRound(p * kMax16);
            g = qRound(v * kMax16);
            b = qRound(t * kMax16);
            break;
        case 4:
            r = qRound(t * kMax16);
            g = qRound(p * kMax16);
            b = qRound(v * kMax16);
            break;
        }
    }
    return qRgb(div257(r), div257(g), div257(b));
}

namespace {

// The bytes QImage::setPixel stores for one channel value of a Format_RGB666 pixel, taken from
// the toolkit itself once, so that neither its byte order nor its rounding is guessed here.
struct Rgb666Tables {
    quint32 channel[3][256];

    Rgb666Tables()
    {
        QImage probe(1, 1, QImage::Format_RGB666);
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 256; ++c) {
                probe.setPixel(0, 0, qRgb(k == 0 ? c : 0, k == 1 ? c : 0, k == 2 ? c : 0));
                const uchar *bytes = probe.constScanLine(0);
                channel[k][c] = quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16;
            }
        }
    }
};

} // namespace

const quint32 (*rgb666Tables())[256]
{
    static const Rgb666Tables tables;
    return tables.channel;
}
