#include "composition.h"

#include "cancel.h"
#include "decodebudget.h"
#include "libraryindex.h"
#include "tilelibrary.h"
#include "variants.h"

#include "exportweb.h"
#include "geometry.h"
#include "matching.h"
#include "parallel.h"
#include "pixelmath.h"

#include <QHash>
#include <QRect>

#include <algorithm>
#include <vector>

namespace {

// The amounts to remove, truncated toward zero.
struct Shift {
    int dH;
    int dS;
    int dV;

    Shift(const MosaicState &state, int hueDiff, int satDiff, int valDiff)
        : dH(static_cast<int>(hueDiff * static_cast<double>(state.hueFactor))),
          dS(static_cast<int>(satDiff * static_cast<double>(state.saturationFactor))),
          dV(static_cast<int>(valDiff * static_cast<double>(state.valueFactor)))
    {
    }

    // One opaque pixel, moved in HSV as QColor would move it.
    QRgb apply(QRgb p) const
    {
        int h, s, v;
        rgbToHsv(qRed(p), qGreen(p), qBlue(p), h, s, v);
        // A grey pixel enters with hue -1 and leaves with 359 (or whatever the shift makes).
        int h2 = h - dH;
        if (h2 > 360)
            h2 -= 360;
        else if (h2 < 0)
            h2 += 360;
        return hsvToRgb(h2, std::clamp(s - dS, 0, 255), std::clamp(v - dV, 0, 255));
    }
};

// A picture whose 32-bit pixels can be read straight from its scan lines with the value
// QImage::pixel would give (RGB32 with its alpha forced, ARGB32 and its premultiplied form as
// stored). Other formats go through pixel().
bool readsAsWords(const QImage &img)
{
    const QImage::Format f = img.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// Row y of the top-left width pixels of img as QImage::pixel values.
void readRow(const QImage &img, int y, int width, QRgb *out)
{
    if (readsAsWords(img)) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        if (img.format() == QImage::Format_RGB32) {
            for (int x = 0; x < width; ++x)
                out[x] = line[x] | 0xff000000;
        } else {
            std::copy(line, line + width, out);
        }
    } else {
        for (int x = 0; x < width; ++x)
            out[x] = img.pixel(x, y);
    }
}

// The picture the colour adjustment reads: a true-colour ARGB32 form of the tile (an indexed or
// grey variant needs one). RGB32 is read as it is: its colour bits are those of its ARGB32 form
// and alpha plays no part.
QImage adjustmentSource(const QImage &tile)
{
    if (tile.format() == QImage::Format_ARGB32 || tile.format() == QImage::Format_RGB32)
        return tile;
    return tile.convertToFormat(QImage::Format_ARGB32);
}

// The pixels of the variants this pass draws that keep none (pictures analysed with the index):
// each picture's S comes from the index, or from its file when the index lacks it, and gives the
// variants drawn. Held for the pass only.
template <typename DrawnFn>
QHash<const ImgBase *, QImage> fetchDrawnVariants(const MosaicState &state, int rows, int columns, DrawnFn drawn)
{
    QHash<const ImgBase *, QImage> fetched;
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    const int perTile = variantsPerTile(state.flip);
    if (state.listImgBase.isEmpty())
        return fetched;
    const BlockGrid &grid = state.blocks.at(state.numPasse);
    const QList<ImgBase> &variants = state.listImgBase.at(0).images;
    // First variant of each picture drawn, in order of first use, with the variants it draws.
    std::vector<int> firsts;
    QHash<int, QList<int>> wanted;
    for (int row = 0; row < rows; ++row) {
        const int width = std::min<int>(columns, grid[row].size());
        for (int column = 0; column < width; ++column) {
            const Block &block = grid[row][column];
            const ImgBase *variant = drawn(block, row, column);
            if (!variant || !variant->img.isNull() || block.tileIndex != 0)
                continue;
            const int first = block.variantIndex - block.variantIndex % perTile;
            auto it = wanted.find(first);
            if (it == wanted.end()) {
                firsts.push_back(first);
                it = wanted.insert(first, {});
            }
            if (!it->contains(block.variantIndex))
                it->append(block.variantIndex);
        }
    }
    if (firsts.empty())
        return fetched;
    std::vector<QByteArray> stored(firsts.size());
    {
        IndexSession session(state.index);
        for (size_t i = 0; i < firsts.size(); ++i) {
            const ImgBase &variant = variants.at(firsts[i]);
            stored[i] = session.scaledData(variant.path, variant.identity, QSize(W, H));
        }
    }
    std::vector<QList<QImage>> images(firsts.size());
    DecodeBudget budget;
    parallelFor(state.threads, static_cast<int>(firsts.size()), [&](int i) {
        QImage S = decodeScaledPicture(stored[i]);
        stored[i] = QByteArray();
        if (S.isNull() || S.width() < W || S.height() < H)
            S = scaledForTile(decodeLibraryPicture(variants.at(firsts[i]).path, &budget), W, H);
        images[i] = variantImages(S, W, H, state.ratio, perTile);
    });
    for (size_t i = 0; i < firsts.size(); ++i) {
        for (int index : wanted.value(firsts[i])) {
            const int k = index - firsts[i];
            if (k < images[i].size())
                fetched.insert(&variants.at(index), images[i].at(k));
        }
    }
    return fetched;
}

} // namespace

QImage ajustementCouleur(const MosaicState &state, QImage tile, int hueDiff, int satDiff, int valDiff)
{
    const Shift shift(state, hueDiff, satDiff, valDiff);
    const QImage source = adjustmentSource(tile);
    QImage out(source.size(), QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < out.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = shift.apply(in[x]);
    }
    return out;
}

