#include "variants.h"

#include "cancel.h"
#include "decodebudget.h"
#include "geometry.h"
#include "parallel.h"
#include "picturescale.h"
#include "tilelibrary.h"

#include <QTransform>

#include <algorithm>
#include <array>
#include <atomic>

#include <cstdlib>
#include <cstring>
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

// Per pixel of a line of `length` pixels, how much of it (in eighths) falls in each of the eight
// cells that divide the line evenly; a cell is length / 8 pixels wide, not rounded.
std::vector<std::array<int, 2>> cellShares(int length, std::vector<int> &cellOf)
{
    // In eighths of a pixel, cell c spans [c * length, (c + 1) * length) and pixel x [8x, 8x + 8).
    std::vector<std::array<int, 2>> shares(static_cast<size_t>(length));
    cellOf.assign(static_cast<size_t>(length), 0);
    for (int x = 0; x < length; ++x) {
        const int c = std::min(7, 8 * x / length);
        const int cut = (c + 1) * length; // where cell c ends
        const int inFirst = std::min(8, cut - 8 * x);
        cellOf[static_cast<size_t>(x)] = c;
        shares[static_cast<size_t>(x)] = {inFirst, 8 - inFirst};
    }
    return shares;
}

} // namespace

void fineCells(const QImage &img, const QRect &rect, quint8 *fine)
{
    std::memset(fine, 0, 192);
    const QRect area = rect.intersected(img.rect());
    const int W = area.width(), H = area.height();
    if (W < 8 || H < 8)
        return;
    std::vector<int> cellX, cellY;
    const std::vector<std::array<int, 2>> shareX = cellShares(W, cellX), shareY = cellShares(H, cellY);
    const QImage::Format f = img.format();
    const bool words = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
    // Sums in 64ths of a pixel: a pixel shared by two cells (on either axis) gives each its share.
    long long sums[3][8][8] = {};
    std::vector<QRgb> row(static_cast<size_t>(W));
    long long line[3][9];
    for (int y = 0; y < H; ++y) {
        const QRgb *pixels;
        if (words) {
            pixels = reinterpret_cast<const QRgb *>(img.constScanLine(area.y() + y)) + area.x();
        } else {
            for (int x = 0; x < W; ++x)
                row[static_cast<size_t>(x)] = img.pixel(area.x() + x, area.y() + y);
            pixels = row.data();
        }
        std::memset(line, 0, sizeof line);
        for (int x = 0; x < W; ++x) {
            const int c = cellX[static_cast<size_t>(x)];
            const auto &s = shareX[static_cast<size_t>(x)];
            const int channel[3] = {qRed(pixels[x]), qGreen(pixels[x]), qBlue(pixels[x])};
            for (int k = 0; k < 3; ++k) {
                line[k][c] += s[0] * channel[k];
                line[k][c + 1] += s[1] * channel[k];
            }
        }
        const int r = cellY[static_cast<size_t>(y)];
        const auto &s = shareY[static_cast<size_t>(y)];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 8; ++c) {
                sums[k][c][r] += s[0] * line[k][c];
                if (r < 7)
                    sums[k][c][r + 1] += s[1] * line[k][c];
            }
    }
    // A cell holds W x H / 64 pixels, W x H in 64ths; the mean is rounded.
    const long long area64 = static_cast<long long>(W) * H;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 8; ++c)
            for (int r = 0; r < 8; ++r)
                fine[64 * k + 8 * c + r] = static_cast<quint8>((sums[k][c][r] + area64 / 2) / area64);
}

void fineSignature(const QImage &img, quint8 (&fine)[3][64])
{
    fineCells(img, img.rect(), &fine[0][0]);
}

QImage scaledForTile(const QImage &picture, int W, int H)
{
    if (picture.isNull() || W < 1 || H < 1)
        return QImage();
    return smoothScaled(picture, W, H, Qt::KeepAspectRatioByExpanding);
}

QList<QImage> variantImages(const QImage &S, int W, int H, double ratio, int count)
{
    QList<QImage> out;
    if (S.isNull())
        return out;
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
    out.append(current);

    if (count >= 2) {
        current = current.mirrored(true, false);
        out.append(current);
    }
    if (count == 6) {
        current = current.mirrored(false, true);
        out.append(current);
        current = current.mirrored(true, false);
        out.append(current);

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
        out.append(current);
        current = current.mirrored(true, false);
        out.append(current);
    }
    return out;
}

TileSignatures variantSignatures(const QImage &S, int W, int H, double ratio, bool fine)
{
    TileSignatures signatures;
    signatures.hasFine = fine;
    const QList<QImage> images = variantImages(S, W, H, ratio, 6);
    for (int v = 0; v < images.size(); ++v) {
        ImgBase variant;
        variant.img = images.at(v);
        calculMoy(variant);
        for (int k = 0; k < 3; ++k)
            for (int n = 0; n < 16; ++n)
                signatures.mean[v][k][n] = static_cast<quint8>(variant.mean[k][n]);
        if (fine)
            fineSignature(variant.img, signatures.fine[v]);
    }
    return signatures;
}

