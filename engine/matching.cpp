#include "matching.h"

#include "parallel.h"
#include "pixelmath.h"
#include "variants.h"

#include <QColor>

#include <algorithm>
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

// The candidates of a pass, every BaseDir of listImgBase one after the other ("flat" order, the
// order of the scan), with their signatures laid out channel by cell by candidate so that one
// block's distances to all of them run as one vector loop.
struct Candidates {
    // A run of variants of one picture in one BaseDir: flat positions [begin, end).
    struct Group {
        int begin;
        int end;
        int picture; // variant index / variantsPerTile, what the distance rule compares
    };

    int count = 0;
    int padded = 0;          // count rounded up to whole vectors
    std::vector<float> sig;  // [channel * 16 + cell][padded]
    std::vector<int> dirOf;  // flat position -> BaseDir position
    std::vector<int> indexOf; // flat position -> variant position in that BaseDir
    std::vector<Group> groups;
    int pictures = 0;        // one more than the highest picture number

    Candidates(const MosaicState &state, int perTile)
    {
        for (const BaseDir &dir : state.listImgBase)
            count += dir.images.size();
        padded = (count + 15) / 16 * 16;
        sig.assign(static_cast<size_t>(48) * padded, 0.0f);
        dirOf.reserve(count);
        indexOf.reserve(count);
        int flat = 0;
        for (int t = 0; t < state.listImgBase.size(); ++t) {
            const QList<ImgBase> &images = state.listImgBase.at(t).images;
            for (int v = 0; v < images.size(); ++v, ++flat) {
                const ImgBase &img = images.at(v);
                for (int k = 0; k < 3; ++k)
                    for (int n = 0; n < 16; ++n)
                        sig[static_cast<size_t>(k * 16 + n) * padded + flat] = static_cast<float>(img.mean[k][n]);
                dirOf.push_back(t);
                indexOf.push_back(v);
                const int picture = v / perTile;
                if (v % perTile == 0 || groups.empty())
                    groups.push_back({flat, flat + 1, picture});
                else
                    groups.back().end = flat + 1;
                pictures = std::max(pictures, picture + 1);
            }
        }
    }
};

// Candidates are taken in chunks small enough to stay in the core's cache while the distances
// of a whole row of blocks to them are computed: reading every signature once per block instead
// would make the loop wait on memory, not on arithmetic.
constexpr int kChunk = 256;

// The signature distances of blocks[0..n) to the candidates [start, start + kChunk) (those that
// exist): dist[k * stride + f]. Every value is an exact small integer in single precision
// (differences of 0..255, their squares and sums below 2^24), so the float arithmetic is exact
// and the truncated root is floorSqrt of the integer squared distance.
__attribute__((target_clones("avx2", "default")))
void chunkDistances(const float *sig, int padded, int count, int start, const float *blocks, int n, int *dist,
                    size_t stride)
{
    alignas(64) int acc[kChunk];
    const int len = std::min(kChunk, padded - start);
    const int keep = std::min(len, count - start);
    for (int k = 0; k < n; ++k) {
        const float *block = blocks + 48 * k;
        for (int i = 0; i < len; ++i)
            acc[i] = 0;
        for (int c = 0; c < 16; ++c) {
            const float br = block[c];
            const float bg = block[16 + c];
            const float bb = block[32 + c];
            const float *R = sig + static_cast<size_t>(c) * padded + start;
            const float *G = sig + static_cast<size_t>(16 + c) * padded + start;
            const float *B = sig + static_cast<size_t>(32 + c) * padded + start;
            for (int i = 0; i < len; ++i) {
                const float dr = R[i] - br;
                const float dg = G[i] - bg;
                const float db = B[i] - bb;
                acc[i] += static_cast<int>(__builtin_sqrtf(dr * dr + dg * dg + db * db));
            }
        }
        int *out = dist + k * stride + start;
        for (int i = 0; i < keep; ++i)
            out[i] = acc[i];
    }
}

// Per group, the smallest distance of its variants.
void groupMinima(const Candidates &cand, const int *dist, int *groupMin)
{
    for (size_t g = 0; g < cand.groups.size(); ++g) {
        const Candidates::Group &group = cand.groups[g];
        int m = dist[group.begin];
        for (int f = group.begin + 1; f < group.end; ++f)
            m = std::min(m, dist[f]);
        groupMin[g] = m;
    }
}

// Pictures shown by the blocks of the window other than the block itself: the current column and
// d to its left, d rows above to d below. Marked in seen[] with the given stamp.
void markNeighbours(const BlockGrid *grid, int row, int column, int d, int perTile, std::vector<int> &seen, int stamp)
{
    const int rows = grid ? grid->size() : 0;
    const int columns = rows > 0 ? grid->at(0).size() : 0;
    for (int r = row - d; r <= row + d; ++r) {
        if (r < 0 || r >= rows)
            continue;
        const QList<Block> &line = grid->at(r);
        for (int c = column - d; c <= column; ++c) {
            if (c < 0 || c >= columns || c >= line.size() || (r == row && c == column))
                continue;
            const Block &other = line.at(c);
            if (!other.hasTile())
                continue;
            const int q = other.variantIndex / perTile;
            if (q >= 0 && q < static_cast<int>(seen.size()))
                seen[q] = stamp;
        }
    }
}

