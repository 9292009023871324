/*
 * Builds a photo mosaic in nested loops over pixels and candidates, as the yardstick that faster
 * code is compared with. Library pictures are loaded and shrunk once; each pass of render then
 * cuts them into oriented variants, samples the reference into a grid of blocks, flags blocks with
 * detail, picks a variant for each open block and copies it into the final image. The phases talk
 * through MosaicState alone: numPasse selects the grid in state.blocks, and listImgBase holds the
 * variants that block indices refer to. They must run in that order, since each reads what the one
 * before stored.
 */
#include "literal.h"

#include "exportweb.h"
#include "geometry.h"
#include "imageload.h"
#include "matching.h"
#include "tilelibrary.h"
#include "variants.h"

#include <QColor>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace literal {

// Covering makes the shorter side 250: 1000 x 500 becomes 500 x 250, while 300 x 100 grows to 750
// x 250. A picture of exactly 280 x 280 passes unchanged, and so does a null one, whose sides are
// 0.
QImage shrink(const QImage &picture)
{
    if (picture.width() > 280 || picture.height() > 280)
        return picture.scaled(250, 250, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return picture;
}

// Appends to entry.images without clearing it, so a second call on the same entry would double its
// pictures.
void loadBaseDir(MosaicState &state, BaseDir &entry, const ProgressFn &progress)
{
    entry.dir.setNameFilters(pictureNameFilters());
    const QStringList names = listPictures(entry.dir);
    const int n = names.size();
    const QString base = entry.dir.absolutePath() + QLatin1Char('/');
    for (int i = 0; i < n; ++i) {
        // Counts names found, before decoding, so a picture that turns out null is counted as
        // well.
        ++state.nbTiles;
        // Reports the share done before this picture: three names give 0, 33 and 66, never 100.
        // With no names the loop is not entered, so n is never 0 in the division.
        if (progress)
            progress(i * 100 / n);
        ImgBase picture;
        picture.path = base + names.at(i);
        picture.img = literal::shrink(loadPicture(picture.path));
        entry.images.append(picture);
    }
}

// Splits the picture into 4 x 4 cells and stores each cell's mean per channel. Cell index 4 * i +
// j runs down a column first: i = 1, j = 2 is the second column, third row, index 6. sample uses
// the same layout, which lets the two signatures be compared index by index.
void calculMoy(ImgBase &img)
{
    // Truncation leaves up to three columns and rows at the right and bottom unread: a width of 50
    // gives cells of 12 and reads 48 columns.
    const int cw = static_cast<int>(0.25 * img.img.width());
    const int ch = static_cast<int>(0.25 * img.img.height());
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 16; ++n)
            img.mean[k][n] = 0;
    // Under 4 pixels a side a cell is empty and area would be 0; the signature then stays all
    // zero.
    if (cw < 1 || ch < 1)
        return;
    const long long area = static_cast<long long>(cw) * ch;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            long long red = 0, green = 0, blue = 0;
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
    literal::calculMoy(variant);
    out.append(variant);
}

} // namespace

