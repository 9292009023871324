#include "variants.h"

#include "cancel.h"

#include "geometry.h"
#include "parallel.h"

#include <QTransform>

#include <cstdlib>
#include <limits>
#include <vector>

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
    // Cell sums row by row from the scan lines where a 32-bit word is what QImage::pixel reads
    // (only its colour bits are used); other formats through pixel().
    const QImage::Format f = img.img.format();
    const bool words = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
    long long sums[3][16] = {};
    std::vector<QRgb> row(4 * cw);
    for (int j = 0; j < 4; ++j) {
        for (int y = j * ch; y < j * ch + ch; ++y) {
            const QRgb *line;
            if (words) {
                line = reinterpret_cast<const QRgb *>(img.img.constScanLine(y));
            } else {
                for (int x = 0; x < 4 * cw; ++x)
                    row[x] = img.img.pixel(x, y);
                line = row.data();
            }
            for (int i = 0; i < 4; ++i) {
                unsigned red = 0, green = 0, blue = 0;
                for (int x = i * cw; x < i * cw + cw; ++x) {
                    red += qRed(line[x]);
                    green += qGreen(line[x]);
                    blue += qBlue(line[x]);
                }
                sums[0][4 * i + j] += red;
                sums[1][4 * i + j] += green;
                sums[2][4 * i + j] += blue;
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 16; ++n)
            img.mean[k][n] = static_cast<int>(sums[k][n] / area);
}

namespace {

void appendVariant(std::vector<ImgBase> &out, const QString &path, const QImage &picture)
{
    ImgBase variant;
    variant.path = path;
    variant.img = picture;
    calculMoy(variant);
    out.push_back(std::move(variant));
}

} // namespace

bool iniMoy(MosaicState &state, EngineError *error)
{
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    state.listImgBase.clear();
    if (W < 4 || H < 4) {
        if (error)
            *error = EngineError(EngineError::Kind::TilesTooSmall,
                                 {QString::number(W), QString::number(H), QString::number(state.numPasse + 1)});
        return false;
    }

    const double ratio = state.ratio;
    // Exactly as many variants per picture as matching counts, or picture numbers would drift.
    const int perTile = variantsPerTile(state.flip);
    // Pictures are independent: each one's variants are made in parallel into its own slot and
    // appended in library order afterwards.
    std::vector<const ImgBase *> pictures;
    for (const BaseDir &dir : std::as_const(state.baseDirs))
        for (const ImgBase &picture : dir.images)
            pictures.push_back(&picture);
    std::vector<std::vector<ImgBase>> made(pictures.size());
    parallelFor(state.threads, static_cast<int>(pictures.size()), [&](int p) {
        const ImgBase &picture = *pictures[p];
        std::vector<ImgBase> &out = made[p];
        if (picture.img.isNull() || CancelToken::cancelled(state.cancel))
            return;
        const QImage S = picture.img.scaled(W, H, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        if (S.isNull())
            return;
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
        appendVariant(out, picture.path, current);

        if (perTile >= 2) {
            current = current.mirrored(true, false);
            appendVariant(out, picture.path, current);
        }
        if (perTile == 6) {
            current = current.mirrored(false, true);
            appendVariant(out, picture.path, current);
            current = current.mirrored(true, false);
            appendVariant(out, picture.path, current);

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
            appendVariant(out, picture.path, current);
            current = current.mirrored(true, false);
            appendVariant(out, picture.path, current);
        }
    });
    if (CancelToken::cancelled(state.cancel)) {
        if (error)
            *error = EngineError(EngineError::Kind::Cancelled);
        return false;
    }
    BaseDir variants;
    size_t total = 0;
    for (const auto &out : made)
        total += out.size();
    variants.images.reserve(static_cast<qsizetype>(total));
    for (auto &out : made)
        for (ImgBase &variant : out)
            variants.images.append(std::move(variant));
    const bool usable = !variants.images.isEmpty();
    state.listImgBase.append(variants);
    if (!usable && error)
        *error = EngineError(EngineError::Kind::EmptyLibrary);
    return usable;
}
