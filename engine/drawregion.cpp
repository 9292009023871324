/*
 * Turns a placement list into pixels, for the whole mosaic or for a rectangle of it. The region
 * path fills the background, asks the list which placements cross the rectangle, fetches the
 * pictures of variants that hold no pixels, then draws. Fetched pictures travel in a TilePixels
 * keyed by pass, directory and variant, which the drawing step only reads, so fetching has to be
 * finished before drawing starts. Drawing runs tiles of one pass in parallel and finishes a pass
 * before the next. The HSV arithmetic sits in one helper shared by tile drawing and the
 * stand-alone adjustment, which keeps their colours equal.
 */
#include "drawregion.h"

#include "cancel.h"
#include "composition.h"
#include "decodebudget.h"
#include "libraryindex.h"
#include "parallel.h"
#include "picturescale.h"
#include "pixelmath.h"
#include "tilelibrary.h"
#include "tilepictures.h"
#include "variants.h"

#include <algorithm>
#include <cstring>

namespace {

// The amounts to remove, truncated toward zero.
struct Shift {
    int dH;
    int dS;
    int dV;

    // The product is taken in double and the cast drops the fraction: a difference of -7 with
    // factor 0.5 gives -3.5, stored as -3.
    Shift(float hueFactor, float saturationFactor, float valueFactor, int hueDiff, int satDiff, int valDiff)
        : dH(static_cast<int>(hueDiff * static_cast<double>(hueFactor))),
          dS(static_cast<int>(satDiff * static_cast<double>(saturationFactor))),
          dV(static_cast<int>(valDiff * static_cast<double>(valueFactor)))
    {
    }

    // One opaque pixel, moved in HSV as QColor would move it.
    QRgb apply(QRgb p) const
    {
        int h, s, v;
        rgbToHsv(qRed(p), qGreen(p), qBlue(p), h, s, v);
        // A grey pixel enters with hue -1 and leaves with 359 (or whatever the shift makes).
        int h2 = h - dH;
        // Hue is an angle, so it wraps: hue 10 less 30 is -20 and becomes 340, hue 350 less -30 is
        // 380 and becomes 20. Exactly 360 is passed on as it is.
        if (h2 > 360)
            h2 -= 360;
        else if (h2 < 0)
            h2 += 360;
        // Saturation and value have ends, so they are clamped instead of wrapped: 240 less -40 is
        // 280 and is held at 255.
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

// Pixels x0 .. x0 + width - 1 of row y of img as QImage::pixel values.
void readRow(const QImage &img, int y, int x0, int width, QRgb *out)
{
    if (readsAsWords(img)) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y)) + x0;
        if (img.format() == QImage::Format_RGB32) {
            for (int x = 0; x < width; ++x)
                out[x] = line[x] | 0xff000000;
        } else {
            std::copy(line, line + width, out);
        }
    } else {
        // Slower path for indexed, grey and other layouts, where a pixel is not a ready 32-bit
        // word; pixel() does the lookup or conversion.
        for (int x = 0; x < width; ++x)
            out[x] = img.pixel(x0 + x, y);
    }
}

// The picture the colour adjustment reads: a true-colour ARGB32 form of the tile (an indexed or
// grey variant needs one). RGB32 is read as it is: its colour bits are those of its ARGB32 form
// and alpha plays no part.
QImage adjustmentSource(const QImage &tile)
{
    if (tile.format() == QImage::Format_ARGB32 || tile.format() == QImage::Format_RGB32)
        return tile;
    return convertedTo(tile, QImage::Format_ARGB32);
}

// Adds the shift to each channel, whereas Shift::apply subtracts its amounts. Results are clamped,
// so 250 with a shift of 12 ends at 255 and not at 6, and qRgb makes the pixel opaque.
QRgb shifted(QRgb p, const int shift[3])
{
    return qRgb(std::clamp(qRed(p) + shift[0], 0, 255), std::clamp(qGreen(p) + shift[1], 0, 255),
                std::clamp(qBlue(p) + shift[2], 0, 255));
}

} // namespace

QImage ajustementCouleur(const MosaicState &state, QImage tile, int hueDiff, int satDiff, int valDiff)
{
    const Shift shift(state.hueFactor, state.saturationFactor, state.valueFactor, hueDiff, satDiff, valDiff);
    const QImage source = adjustmentSource(tile);
    QImage out(source.size(), QImage::Format_ARGB32);
    // A null source has size 0 x 0 and so leads here too, as does a failed allocation; the caller
    // gets a null image.
    if (out.isNull())
        return out;
    for (int y = 0; y < out.height(); ++y) {
        // Reading the row as QRgb words is valid only because adjustmentSource hands back a 32-bit
        // format.
        const QRgb *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = shift.apply(in[x]);
    }
    return out;
}

QImage TilePixels::image(const PlacementList &list, const Placement &placement) const
{
    const ImgBase &variant = list.variantOf(placement);
    if (!variant.img.isNull())
        return variant.img;
    // A key that was not fetched yields a default QImage of width 0, which drawTiles then skips as
    // smaller than its tile.
    return fetched.value(key(placement.pass, placement.dir, placement.variant));
}