// Rebuilds listImgBase for the current tile size from the loaded pictures, which stay untouched,
// so each pass scales from the same source. The variants of every directory go into one entry, in
// directory order. False means that the tile is too small or that no picture gave a variant.
bool iniMoy(MosaicState &state)
{
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    state.listImgBase.clear();
    // calculMoy needs at least 4 pixels a side to have cells of one pixel or more.
    if (W < 4 || H < 4)
        return false;
    const double ratio = state.ratio;
    // The matching divides a variant's index by this count to find its picture, so each picture
    // must add exactly this many variants or none. The skips below therefore come before the first
    // append.
    const int perTile = variantsPerTile(state.flip);
    BaseDir variants;
    for (const BaseDir &dir : std::as_const(state.baseDirs)) {
        for (const ImgBase &picture : dir.images) {
            if (picture.img.isNull())
                continue;
            // Expanding makes S cover W x H, with the excess on one axis left for the crop to cut
            // off.
            const QImage S = picture.img.scaled(W, H, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            if (S.isNull())
                continue;
            const int w = S.width();
            const int h = S.height();
            const double a = w / h;
            int x = 0, y = 0;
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
                // Flipping the left-right mirror top to bottom gives the crop turned by half a
                // turn; the next left-right flip leaves only the top-bottom mirror.
                current = current.mirrored(false, true);
                appendVariant(variants.images, picture.path, current);
                current = current.mirrored(true, false);
                appendVariant(variants.images, picture.path, current);
                // Turned from S and not from the finished crop, so that it can be cropped on its
                // own. Its sides are h x w, hence the swapped roles of w and h in the offsets
                // below.
                const QImage turned = S.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
                const double iW = W / H;
                const double invA = a == 0 ? std::numeric_limits<double>::infinity() : 1.0 / a;
                x = 0;
                y = 0;
                if (iW > invA)
                    y = std::abs(w - H) / 2;
                else if (iW < invA)
                    x = std::abs(h - W) / 2;
                current = turned.copy(x, y, W, H);
                appendVariant(variants.images, picture.path, current);
                current = current.mirrored(true, false);
                appendVariant(variants.images, picture.path, current);
            }
        }
    }
    const bool usable = !variants.images.isEmpty();
    state.listImgBase.append(variants);
    return usable;
}

// Appends one grid, so it must run exactly once per pass: the later phases expect the grid at
// index numPasse. The reference must measure refWidth x refHeight, because the block counts come
// from those fields and not from the image.
void sample(MosaicState &state, const QImage &reference)
{
    const QImage ref = reference.convertToFormat(QImage::Format_ARGB32);
    const double bw = blockWidth(state.blockSize, state.ratio);
    const int cw = static_cast<int>(0.25 * bw);
    const int ch = state.blockSize / 4;
    const int area = cw * ch;
    // Only whole blocks are sampled, so the grid can be smaller than the counts render works with;
    // the other phases therefore stop at the smaller of the two.
    const int columns = static_cast<int>(state.refWidth / bw);
    const int rows = state.refHeight / state.blockSize;
    BlockGrid grid;
    for (int r = 0; r < rows; ++r) {
        QList<Block> line;
        const int y0 = r * state.blockSize;
        for (int c = 0; c < columns; ++c) {
            // Computed from c each time, so that rounding does not add up from block to block:
            // with blockSize 10 and ratio 1.25 the blocks start at 0, 12, 25 and 37.
            const int x0 = static_cast<int>(static_cast<double>(c * state.blockSize) * static_cast<double>(state.ratio));
            Block block;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    long long red = 0, green = 0, blue = 0;
                    for (int x = x0 + i * cw; x < x0 + i * cw + cw; ++x) {
                        for (int y = y0 + j * ch; y < y0 + j * ch + ch; ++y) {
                            const QRgb p = ref.pixel(x, y);
                            red += qRed(p);
                            green += qGreen(p);
                            blue += qBlue(p);
                        }
                    }
                    block.mean[0][4 * i + j] = static_cast<int>(red / area);
                    block.mean[1][4 * i + j] = static_cast<int>(green / area);
                    block.mean[2][4 * i + j] = static_cast<int>(blue / area);
                }
            }
            line.append(block);
        }
        grid.append(line);
    }
    state.blocks.append(grid);
}

// Adds up how far each cell's colour lies from the block's mean. Half the cells at grey 0 and half
// at 20 give 16 * 17 = 272, no detail; with 0 and 40 they give 16 * 34 = 544, which counts as
// detail.
bool needsDetail(const Block &block)
{
    int mean[3];
    for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int n = 0; n < 16; ++n)
            sum += block.mean[k][n];
        mean[k] = sum / 16;
    }
    int total = 0;
    for (int n = 0; n < 16; ++n) {
        const int dr = mean[0] - block.mean[0][n];
        const int dg = mean[1] - block.mean[1][n];
        const int db = mean[2] - block.mean[2][n];
        total += static_cast<int>(std::floor(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db))));
    }
    return total > 300;
}

