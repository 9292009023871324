#include "matching.h"

#include "variants.h"

#include <QColor>

#include <algorithm>
#include <cmath>

bool isFilledThisPass(const MosaicState &state, const Block &block)
{
    if (!state.tileVariable)
        return true;
    if (state.numPasse == 0)
        return !block.detail;
    if (state.numPasse == state.nbPasse - 1)
        return !block.placed;
    return !block.detail && !block.placed;
}

namespace {

constexpr int kNoDistanceYet = 4672000;

int signatureDistance(const int (&a)[3][16], const int (&b)[3][16])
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

// True when a block of the window (the current column and d to its left, d rows above to d below)
// shows picture number q. The block being matched counts with its provisional choice.
bool pictureShownNearby(const BlockGrid *grid, const Block &block, int row, int column, int d, int q,
                        int perTile)
{
    const int rows = grid ? grid->size() : 0;
    const int columns = rows > 0 ? grid->at(0).size() : 0;
    for (int r = row - d; r <= row + d; ++r) {
        for (int c = column - d; c <= column; ++c) {
            const Block *other = nullptr;
            if (r == row && c == column)
                other = &block;
            else if (r >= 0 && c >= 0 && r < rows && c < columns && c < grid->at(r).size())
                other = &grid->at(r).at(c);
            if (other && other->hasTile() && other->variantIndex / perTile == q)
                return true;
        }
    }
    return false;
}

void scanCandidates(const MosaicState &state, Block &block, int row, int column, int d)
{
    const int perTile = variantsPerTile(state.flip);
    const BlockGrid *grid = state.numPasse >= 0 && state.numPasse < state.blocks.size()
                                ? &state.blocks.at(state.numPasse)
                                : nullptr;
    int bestDistance = kNoDistanceYet;
    for (int t = 0; t < state.listImgBase.size(); ++t) {
        const QList<ImgBase> &images = state.listImgBase.at(t).images;
        for (int v = 0; v < images.size(); ++v) {
            if (d > 0 && pictureShownNearby(grid, block, row, column, d, v / perTile, perTile))
                continue;
            const int distance = signatureDistance(images.at(v).mean, block.mean);
            if (distance < bestDistance) {
                block.tileIndex = t;
                block.variantIndex = v;
                bestDistance = distance;
            }
        }
    }
}

void meanColour(const int (&mean)[3][16], int out[3])
{
    for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int n = 0; n < 16; ++n)
            sum += mean[k][n];
        out[k] = sum / 16;
    }
}

void hsvOf(const int rgb[3], int &h, int &s, int &v)
{
    QColor::fromRgb(rgb[0], rgb[1], rgb[2], 255).toHsv().getHsv(&h, &s, &v);
}

} // namespace

void rechercheImgBase(MosaicState &state, Block &block, int row, int column)
{
    block.tileIndex = Block::kNoTile;
    block.variantIndex = Block::kNoTile;
    scanCandidates(state, block, row, column, state.distanceMin);
    // A small library can be excluded entirely by the distance rule; a repeated picture is better
    // than a hole in the mosaic.
    if (!block.hasTile() && state.distanceMin > 0)
        scanCandidates(state, block, row, column, 0);
    if (!block.hasTile())
        return;

    const ImgBase &variant = state.listImgBase.at(block.tileIndex).images.at(block.variantIndex);
    int tileRgb[3];
    int blockRgb[3];
    meanColour(variant.mean, tileRgb);
    meanColour(block.mean, blockRgb);
    int th, ts, tv, bh, bs, bv;
    hsvOf(tileRgb, th, ts, tv);
    hsvOf(blockRgb, bh, bs, bv);
    int hueDiff = th - bh; // an achromatic hue of -1 enters as it is
    if (hueDiff > 180)
        hueDiff -= 360;
    else if (hueDiff < -180)
        hueDiff += 360;
    block.hueDiff = hueDiff;
    block.satDiff = ts - bs;
    block.valDiff = tv - bv;
}

void determinationImgBase(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn)
{
    if (numberOfBlockInALine < 1 || numberOfBlockInAColumn < 1)
        return;
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size())
        return;
    BlockGrid &grid = state.blocks[state.numPasse];
    const int rows = std::min<int>(numberOfBlockInAColumn, grid.size());
    for (int r = 0; r < rows; ++r) {
        const int columns = std::min<int>(numberOfBlockInALine, grid[r].size());
        for (int c = 0; c < columns; ++c) {
            Block &block = grid[r][c];
            if (isFilledThisPass(state, block))
                rechercheImgBase(state, block, r, c);
        }
    }
}