// The candidate scan over precomputed distances, with the outcome of the plain scan: candidates
// in flat order, the distance rule first, strict improvement only. Returns the flat position,
// or -1. Once a variant of picture q is the provisional best, the block itself shows q, so the
// rest of q's variants (and q in any later BaseDir) are skipped: a group is entered only while
// its picture is not the provisional one, and left at its first improvement.
int scanGroups(const Candidates &cand, const int *dist, const int *groupMin, const std::vector<int> *seen, int stamp)
{
    int best = kNoDistanceYet;
    int bestFlat = -1;
    int bestPicture = -1;
    for (size_t g = 0; g < cand.groups.size(); ++g) {
        if (groupMin[g] >= best)
            continue;
        const Candidates::Group &group = cand.groups[g];
        if (seen) {
            if (group.picture == bestPicture || (*seen)[group.picture] == stamp)
                continue;
            for (int f = group.begin; f < group.end; ++f) {
                if (dist[f] < best) {
                    best = dist[f];
                    bestFlat = f;
                    bestPicture = group.picture;
                    break;
                }
            }
        } else {
            // Without the rule the earliest of the group's smallest distances wins.
            best = groupMin[g];
            for (int f = group.begin; f < group.end; ++f) {
                if (dist[f] == best) {
                    bestFlat = f;
                    break;
                }
            }
        }
    }
    return bestFlat;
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
    recordColourDifference(state, block);
}

// The same choices as calling rechercheImgBase on every selected block in grid order, computed
// differently: a block's distances to all candidates never depend on another block's choice, so
// they are computed for a whole row at once in parallel; only the scan over them, which reads
// the choices of the blocks to the left (and above), runs block after block. Without the distance
// rule no block depends on another and everything runs in parallel.
void determinationImgBase(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn)
{
    if (numberOfBlockInALine < 1 || numberOfBlockInAColumn < 1)
        return;
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size())
        return;
    BlockGrid &grid = state.blocks[state.numPasse];
    const int rows = std::min<int>(numberOfBlockInAColumn, grid.size());
    const int perTile = variantsPerTile(state.flip);
    const int d = state.distanceMin;

    // The selected blocks, row by row, as raw pointers taken on this thread (each row detached
    // once here, so the workers only ever touch distinct blocks).
    std::vector<std::vector<Block *>> selected(rows);
    std::vector<Block *> all;
    for (int r = 0; r < rows; ++r) {
        QList<Block> &line = grid[r];
        const int columns = std::min<int>(numberOfBlockInALine, line.size());
        Block *data = line.data();
        for (int c = 0; c < columns; ++c) {
            if (isFilledThisPass(state, data[c])) {
                selected[r].push_back(data + c);
                all.push_back(data + c);
            }
        }
    }
    if (all.empty())
        return;

    // A block loses its previous choice when its own turn comes, as rechercheImgBase does; that
    // turn is its row's (the window never reaches right of the block, and rows below keep
    // whatever they hold until their turn).
    auto reset = [](Block *block) {
        block->tileIndex = Block::kNoTile;
        block->variantIndex = Block::kNoTile;
    };
    const Candidates cand(state, perTile);
    const size_t groupCount = cand.groups.size();

    auto choose = [&](Block &block, int flat) {
        if (flat < 0)
            return;
        block.tileIndex = cand.dirOf[flat];
        block.variantIndex = cand.indexOf[flat];
    };

    size_t widest = 0;
    for (const auto &line : selected)
        widest = std::max(widest, line.size());
    const size_t stride = cand.count;
    std::vector<int> dist(widest * stride);
    std::vector<int> groupMin(widest * groupCount);
    std::vector<float> signatures(widest * 48);
    std::vector<int> seen(cand.pictures, -1);
    int stamp = 0;
    const int chunks = (cand.count + kChunk - 1) / kChunk;
    for (int r = 0; r < rows; ++r) {
        const std::vector<Block *> &line = selected[r];
        if (line.empty())
            continue;
        // With the distance rule a block's turn comes with its row; without it nothing reads
        // another block's choice and the order of the resets does not matter.
        std::for_each(line.begin(), line.end(), reset);
        if (cand.count == 0)
            continue;
        const int n = static_cast<int>(line.size());
        for (int k = 0; k < n; ++k)
            for (int ch = 0; ch < 3; ++ch)
                for (int c = 0; c < 16; ++c)
                    signatures[48 * k + 16 * ch + c] = static_cast<float>(line[k]->mean[ch][c]);

        parallelFor(state.threads, chunks, [&](int chunk) {
            chunkDistances(cand.sig.data(), cand.padded, cand.count, chunk * kChunk, signatures.data(), n, dist.data(),
                           stride);
        });
        if (d <= 0) {
            parallelFor(state.threads, n, [&](int k) {
                int *bg = groupMin.data() + k * groupCount;
                groupMinima(cand, dist.data() + k * stride, bg);
                choose(*line[k], scanGroups(cand, dist.data() + k * stride, bg, nullptr, 0));
            });
            continue;
        }
        parallelFor(state.threads, n, [&](int k) {
            groupMinima(cand, dist.data() + k * stride, groupMin.data() + k * groupCount);
        });
        const Block *rowStart = grid[r].constData();
        for (int k = 0; k < n; ++k) {
            Block &block = *line[k];
            const int column = static_cast<int>(&block - rowStart);
            markNeighbours(&grid, r, column, d, perTile, seen, ++stamp);
            const int *bd = dist.data() + k * stride;
            const int *bg = groupMin.data() + k * groupCount;
            int flat = scanGroups(cand, bd, bg, &seen, stamp);
            // A small library can be excluded entirely by the distance rule; a repeated picture
            // is better than a hole in the mosaic.
            if (flat < 0)
                flat = scanGroups(cand, bd, bg, nullptr, 0);
            choose(block, flat);
        }
    }

    parallelFor(state.threads, static_cast<int>(all.size()), [&](int i) {
        if (all[i]->hasTile())
            recordColourDifference(state, *all[i]);
    });
}