// Works per picture, not per variant: the wanted variants are grouped by the picture they are cut
// from, each picture is scaled once, and only the variants asked for are kept. Only directory 0 is
// looked at, so callers must pass variant indices of that directory.
TilePixels fetchPassPixels(const PlacementList &list, int pass, const std::vector<int> &wantedVariants, int threads,
                           QStringList *lost, const TilePixels *have)
{
    TilePixels out;
    if (pass < 0 || pass >= list.passes.size() || list.passes.at(pass).variants.isEmpty())
        return out;
    const PlacementPass &p = list.passes.at(pass);
    const int W = p.tileWidth;
    const int H = p.tileHeight;
    const int perTile = list.perTile;
    const QList<ImgBase> &variants = p.variants.at(0).images;
    // First variant of each picture, in order of first use, with the variants wanted of it.
    std::vector<int> firsts;
    QHash<int, QList<int>> wanted;
    for (const int index : wantedVariants) {
        // Variants with pixels of their own need no entry, since TilePixels::image prefers those
        // pixels.
        if (index < 0 || index >= variants.size() || !variants.at(index).img.isNull())
            continue;
        const quint64 key = TilePixels::key(pass, 0, index);
        if (have) {
            const auto known = have->fetched.constFind(key);
            if (known != have->fetched.cend()) {
                // QImage shares its data implicitly, so taking over a known picture copies no
                // pixels.
                out.fetched.insert(key, known.value());
                continue;
            }
        }
        // Variants of one picture stand side by side, perTile of them. With perTile 4, index 10
        // gives 10 - 2 = 8, the first of the group 8 to 11. perTile must not be 0.
        const int first = index - index % perTile;
        auto it = wanted.find(first);
        if (it == wanted.end()) {
            // QHash keeps no order, so the order of first use is recorded here; position i in
            // firsts also ties together pictures, scaled and images below.
            firsts.push_back(first);
            it = wanted.insert(first, {});
        }
        // Many placements can use the same variant; it is listed once.
        if (!it->contains(index))
            it->append(index);
    }
    if (firsts.empty())
        return out;
    std::vector<const ImgBase *> pictures;
    pictures.reserve(firsts.size());
    for (const int first : firsts)
        pictures.push_back(&variants.at(first));
    const std::vector<QImage> scaled = fetchScaledPictures(list.index, list.ratio, threads, pictures, QSize(W, H), lost);
    std::vector<QList<QImage>> images(firsts.size());
    // Each worker writes only its own slot of images, so no lock is needed. The hash is filled
    // afterwards on this thread, because concurrent inserts into a QHash would corrupt it.
    parallelFor(threads, static_cast<int>(firsts.size()),
                [&](int i) { images[i] = variantImages(scaled[i], W, H, list.ratio, perTile); });
    for (size_t i = 0; i < firsts.size(); ++i) {
        for (int index : wanted.value(firsts[i])) {
            const int k = index - firsts[i];
            // A picture that gave fewer variants than expected, or none, leaves the key absent,
            // and the placement is then not drawn.
            if (k < images[i].size())
                out.fetched.insert(TilePixels::key(pass, 0, index), images[i].at(k));
        }
    }
    return out;
}

// Sorts the placements by pass before fetching, because tile size and variant list belong to the
// pass: the same variant index in two passes stands for different pixels.
TilePixels fetchTilePixels(const PlacementList &list, const std::vector<size_t> &which, int threads,
                           const TilePixels *have)
{
    TilePixels out;
    std::vector<std::vector<int>> byPass(list.passes.size());
    bool any = false;
    for (const size_t i : which) {
        const Placement &p = list.tiles[i];
        if (p.dir == 0 && list.variantOf(p).img.isNull()) {
            byPass[p.pass].push_back(p.variant);
            any = true;
        }
    }
    if (!any)
        return out;
    for (int pass = 0; pass < static_cast<int>(byPass.size()); ++pass) {
        if (byPass[pass].empty())
            continue;
        // No list of lost pictures is requested here, so a picture that cannot be had shows only
        // as a missing entry.
        TilePixels some = fetchPassPixels(list, pass, byPass[pass], threads, nullptr, have);
        // Keys contain the pass, so merging the results of different passes overwrites nothing.
        out.fetched.insert(some.fetched);
    }
    return out;
}

