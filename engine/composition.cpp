#include "composition.h"

#include "cancel.h"
#include "drawregion.h"
#include "geometry.h"
#include "matching.h"
#include "tilepictures.h"

#include "exportweb.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

// The drawing order and its side effects (avancement, tilesWritten, placed, the web areas, the
// progress values) are settled first, block by block on this thread; the pixels of the tiles,
// which no tile shares with another, are then written in parallel, and every progress value is
// given to the caller, in order, at the moment the tiles drawn before it are all in the image.
void composePass(MosaicState &state, PlacementList &list, QImage *whole, const QRect &canvas,
                 int numberOfBlockInALine, int numberOfBlockInAColumn, ExportWeb *exportWeb,
                 const ProgressFn &progress)
{
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size())
        return;
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    const int perPass = state.tileVariable ? 100 / std::max(state.nbPasse, 1) : 100;
    const long long blockCount = static_cast<long long>(numberOfBlockInALine) * numberOfBlockInAColumn;

    const int pass = list.passes.size();
    PlacementPass entry;
    entry.tileWidth = W;
    entry.tileHeight = H;
    entry.border = state.borderSize;
    entry.variants = state.listImgBase;
    entry.first = list.tiles.size();
    list.passes.append(entry);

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

    // Drawn whole, the pictures the index keeps are fetched for the pass now; otherwise they are
    // fetched band by band, and only whether they can be had is looked at now. A picture that
    // cannot be had is left out of the render: the driver matches again without it, so that no
    // tile is left black or drawn from another file.
    TilePixels pixels;
    std::vector<int> wanted;
    for (int row = 0; row < rows; ++row) {
        const int width = std::min<int>(numberOfBlockInALine, grid[row].size());
        for (int column = 0; column < width; ++column) {
            const Block &block = grid[row][column];
            const ImgBase *variant = drawnVariant(block, row, column);
            if (variant && variant->img.isNull() && block.tileIndex == 0)
                wanted.push_back(block.variantIndex);
        }
    }
    QStringList lost;
    if (whole) {
        pixels = fetchPassPixels(list, pass, wanted, state.threads, &lost);
    } else if (!wanted.empty()) {
        const int perTile = list.perTile;
        const QList<ImgBase> &variants = state.listImgBase.at(0).images;
        QSet<int> seen;
        std::vector<const ImgBase *> pictures;
        for (const int index : wanted) {
            const int first = index - index % perTile;
            if (!seen.contains(first)) {
                seen.insert(first);
                pictures.push_back(&variants.at(first));
            }
        }
        lost = undrawablePictures(state.index, pictures, QSize(W, H));
    }
    if (!lost.isEmpty()) {
        for (const QString &path : std::as_const(lost))
            state.leftOut.insert(path);
        list.passes.last().count = 0;
        return;
    }

    std::vector<int> values; // per placement of the pass: the progress to report before drawing it, or -1
    for (int row = 0; row < rows; ++row) {
        if (CancelToken::cancelled(state.cancel)) {
            list.passes.last().count = list.tiles.size() - entry.first;
            return;
        }
        const int columns = std::min<int>(numberOfBlockInALine, grid[row].size());
        for (int column = 0; column < columns; ++column) {
            Block &block = grid[row][column];
            ++state.avancement;
            const ImgBase *variant = drawnVariant(block, row, column);
            if (!variant)
                continue;
            Placement placement;
            placement.rect = QRect(column * (W + state.borderSize), row * (H + state.borderSize), W, H);
            placement.pass = pass;
            placement.dir = block.tileIndex;
            placement.variant = block.variantIndex;
            placement.hueDiff = block.hueDiff;
            placement.satDiff = block.satDiff;
            placement.valDiff = block.valDiff;
            for (int k = 0; k < 3; ++k)
                placement.shift[k] = block.shift[k];
            if (whole || !variant->img.isNull()) {
                const QImage image = variant->img.isNull() ? pixels.image(list, placement) : variant->img;
                if (image.width() < W || image.height() < H)
                    continue;
            }

            ++state.tilesWritten;
            int value = -1;
            if (state.tilesWritten % 10 == 0 && progress)
                value = static_cast<int>(static_cast<long long>(state.avancement) * perPass / blockCount) + perPass * state.numPasse;
            block.placed = true;
            list.tiles.push_back(placement);
            if (whole)
                values.push_back(value);
            else if (value >= 0)
                progress(value);

            if (state.exportWeb && exportWeb)
                exportWeb->addArea(variant->path, placement.rect.x(), placement.rect.y(), W, H);
        }
    }
    list.passes.last().count = list.tiles.size() - entry.first;
    if (!whole || values.empty())
        return;

    std::vector<size_t> which(values.size());
    for (size_t k = 0; k < which.size(); ++k)
        which[k] = entry.first + k;
    const CancelToken *cancel = state.cancel;
    if (values.front() >= 0)
        progress(values.front());
    drawTiles(list, pixels, which, *whole, QPoint(0, 0), state.threads, cancel, [&](size_t k) {
        if (CancelToken::cancelled(cancel))
            return; // nothing more is drawn, so nothing more is reported
        if (k + 1 < values.size() && values[k + 1] >= 0)
            progress(values[k + 1]);
    });
}

void ecritureImgFinal(MosaicState &state, QImage *imgFinal, int numberOfBlockInALine,
                      int numberOfBlockInAColumn, ExportWeb *exportWeb, const ProgressFn &progress)
{
    // Without an image nothing fits, but the blocks are still counted.
    const QRect canvas = imgFinal ? imgFinal->rect() : QRect();
    PlacementList list = PlacementList::forState(state, canvas.size());
    composePass(state, list, imgFinal, canvas, numberOfBlockInALine, numberOfBlockInAColumn, exportWeb, progress);
}