// Hands placed down from the previous pass before judging detail. It must run after that pass has
// been written, since ecritureImgFinal sets the flag.
void determinationDetail(MosaicState &state, int columns, int rows)
{
    const int p = state.numPasse;
    BlockGrid &grid = state.blocks[p];
    for (int r = 0; r < std::min<int>(rows, grid.size()); ++r) {
        for (int c = 0; c < std::min<int>(columns, grid[r].size()); ++c) {
            Block &b = grid[r][c];
            b.placed = false;
            // Blocks halve in size from pass to pass, so block (5, 3) lies within block (2, 1) of
            // the previous grid. A flag set in the first pass travels through every later one; a
            // block with no parent in the grid counts as not placed.
            if (p > 0 && r / 2 < state.blocks[p - 1].size() && c / 2 < state.blocks[p - 1][r / 2].size())
                b.placed = state.blocks[p - 1][r / 2][c / 2].placed;
            if (p == 0 || !b.placed)
                b.detail = literal::needsDetail(b);
        }
    }
}

namespace {

// Rounds down in every cell before adding, which is part of the result: a difference of (1, 1, 1)
// in all cells gives 16 * 1 = 16, whereas rounding the total would give 27.
int cellDistance(const int (&a)[3][16], const int (&b)[3][16])
{
    int total = 0;
    for (int n = 0; n < 16; ++n) {
        const int dr = a[0][n] - b[0][n];
        const int dg = a[1][n] - b[1][n];
        const int db = a[2][n] - b[2][n];
        total += static_cast<int>(std::floor(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db))));
    }
    return total;
}

// Tells whether picture q is held by a block up to d rows above or below, in the columns from
// column - d to the block's own. The block's current choice counts too: with perTile 6, once scan
// has taken variant 7, variants 8 to 11 are refused while that choice stands. Only the picture
// number is compared, not tileIndex, so equal numbers in different entries exclude each other.
bool shownNearby(const BlockGrid &grid, const Block &block, int row, int column, int d, int q, int perTile)
{
    const int rows = grid.size();
    const int columns = rows > 0 ? grid[0].size() : 0;
    // Positions outside the grid hold nothing: the window is walked from its first row and column
    // inside the grid to its last, in 64 bits so that any d fits.
    const long long firstRow = std::max<long long>(0, static_cast<long long>(row) - d);
    const long long lastRow = std::min<long long>(rows - 1, static_cast<long long>(row) + d);
    const long long firstColumn = std::max<long long>(0, static_cast<long long>(column) - d);
    for (long long r = firstRow; r <= lastRow; ++r) {
        for (long long c = firstColumn; c <= column; ++c) {
            const Block *other = nullptr;
            if (r == row && c == column)
                other = &block;
            else if (c < columns && c < grid[r].size())
                other = &grid[r][c];
            if (other && other->variantIndex >= 0 && other->variantIndex / perTile == q)
                return true;
        }
    }
    return false;
}

// Keeps the nearest allowed candidate in block, and leaves its indices alone if there is none. A d
// of 0 switches the window rule off.
void scan(const MosaicState &state, Block &block, int row, int column, int d)
{
    const int perTile = variantsPerTile(state.flip);
    const BlockGrid &grid = state.blocks[state.numPasse];
    // For channels in 0..255 a distance is at most 16 * 441 = 7056, so the first allowed candidate
    // is always taken.
    int bestDistance = 4672000;
    for (int t = 0; t < state.listImgBase.size(); ++t) {
        const QList<ImgBase> &images = state.listImgBase[t].images;
        for (int v = 0; v < images.size(); ++v) {
            if (d > 0 && shownNearby(grid, block, row, column, d, v / perTile, perTile))
                continue;
            const int distance = cellDistance(images[v].mean, block.mean);
            // Strictly less, so that on a tie the earlier entry and variant win. Changing the
            // order of the loops or this comparison changes the mosaic.
            if (distance < bestDistance) {
                block.tileIndex = t;
                block.variantIndex = v;
                bestDistance = distance;
            }
        }
    }
}