void drawTiles(const PlacementList &list, const TilePixels &pixels, const std::vector<size_t> &which,
               QImage &target, QPoint origin, int threads, const CancelToken *cancel,
               const std::function<void(size_t)> &afterTile)
{
    if (which.empty() || target.isNull())
        return;
    uchar *const bits = target.bits(); // detached here, once, before any worker writes
    const qsizetype stride = target.bytesPerLine();
    const QImage::Format format = target.format();
    const auto tables = rgb666Tables();
    const bool colour = list.color;
    const QRect clip = target.rect();

    auto draw = [&](size_t k) {
        // Checked once per tile: a tile already begun is completed, the ones not yet begun are
        // skipped.
        if (CancelToken::cancelled(cancel))
            return;
        const Placement &p = list.tiles[which[k]];
        const QImage picture = pixels.image(list, p);
        const QRect tile = p.rect.translated(-origin);
        if (picture.width() < tile.width() || picture.height() < tile.height())
            return;
        const QRect part = tile & clip;
        if (part.isEmpty())
            return;
        // Offset of the visible part inside the tile. A tile 100 wide starting at x = -30 in the
        // target has part.left() 0, so x0 is 30 and 70 pixels are copied.
        const int x0 = part.left() - tile.left();
        const int y0 = part.top() - tile.top();
        const int width = part.width();
        // One buffer per thread, reused from tile to tile to spare an allocation; its first width
        // entries are rewritten for every row before they are read.
        thread_local std::vector<QRgb> row;
        row.resize(width);
        const QImage source = colour ? adjustmentSource(picture) : picture;
        const Shift shift(list.hueFactor, list.saturationFactor, list.valueFactor, p.hueDiff, p.satDiff, p.valDiff);
        const bool rgbShift = p.hasShift();
        for (int y = y0; y < y0 + part.height(); ++y) {
            if (colour) {
                const QRgb *in = reinterpret_cast<const QRgb *>(source.constScanLine(y)) + x0;
                for (int x = 0; x < width; ++x)
                    row[x] = shift.apply(in[x]);
            } else {
                readRow(source, y, x0, width, row.data());
            }
            // Applied after the HSV adjustment, on its result; clamping makes the order of the two
            // matter.
            if (rgbShift) {
                for (int x = 0; x < width; ++x)
                    row[x] = shifted(row[x], p.shift);
            }
            // y counts rows inside the tile, ty the matching row of the target.
            const int ty = part.top() + (y - y0);
            uchar *out = bits + ty * stride;
            if (format == QImage::Format_RGB666) {
                // RGB666 takes three bytes per pixel, hence the byte offset instead of a QRgb
                // pointer.
                out += static_cast<qsizetype>(part.left()) * 3;
                for (int x = 0; x < width; ++x, out += 3)
                    storeRgb666(out, row[x], tables);
            } else if (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied) {
                std::copy(row.begin(), row.begin() + width, reinterpret_cast<QRgb *>(out) + part.left());
            } else if (format == QImage::Format_RGB32) {
                QRgb *dst = reinterpret_cast<QRgb *>(out) + part.left();
                for (int x = 0; x < width; ++x)
                    dst[x] = row[x] | 0xff000000;
            } else {
                // Not a format the driver makes; setPixel only writes bytes of its own pixel,
                // so tiles can still be drawn side by side.
                for (int x = 0; x < width; ++x)
                    target.setPixel(part.left() + x, ty, row[x]);
            }
        }
    };

    // Runs of one pass at a time: tiles of different passes may overlap, and the later one wins.
    for (size_t from = 0; from < which.size();) {
        const int pass = list.tiles[which[from]].pass;
        size_t to = from + 1;
        // Passes 0, 0, 1, 1, 1 give the runs [0, 2) and [2, 5). Only neighbours are joined, so the
        // order of which is kept.
        while (to < which.size() && list.tiles[which[to]].pass == pass)
            ++to;
        const int count = static_cast<int>(to - from);
        if (afterTile) {
            // Workers count from 0 within the run; adding from turns that into a position in
            // which, and afterTile receives that position, not an index into list.tiles.
            parallelForOrdered(threads, count, [&](int k) { draw(from + k); }, [&](int k) { afterTile(from + k); });
        } else {
            parallelFor(threads, count, [&](int k) { draw(from + k); });
        }
        if (CancelToken::cancelled(cancel))
            return;
        from = to;
    }
}

void fillBackground(QImage &target, QRgb colour)
{
    if (target.isNull())
        return;
    QImage row(target.width(), 1, target.format());
    row.fill(colour);
    const uchar *pattern = row.constBits();
    // The smaller of the two strides keeps the copy inside both rows should they be padded
    // differently.
    const size_t bytes = static_cast<size_t>(std::min(row.bytesPerLine(), target.bytesPerLine()));
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(target.scanLine(y), pattern, bytes);
}

// The background has to come first: joints between tiles, and tiles whose picture is missing, keep
// it. The fetched pictures are local and are let go on return, except where the caller's have
// shares them.
void drawRegion(const PlacementList &list, QImage &target, QPoint origin, int threads, const TilePixels *have)
{
    if (target.isNull())
        return;
    fillBackground(target, list.background);
    const std::vector<size_t> which = list.crossing(QRect(origin, target.size()));
    const TilePixels pixels = fetchTilePixels(list, which, threads, have);
    drawTiles(list, pixels, which, target, origin, threads);
}

QImage drawRegion(const PlacementList &list, const QRect &region, int threads, const TilePixels *have)
{
    // QImage leaves new pixels uninitialised; the background fill in the call below sets them. If
    // the picture is null, that call returns at once and the null picture is handed back.
    QImage target(region.size(), QImage::Format_RGB666);
    drawRegion(list, target, region.topLeft(), threads, have);
    return target;
}
