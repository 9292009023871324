/*
 * Settles, for the current pass, which blocks a larger tile of the previous pass already covers
 * and which of the others are too varied for one tile. It reads the cell means of this pass and
 * the placed flags of the one before, so both must be final when it runs.
 */
#include "detail.h"

#include "cancel.h"

#include <algorithm>
#include <cmath>

bool needsDetail(const Block &block)
{
    int mean[3];
    for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int n = 0; n < 16; ++n)
            sum += block.mean[k][n];
        mean[k] = sum / 16;
    }
    // Truncation is per cell: half the cells 10 above the mean in each channel and half 10 below
    // give 16 x 17 = 272, false; with 11 it is 16 x 19 = 304, true.
    int total = 0;
    for (int n = 0; n < 16; ++n) {
        const int dr = mean[0] - block.mean[0][n];
        const int dg = mean[1] - block.mean[1][n];
        const int db = mean[2] - block.mean[2][n];
        total += static_cast<int>(std::floor(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db))));
    }
    return total > 300;
}

void determinationDetail(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn)
{
    const int p = state.numPasse;
    if (p < 0 || p >= state.blocks.size())
        return;
    BlockGrid &grid = state.blocks[p];
    // Taken after the non-const access above, which may detach the list and move the grids.
    const BlockGrid *parents = p > 0 ? &state.blocks.at(p - 1) : nullptr;
    const int rows = std::min<int>(numberOfBlockInAColumn, grid.size());
    for (int r = 0; r < rows; ++r) {
        if (CancelToken::cancelled(state.cancel))
            return;
        QList<Block> &line = grid[r];
        const int columns = std::min<int>(numberOfBlockInALine, line.size());
        for (int c = 0; c < columns; ++c) {
            Block &b = line[c];
            b.placed = false;
            // Blocks (4,6), (4,7), (5,6) and (5,7) share parent (2,3); without a parent the block
            // stays uncovered.
            if (parents && r / 2 < parents->size() && c / 2 < parents->at(r / 2).size())
                b.placed = parents->at(r / 2).at(c / 2).placed;
            if (p == 0 || !b.placed)
                b.detail = needsDetail(b);
        }
    }
}