QList<QSize> renderTileSizes(const MosaicState &state)
{
    QList<QSize> sizes;
    const int passes = state.tileVariable ? state.nbPasse : 1;
    int t = state.imgBaseSize;
    for (int i = 0; i < passes && t >= 1; ++i, t /= 2) {
        const QSize size(tileWidth(t, state.ratio), t);
        if (size.width() >= 4 && size.height() >= 4 && storesScaled(size) && !sizes.contains(size))
            sizes.append(size);
    }
    return sizes;
}

bool iniMoy(MosaicState &state, EngineError *error)
{
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    state.listImgBase.clear();
    state.fineSignatures.clear();
    if (W < 4 || H < 4) {
        if (error)
            *error = EngineError(EngineError::Kind::TilesTooSmall,
                                 {QString::number(W), QString::number(H), QString::number(state.numPasse + 1)});
        return false;
    }

    const double ratio = state.ratio;
    // The likeness method also wants each variant's 8 x 8-cell signature.
    const bool fine = state.method == MatchMethod::Likeness;
    // Exactly as many variants per picture as matching counts, or picture numbers would drift.
    const int perTile = variantsPerTile(state.flip);
    // Pictures are independent: each one's variants are made in parallel into its own slot and
    // appended in library order afterwards.
    std::vector<const ImgBase *> pictures;
    bool anyLean = false;
    for (const BaseDir &dir : std::as_const(state.baseDirs)) {
        for (const ImgBase &picture : dir.images) {
            // A picture this render found it cannot draw is left out from the first pass on.
            if (!state.leftOut.isEmpty() && keepsNoPixels(picture) && state.leftOut.contains(picture.path))
                continue;
            pictures.push_back(&picture);
            anyLean = anyLean || keepsNoPixels(picture);
        }
    }
    // Pictures analysed with the index: their signatures at this tile size come from it when it
    // has them; the others are decoded now (and their S and signatures kept there for next time).
    // The variants of these pictures keep no pixels either; the composition fetches those it draws.
    IndexSession session(anyLean ? state.index : nullptr);
    // What a lean picture's variants get, when there is one: signatures kept in the folders'
    // tables read from the index, or those of a picture decoded now.
    std::vector<const TileSignatures *> signatures(pictures.size(), nullptr);
    std::vector<QHash<QString, IndexSession::Signatures>> stored;
    if (anyLean && session.active()) {
        session.noteUse(QSize(W, H));
        // The index is read folder by folder, each reader thread with its own session.
        QHash<QString, std::vector<int>> byFolder;
        QStringList folders;
        std::vector<int> *group = nullptr;
        QStringView groupFolder;
        for (size_t p = 0; p < pictures.size(); ++p) {
            if (!keepsNoPixels(*pictures[p]))
                continue;
            const QString &path = pictures[p]->path;
            // A folder's pictures mostly come one after another: a new folder string is made
            // only where the folder changes.
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            if (!group || slash <= 0 || QStringView(path).left(slash) != groupFolder) {
                const QString folder = indexedFolder(path);
                auto it = byFolder.find(folder);
                if (it == byFolder.end()) {
                    folders.append(folder);
                    it = byFolder.insert(folder, {});
                }
                group = &it.value();
                groupFolder = QStringView(it.key());
            }
            group->push_back(static_cast<int>(p));
        }
        const int readers = std::min(workerCount(state.threads), static_cast<int>(folders.size()));
        std::atomic<int> next{0};
        stored.resize(folders.size());
        parallelFor(readers, readers, [&](int) {
            IndexSession reader(state.index);
            for (int f = next++; f < folders.size(); f = next++) {
                if (CancelToken::cancelled(state.cancel))
                    return;
                const QHash<QString, IndexSession::Signatures> &found = stored[f] = reader.signaturesIn(folders.at(f), QSize(W, H));
                for (const int p : byFolder.value(folders.at(f))) {
                    const auto it = found.constFind(pictures[p]->path);
                    // A set stored without the fine cells the method needs is made again.
                    if (it != found.cend() && it->identity == pictures[p]->identity && (!fine || it->signatures.hasFine))
                        signatures[p] = &it->signatures;
                }
            }
        });
    }
    DecodeBudget budget;
    // Variants of the pictures whose pixels are in memory; those of lean pictures are written
    // straight into the one list at the end.
    std::vector<std::vector<ImgBase>> made(pictures.size());
    // The likeness method's signatures of the variants made here, beside them.
    std::vector<std::vector<std::array<quint8, 192>>> madeFine(fine ? pictures.size() : 0);
    std::vector<int> missing;
    std::vector<int> inMemory;
    for (size_t p = 0; p < pictures.size(); ++p) {
        if (!keepsNoPixels(*pictures[p]))
            inMemory.push_back(static_cast<int>(p));
        else if (!signatures[p])
            missing.push_back(static_cast<int>(p));
    }
    std::vector<TileRecord> fresh(missing.size());
    std::vector<char> lost(missing.size(), 0);
    parallelFor(state.threads, static_cast<int>(inMemory.size()), [&](int m) {
        const int p = inMemory[m];
        const ImgBase &picture = *pictures[p];
        if (CancelToken::cancelled(state.cancel) || picture.img.isNull())
            return;
        const QList<QImage> images = variantImages(scaledForTile(picture.img, W, H), W, H, ratio, perTile);
        std::vector<ImgBase> &out = made[p];
        out.reserve(images.size());
        for (const QImage &image : images) {
            ImgBase variant;
            variant.path = picture.path;
            variant.img = image;
            calculMoy(variant);
            if (fine) {
                quint8 cells[3][64];
                fineSignature(image, cells);
                std::array<quint8, 192> flat;
                std::memcpy(flat.data(), cells, sizeof cells);
                madeFine[p].push_back(flat);
            }
            out.push_back(std::move(variant));
        }
    });
    // Then, in order so that the index is written on this thread, the pictures the index lacks.
    parallelForOrdered(
        state.threads, static_cast<int>(missing.size()),
        [&](int m) {
            const int p = missing[m];
            const ImgBase &picture = *pictures[p];
            if (CancelToken::cancelled(state.cancel))
                return;
            // A file that no longer decodes, or is no longer the file analysed, is left out; the
            // render goes on without it.
            QImage S;
            if (fileIdentity(picture.path) == picture.identity)
                S = scaledForTile(decodeLibraryPicture(picture.path, &budget), W, H);
            if (S.isNull()) {
                lost[m] = 1;
                return;
            }
            TileRecord &record = fresh[m];
            record.tile = QSize(W, H);
            record.signatures = variantSignatures(S, W, H, ratio, fine);
            record.scaled = encodeScaledPicture(S, {picture.path, picture.identity, record.tile});
            signatures[p] = &record.signatures;
        },
        [&](int m) {
            const int p = missing[m];
            if (fresh[m].tile.isValid()) {
                session.storePicture(pictures[p]->path, pictures[p]->identity, pictures[p]->status, {fresh[m]});
                fresh[m].scaled = QByteArray();
            }
        });
    session.commit();
    for (size_t m = 0; m < missing.size(); ++m)
        if (lost[m])
            state.leftOut.insert(pictures[missing[m]]->path);
    if (CancelToken::cancelled(state.cancel)) {
        if (error)
            *error = EngineError(EngineError::Kind::Cancelled);
        return false;
    }
    // Every picture's variants made or moved into their place in the one list, in parallel.
    BaseDir variants;
    std::vector<qsizetype> offsets(pictures.size() + 1, 0);
    for (size_t p = 0; p < pictures.size(); ++p)
        offsets[p + 1] = offsets[p] + (signatures[p] ? perTile : static_cast<qsizetype>(made[p].size()));
    // A large list's memory is fresh from the system and mapped page by page on first touch;
    // touching it on every thread first keeps the construction below from paying that alone.
    variants.images.reserve(offsets.back());
    {
        char *raw = reinterpret_cast<char *>(variants.images.data());
        const qsizetype bytes = offsets.back() * static_cast<qsizetype>(sizeof(ImgBase));
        constexpr qsizetype kChunk = 1 << 20;
        parallelFor(state.threads, static_cast<int>((bytes + kChunk - 1) / kChunk), [&](int c) {
            const qsizetype from = c * kChunk;
            std::memset(raw + from, 0, static_cast<size_t>(std::min(kChunk, bytes - from)));
        });
    }
    variants.images.resize(offsets.back());
    ImgBase *firstSlot = variants.images.data();
    state.fineSignatures.clear();
    if (fine)
        state.fineSignatures.resize(static_cast<size_t>(offsets.back()) * 192);
    // In runs of pictures: one item per picture costs more in handing out than in the work.
    constexpr int kRun = 64;
    const int count = static_cast<int>(pictures.size());
    parallelFor(state.threads, (count + kRun - 1) / kRun, [&](int r) {
        for (int p = r * kRun; p < std::min(count, r * kRun + kRun); ++p) {
            ImgBase *slot = firstSlot + offsets[p];
            if (fine) {
                quint8 *out = state.fineSignatures.data() + static_cast<size_t>(offsets[p]) * 192;
                if (signatures[p]) {
                    for (int v = 0; v < perTile; ++v)
                        std::memcpy(out + static_cast<size_t>(v) * 192, signatures[p]->fine[v], 192);
                } else {
                    for (size_t v = 0; v < madeFine[p].size(); ++v)
                        std::memcpy(out + v * 192, madeFine[p][v].data(), 192);
                }
            }
            if (!signatures[p]) {
                std::move(made[p].begin(), made[p].end(), slot);
                std::vector<ImgBase>().swap(made[p]);
                continue;
            }
            const ImgBase &picture = *pictures[p];
            for (int v = 0; v < perTile; ++v, ++slot) {
                slot->path = picture.path;
                slot->identity = picture.identity;
                slot->status = picture.status;
                for (int k = 0; k < 3; ++k)
                    for (int n = 0; n < 16; ++n)
                        slot->mean[k][n] = signatures[p]->mean[v][k][n];
            }
        }
    });
    const bool usable = !variants.images.isEmpty();
    state.listImgBase.append(variants);
    if (!usable && error)
        *error = EngineError(EngineError::Kind::EmptyLibrary);
    return usable;
}