void hsv(const int (&mean)[3][16], int &h, int &s, int &v)
{
    int rgb[3];
    for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int n = 0; n < 16; ++n)
            sum += mean[k][n];
        rgb[k] = sum / 16;
    }
    QColor::fromRgb(rgb[0], rgb[1], rgb[2], 255).toHsv().getHsv(&h, &s, &v);
}

} // namespace

void rechercheImgBase(MosaicState &state, Block &block, int row, int column)
{
    // Cleared first because shownNearby counts the block's own choice, and because a negative
    // index is how a scan without result is recognised.
    block.tileIndex = Block::kNoTile;
    block.variantIndex = Block::kNoTile;
    scan(state, block, row, column, state.distanceMin);
    // When the window excludes every picture, as in a small library, a repeat nearby is preferred
    // to an empty block.
    if (block.variantIndex < 0 && state.distanceMin > 0)
        scan(state, block, row, column, 0);
    if (block.variantIndex < 0)
        return;
    int th, ts, tv, bh, bs, bv;
    hsv(state.listImgBase[block.tileIndex].images[block.variantIndex].mean, th, ts, tv);
    hsv(block.mean, bh, bs, bv);
    // Differences are tile minus block, with the hue taken the short way round: 350 against 10
    // gives 340, then -20. ajustementCouleur subtracts them, which moves the tile towards the
    // block.
    int hueDiff = th - bh;
    if (hueDiff > 180)
        hueDiff -= 360;
    else if (hueDiff < -180)
        hueDiff += 360;
    block.hueDiff = hueDiff;
    block.satDiff = ts - bs;
    block.valDiff = tv - bv;
}

// Goes row by row because each choice restricts the ones after it through shownNearby. Blocks not
// filled in this pass keep the indices they have.
void determinationImgBase(MosaicState &state, int columns, int rows)
{
    if (columns < 1 || rows < 1)
        return;
    BlockGrid &grid = state.blocks[state.numPasse];
    for (int r = 0; r < std::min<int>(rows, grid.size()); ++r)
        for (int c = 0; c < std::min<int>(columns, grid[r].size()); ++c)
            if (isFilledThisPass(state, grid[r][c]))
                literal::rechercheImgBase(state, grid[r][c], r, c);
}

QImage ajustementCouleur(const MosaicState &state, QImage tile, int hueDiff, int satDiff, int valDiff)
{
    // The casts cut towards zero: a difference of -15 at a factor of 0.5 shifts by -7.
    const int dH = static_cast<int>(hueDiff * static_cast<double>(state.hueFactor));
    const int dS = static_cast<int>(satDiff * static_cast<double>(state.saturationFactor));
    const int dV = static_cast<int>(valDiff * static_cast<double>(state.valueFactor));
    QImage out = tile.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < out.width(); ++x) {
        for (int y = 0; y < out.height(); ++y) {
            const QRgb p = out.pixel(x, y);
            int h, s, v;
            QColor(qRed(p), qGreen(p), qBlue(p)).getHsv(&h, &s, &v);
            // With hue 350 and dH -20 this gives 370, brought back to 10. Saturation and value are
            // clamped below instead, since setHsv rejects values outside 0..255.
            int h2 = h - dH;
            if (h2 > 360)
                h2 -= 360;
            else if (h2 < 0)
                h2 += 360;
            QColor adjusted;
            adjusted.setHsv(h2, std::clamp(s - dS, 0, 255), std::clamp(v - dV, 0, 255), 255);
            const QRgb rgb = adjusted.rgb();
            out.setPixel(x, y, qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), 255));
        }
    }
    return out;
}