// The drawing order and its side effects (avancement, tilesWritten, placed, the web areas, the
// progress values) are settled first, block by block on this thread; the pixels of the tiles,
// which no tile shares with another, are then written in parallel, and every progress value is
// given to the caller, in order, at the moment the tiles drawn before it are all in the image.
void ecritureImgFinal(MosaicState &state, QImage *imgFinal, int numberOfBlockInALine,
                      int numberOfBlockInAColumn, ExportWeb *exportWeb, const ProgressFn &progress)
{
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size())
        return;
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    const int perPass = state.tileVariable ? 100 / std::max(state.nbPasse, 1) : 100;
    const long long blockCount = static_cast<long long>(numberOfBlockInALine) * numberOfBlockInAColumn;
    const QRect canvas = imgFinal ? imgFinal->rect() : QRect();

    struct Job {
        QImage image;
        int left;
        int top;
        int hueDiff;
        int satDiff;
        int valDiff;
        int progress; // the value to report before this tile is drawn, or -1
    };
    std::vector<Job> jobs;

    BlockGrid &grid = state.blocks[state.numPasse];
    const int rows = std::min<int>(numberOfBlockInAColumn, grid.size());
    // The variant a block of this pass draws, or null.
    auto drawnVariant = [&](const Block &block, int row, int column) -> const ImgBase * {
        if (!isFilledThisPass(state, block))
            return nullptr;
        // Matching leaves a block without a tile only when there is no variant at all.
        if (!block.hasTile() || block.tileIndex >= state.listImgBase.size()
            || block.variantIndex >= state.listImgBase.at(block.tileIndex).images.size())
            return nullptr;
        if (!canvas.contains(QRect(column * (W + state.borderSize), row * (H + state.borderSize), W, H)))
            return nullptr;
        return &state.listImgBase.at(block.tileIndex).images.at(block.variantIndex);
    };
    const QHash<const ImgBase *, QImage> fetched = fetchDrawnVariants(state, rows, numberOfBlockInALine, drawnVariant);

    for (int row = 0; row < rows; ++row) {
        if (CancelToken::cancelled(state.cancel))
            return;
        const int columns = std::min<int>(numberOfBlockInALine, grid[row].size());
        for (int column = 0; column < columns; ++column) {
            Block &block = grid[row][column];
            ++state.avancement;
            const ImgBase *variant = drawnVariant(block, row, column);
            if (!variant)
                continue;
            const QImage image = variant->img.isNull() ? fetched.value(variant) : variant->img;
            if (image.width() < W || image.height() < H)
                continue;
            const int left = column * (W + state.borderSize);
            const int top = row * (H + state.borderSize);

            ++state.tilesWritten;
            int value = -1;
            if (state.tilesWritten % 10 == 0 && progress)
                value = static_cast<int>(static_cast<long long>(state.avancement) * perPass / blockCount) + perPass * state.numPasse;
            block.placed = true;
            jobs.push_back({image, left, top, block.hueDiff, block.satDiff, block.valDiff, value});

            if (state.exportWeb && exportWeb)
                exportWeb->addArea(variant->path, left, top, W, H);
        }
    }
    if (jobs.empty())
        return;

    uchar *const bits = imgFinal->bits(); // detached here, once, before any worker writes
    const qsizetype stride = imgFinal->bytesPerLine();
    const QImage::Format format = imgFinal->format();
    const auto tables = rgb666Tables();
    const bool colour = state.color;

    const CancelToken *cancel = state.cancel;
    auto draw = [&](int i) {
        if (CancelToken::cancelled(cancel))
            return;
        const Job &job = jobs[i];
        thread_local std::vector<QRgb> row;
        row.resize(W);
        QImage source = job.image;
        const Shift shift(state, job.hueDiff, job.satDiff, job.valDiff);
        if (colour)
            source = adjustmentSource(source);
        for (int y = 0; y < H; ++y) {
            if (colour) {
                const QRgb *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
                for (int x = 0; x < W; ++x)
                    row[x] = shift.apply(in[x]);
            } else {
                readRow(source, y, W, row.data());
            }
            uchar *out = bits + (job.top + y) * stride;
            if (format == QImage::Format_RGB666) {
                out += static_cast<qsizetype>(job.left) * 3;
                for (int x = 0; x < W; ++x, out += 3)
                    storeRgb666(out, row[x], tables);
            } else if (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied) {
                std::copy(row.begin(), row.begin() + W, reinterpret_cast<QRgb *>(out) + job.left);
            } else if (format == QImage::Format_RGB32) {
                QRgb *dst = reinterpret_cast<QRgb *>(out) + job.left;
                for (int x = 0; x < W; ++x)
                    dst[x] = row[x] | 0xff000000;
            } else {
                // Not a format the driver makes; setPixel only writes bytes of its own pixel,
                // so tiles can still be drawn side by side.
                for (int x = 0; x < W; ++x)
                    imgFinal->setPixel(job.left + x, job.top + y, row[x]);
            }
        }
    };

    if (jobs.front().progress >= 0)
        progress(jobs.front().progress);
    parallelForOrdered(state.threads, static_cast<int>(jobs.size()), draw, [&](int i) {
        if (CancelToken::cancelled(cancel))
            return; // nothing more is drawn, so nothing more is reported
        if (i + 1 < static_cast<int>(jobs.size()) && jobs[i + 1].progress >= 0)
            progress(jobs[i + 1].progress);
    });
}
