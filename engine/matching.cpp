#include "matching.h"

#include "cancel.h"
#include "candidateindex.h"
#include "parallel.h"
#include "pixelmath.h"
#include "variants.h"

#include <QColor>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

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

// The rows (or columns) of the distance rule's window around position `at`: at - d to at + d,
// clamped to [0, count) without forming at +- d, which d as large as an int goes would overflow.
inline int windowFirst(int at, int d)
{
    return d >= at ? 0 : at - d;
}

inline int windowLast(int at, int d, int count)
{
    return d >= count - 1 - at ? count - 1 : at + d;
}

int signatureDistance(const int (&a)[3][16], const int (&b)[3][16])
{
    int total = 0;
    for (int n = 0; n < 16; ++n) {
        const int dr = a[0][n] - b[0][n];
        const int dg = a[1][n] - b[1][n];
        const int db = a[2][n] - b[2][n];
        total += floorSqrt(dr * dr + dg * dg + db * db);
    }
    return total;
}

// True when a block of the window shows picture number q. The block being matched counts with
// its provisional choice.
bool pictureShownNearby(const BlockGrid *grid, const Block &block, int row, int column, int d, int q,
                        int perTile)
{
    const int rows = grid ? grid->size() : 0;
    const int columns = rows > 0 ? grid->at(0).size() : 0;
    if (block.hasTile() && block.variantIndex / perTile == q)
        return true;
    // Positions outside the grid hold nothing, so the window is walked within it only.
    const int lastColumn = std::min(column, columns - 1);
    for (int r = windowFirst(row, d), last = windowLast(row, d, rows); r <= last; ++r) {
        const QList<Block> &line = grid->at(r);
        for (int c = windowFirst(column, d); c <= lastColumn && c < line.size(); ++c) {
            if (r == row && c == column)
                continue;
            const Block &other = line.at(c);
            if (other.hasTile() && other.variantIndex / perTile == q)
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

// The colour difference of step 3, from whatever variant the block holds.
void recordColourDifference(const MosaicState &state, Block &block)
{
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
    recordColourDifference(state, block);
}

namespace {

// Pictures shown by the blocks of the window other than the block itself (the current column and
// d to its left, d rows above to d below), marked in seen[] with the given stamp. Rows above and
// the blocks to the left in the block's own row are read as matching left them; rows below, which
// the plain order has not reached yet, as they were before the pass (`before`).
struct Window {
    const std::vector<Block *> &lines;
    const std::vector<int> &lengths;
    const std::vector<std::vector<int>> &before;
    const std::vector<char> &rowHadTile;
    int columns; // of the grid's first row, as the rule counts them
    int perTile;

    void mark(int row, int column, int d, std::vector<int> &seen, int stamp) const
    {
        const int rows = static_cast<int>(lines.size());
        const int firstColumn = windowFirst(column, d);
        const int lastColumn = std::min(column, columns - 1);
        auto shown = [&](int variantIndex) {
            if (variantIndex < 0)
                return;
            const int q = variantIndex / perTile;
            if (q < static_cast<int>(seen.size()))
                seen[q] = stamp;
        };
        for (int r = windowFirst(row, d), last = windowLast(row, d, rows); r <= last; ++r) {
            const int end = std::min(lastColumn, lengths[r] - 1);
            if (r > row) {
                if (!rowHadTile[r])
                    continue;
                for (int c = firstColumn; c <= end; ++c)
                    shown(before[r][c]);
            } else {
                const Block *line = lines[r];
                for (int c = firstColumn; c <= end; ++c)
                    if (r != row || c != column)
                        shown(line[c].variantIndex);
            }
        }
    }
};

// Per thread: pictures marked by the distance rule, and the stamp of the block being matched.
struct Marks {
    std::vector<int> seen;
    int stamp = 0;

    int next(int pictures)
    {
        if (static_cast<int>(seen.size()) < pictures)
            seen.resize(pictures, -1);
        if (stamp == std::numeric_limits<int>::max()) {
            std::fill(seen.begin(), seen.end(), -1);
            stamp = 0;
        }
        return ++stamp;
    }
};

bool signatureInRange(const int (&mean)[3][16])
{
    for (const auto &channel : mean)
        for (int m : channel)
            if (m < 0 || m > 255)
                return false;
    return true;
}

} // namespace

// The same choices as calling rechercheImgBase on every selected block in grid order, found
// through the candidate index instead of the exhaustive scan. Without the distance rule no block
// depends on another and all rows run in parallel. With it, a block depends on the final choices
// of the blocks above it and to its left in its window, so rows run as a wavefront: a row matches
// its block in column c once the row above has finished column c (and, by the same rule, every row
// above that). Blocks below the row are read as they were before the pass, which is what the
// plain order finds there.
void determinationImgBase(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn)
{
    if (numberOfBlockInALine < 1 || numberOfBlockInAColumn < 1)
        return;
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size())
        return;
    BlockGrid &grid = state.blocks[state.numPasse];
    const int gridRows = grid.size();
    const int rows = std::min<int>(numberOfBlockInAColumn, gridRows);
    const int perTile = variantsPerTile(state.flip);
    const int d = state.distanceMin;

    // Raw row pointers, each row detached once here, so the workers only ever touch distinct
    // blocks and read the others.
    std::vector<Block *> lines(gridRows);
    std::vector<int> lengths(gridRows);
    std::vector<int> matched(rows); // columns of each row that this call visits
    for (int r = 0; r < gridRows; ++r) {
        lines[r] = grid[r].data();
        lengths[r] = grid[r].size();
        if (r < rows)
            matched[r] = std::min(numberOfBlockInALine, lengths[r]);
    }

    const CandidateIndex index(state.listImgBase, perTile, state.threads);
    bool plain = !index.usable();
    for (int r = 0; r < rows && !plain; ++r)
        for (int c = 0; c < matched[r] && !plain; ++c)
            plain = !signatureInRange(lines[r][c].mean);
    if (plain) {
        // Signatures no picture gives: the plain scan, block after block.
        for (int r = 0; r < rows && !CancelToken::cancelled(state.cancel); ++r)
            for (int c = 0; c < matched[r]; ++c)
                if (isFilledThisPass(state, lines[r][c]))
                    rechercheImgBase(state, lines[r][c], r, c);
        return;
    }

    std::vector<std::vector<int>> before;
    std::vector<char> rowHadTile(gridRows, 0);
    if (d > 0) {
        before.resize(gridRows);
        for (int r = 0; r < gridRows; ++r) {
            before[r].resize(lengths[r]);
            for (int c = 0; c < lengths[r]; ++c) {
                before[r][c] = lines[r][c].variantIndex;
                rowHadTile[r] = rowHadTile[r] || lines[r][c].hasTile();
            }
        }
    }
    const Window window{lines, lengths, before, rowHadTile, gridRows > 0 ? lengths[0] : 0, perTile};

    auto match = [&](Block &block, int r, int c) {
        int flat;
        if (d > 0) {
            thread_local Marks marks;
            const int stamp = marks.next(index.pictures());
            window.mark(r, c, d, marks.seen, stamp);
            const CandidateIndex::Exclusions rule{marks.seen.data(), stamp};
            flat = index.search(block.mean, &rule);
            // A small library can be excluded entirely by the distance rule; a repeated picture is
            // better than a hole in the mosaic.
            if (flat < 0)
                flat = index.search(block.mean, nullptr);
        } else {
            flat = index.search(block.mean, nullptr);
        }
        block.tileIndex = flat < 0 ? Block::kNoTile : index.dirOf(flat);
        block.variantIndex = flat < 0 ? Block::kNoTile : index.indexOf(flat);
    };

    constexpr int kRowDone = std::numeric_limits<int>::max();
    std::unique_ptr<std::atomic<int>[]> progress(new std::atomic<int>[std::max(rows, 1)]);
    for (int r = 0; r < rows; ++r)
        progress[r].store(0, std::memory_order_relaxed);
    // Rows are handed out in increasing order and a row only ever waits for the one above, which
    // some thread is already running, so the wavefront cannot stall.
    auto waitAbove = [&](int r, int reached) {
        if (d <= 0 || r == 0)
            return;
        for (int spins = 0; progress[r - 1].load(std::memory_order_acquire) < reached; ++spins)
            if (spins > 64)
                std::this_thread::yield();
    };
    // A cancelled render stops between blocks; every row still ends as done, so that no row waits
    // for one that has given up. What was chosen is thrown away by the caller.
    const CancelToken *cancel = state.cancel;
    parallelFor(state.threads, rows, [&](int r) {
        Block *line = lines[r];
        for (int c = 0; c < matched[r]; ++c) {
            if (CancelToken::cancelled(cancel)) {
                progress[r].store(kRowDone, std::memory_order_release);
                return;
            }
            waitAbove(r, c + 1);
            if (isFilledThisPass(state, line[c]))
                match(line[c], r, c);
            progress[r].store(c + 1, std::memory_order_release);
        }
        waitAbove(r, kRowDone);
        progress[r].store(kRowDone, std::memory_order_release);
    });

    if (CancelToken::cancelled(cancel))
        return;
    parallelFor(state.threads, rows, [&](int r) {
        for (int c = 0; c < matched[r]; ++c)
            if (isFilledThisPass(state, lines[r][c]) && lines[r][c].hasTile())
                recordColourDifference(state, lines[r][c]);
    });
}