// Copies the chosen variants into imgFinal and marks their blocks as placed. Blocks without a
// usable variant, or whose tile would leave the image, are passed over with placed unchanged.
void ecritureImgFinal(MosaicState &state, QImage *imgFinal, int columns, int rows, ExportWeb *exportWeb,
                      const ProgressFn &progress)
{
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    // Each pass gets an equal whole share of the progress: three passes get 33 each, so halfway
    // through the second the report is 16 + 33 = 49.
    const int perPass = state.tileVariable ? 100 / std::max(state.nbPasse, 1) : 100;
    const long long blockCount = static_cast<long long>(columns) * rows;
    BlockGrid &grid = state.blocks[state.numPasse];
    for (int row = 0; row < std::min<int>(rows, grid.size()); ++row) {
        for (int column = 0; column < std::min<int>(columns, grid[row].size()); ++column) {
            Block &block = grid[row][column];
            // Counts every block visited, filled or not, so that progress follows the position in
            // the grid.
            ++state.avancement;
            if (!isFilledThisPass(state, block))
                continue;
            if (block.variantIndex < 0 || block.tileIndex >= state.listImgBase.size()
                || block.variantIndex >= state.listImgBase[block.tileIndex].images.size())
                continue;
            // The border follows each tile on its right and below: with W 60 and borderSize 4,
            // column 2 covers x from 128 to 187.
            const int left = column * (W + state.borderSize);
            const int top = row * (H + state.borderSize);
            const ImgBase &variant = state.listImgBase[block.tileIndex].images[block.variantIndex];
            if (!imgFinal->rect().contains(QRect(left, top, W, H)) || variant.img.width() < W || variant.img.height() < H)
                continue;
            ++state.tilesWritten;
            if (state.tilesWritten % 10 == 0 && progress)
                progress(static_cast<int>(static_cast<long long>(state.avancement) * perPass / blockCount) + perPass * state.numPasse);
            // Set only after all the checks, so the next pass inherits the flag only from blocks
            // that really received a tile.
            block.placed = true;
            const QImage picture = state.color
                                       ? literal::ajustementCouleur(state, variant.img, block.hueDiff, block.satDiff, block.valDiff)
                                       : variant.img;
            for (int x = 0; x < W; ++x)
                for (int y = 0; y < H; ++y)
                    imgFinal->setPixel(left + x, top + y, picture.pixel(x, y));
            if (state.exportWeb && exportWeb)
                exportWeb->addArea(variant.path, left, top, W, H);
        }
    }
}

// Halves block, tile and border sizes after each pass and doubles the counts, so that the finer
// grid spans the same canvas. state.imgFinal is assigned only when all passes succeed.
bool render(MosaicState &state, ExportWeb *exportWeb, const ProgressFn &progress)
{
    state.blocks.clear();
    const int passes = state.tileVariable ? state.nbPasse : 1;
    int rows = blocksInAColumn(state.refHeight, state.blockSize);
    int columns = blocksInALine(state.refWidth, state.blockSize, state.ratio);
    QImage final((tileWidth(state.imgBaseSize, state.ratio) + state.borderSize) * columns,
                 (state.imgBaseSize + state.borderSize) * rows, QImage::Format_RGB666);
    if (final.isNull())
        return false;
    // A new QImage holds uninitialised memory; the fill gives borders and blocks without a tile a
    // defined black.
    final.fill(0xff000000);
    const int blockSize = state.blockSize, imgBaseSize = state.imgBaseSize, borderSize = state.borderSize;
    for (int i = 0; i < passes; ++i) {
        // Set before any phase runs, because they index state.blocks with it.
        state.numPasse = i;
        if (!literal::iniMoy(state))
            return false;
        const QImage reference = loadPicture(state.pathRef);
        // sample reads pixels by the stored reference size, so a picture that no longer has that
        // size has to stop the render.
        if (reference.size() != QSize(state.refWidth, state.refHeight))
            return false;
        sample(state, reference);
        literal::determinationDetail(state, columns, rows);
        // The qualifier is needed: a global function of the same name takes the same arguments,
        // and argument-dependent lookup through MosaicState would make the plain call ambiguous.
        literal::determinationImgBase(state, columns, rows);
        literal::ecritureImgFinal(state, &final, columns, rows, exportWeb, progress);
        state.blockSize /= 2;
        state.imgBaseSize /= 2;
        state.borderSize /= 2;
        columns *= 2;
        rows *= 2;
        state.avancement = 0;
    }
    // The passes have divided these, so the caller's values are put back before returning the
    // result.
    state.blockSize = blockSize;
    state.imgBaseSize = imgBaseSize;
    state.borderSize = borderSize;
    state.imgFinal = final;
    return true;
}

} // namespace literal
