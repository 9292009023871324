#include "variants.h"

#include "geometry.h"

#include <QTransform>

#include <cstdlib>
#include <limits>

int variantsPerTile(int flip)
{
    switch (flip) {
    case 1:
        return 2;
    case 2:
        return 6;
    default:
        return 1;
    }
}

void calculMoy(ImgBase &img)
{
    const int cw = static_cast<int>(0.25 * img.img.width());
    const int ch = static_cast<int>(0.25 * img.img.height());
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 16; ++n)
            img.mean[k][n] = 0;
    if (cw < 1 || ch < 1)
        return;
    const long long area = static_cast<long long>(cw) * ch;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            long long red = 0;
            long long green = 0;
            long long blue = 0;
            for (int x = i * cw; x < i * cw + cw; ++x) {
                for (int y = j * ch; y < j * ch + ch; ++y) {
                    const QRgb p = img.img.pixel(x, y);
                    red += qRed(p);
                    green += qGreen(p);
                    blue += qBlue(p);
                }
            }
            img.mean[0][4 * i + j] = static_cast<int>(red / area);
            img.mean[1][4 * i + j] = static_cast<int>(green / area);
            img.mean[2][4 * i + j] = static_cast<int>(blue / area);
        }
    }
}

namespace {

void appendVariant(QList<ImgBase> &out, const QString &path, const QImage &picture)
{
    ImgBase variant;
    variant.path = path;
    variant.img = picture;
    calculMoy(variant);
    out.append(variant);
}

} // namespace

bool iniMoy(MosaicState &state, QString *error)
{
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    state.listImgBase.clear();
    if (W < 4 || H < 4) {
        if (error)
            *error = QStringLiteral("tiles of %1 x %2 pixels are too small: they need at least 4 pixels each way").arg(W).arg(H);
        return false;
    }

    const double ratio = state.ratio;
    // Exactly as many variants per picture as matching counts, or picture numbers would drift.
    const int perTile = variantsPerTile(state.flip);
    BaseDir variants;
    for (const BaseDir &dir : std::as_const(state.baseDirs)) {
        for (const ImgBase &picture : dir.images) {
            if (picture.img.isNull())
                continue;
            const QImage S = picture.img.scaled(W, H, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            if (S.isNull())
                continue;
            const int w = S.width();
            const int h = S.height();

            // The whole-number quotient, not the true proportion: a landscape picture less than
            // twice as wide as high counts as 1, so square tiles take its left-hand square.
            const double a = w / h;
            int x = 0;
            int y = 0;
            if (ratio > a)
                y = std::abs(h - H) / 2;
            else if (ratio < a)
                x = std::abs(w - W) / 2;
            QImage current = S.copy(x, y, W, H);
            appendVariant(variants.images, picture.path, current);

            if (perTile >= 2) {
                current = current.mirrored(true, false);
                appendVariant(variants.images, picture.path, current);
            }
            if (perTile == 6) {
                current = current.mirrored(false, true);
                appendVariant(variants.images, picture.path, current);
                current = current.mirrored(true, false);
                appendVariant(variants.images, picture.path, current);

                const QImage turned = S.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
                const double iW = W / H;
                const double invA = a == 0 ? std::numeric_limits<double>::infinity() : 1.0 / a;
                x = 0;
                y = 0;
                if (iW > invA)
                    y = std::abs(w - H) / 2;
                else if (iW < invA)
                    x = std::abs(h - W) / 2;
                // Where the rectangle passes the turned picture's edge, copy() fills with black.
                current = turned.copy(x, y, W, H);
                appendVariant(variants.images, picture.path, current);
                current = current.mirrored(true, false);
                appendVariant(variants.images, picture.path, current);
            }
        }
    }
    const bool usable = !variants.images.isEmpty();
    state.listImgBase.append(variants);
    if (!usable && error)
        *error = QStringLiteral("the tile library holds no usable picture");
    return usable;
}
