#include "matching.h"

#include "parallel.h"
#include "pixelmath.h"
#include "variants.h"

#include <QColor>

#include <algorithm>
#include <memory>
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
// would make the loop wait on memory, not on arithmetic. A chunk holds whole groups, so that it
// also yields their minima.
constexpr int kChunk = 256;

struct Chunk {
    int begin;      // flat positions [begin, end)
    int end;
    int firstGroup; // groups [firstGroup, lastGroup)
    int lastGroup;
};

std::vector<Chunk> chunksOf(const Candidates &cand)
{
    std::vector<Chunk> chunks;
    for (int g = 0; g < static_cast<int>(cand.groups.size()); ++g) {
        const Candidates::Group &group = cand.groups[g];
        if (chunks.empty() || group.end - chunks.back().begin > kChunk)
            chunks.push_back({group.begin, group.end, g, g + 1});
        else {
            chunks.back().end = group.end;
            chunks.back().lastGroup = g + 1;
        }
    }
    return chunks;
}

// The signature distances of the n blocks (signatures blocks[48 * k ...]) to the candidates
// [begin, end): dist[k * stride + f]. Every value is an exact small integer in single precision
// (differences of 0..255, their squares and sums below 2^24), so the float arithmetic is exact
// and the truncated root is floorSqrt of the integer squared distance.
__attribute__((target_clones("avx2", "default")))
void chunkDistances(const float *sig, int padded, int begin, int end, const float *blocks, int n, int *dist,
                    size_t stride)
{
    // Computed over whole aligned vectors (the signature rows are padded) and kept only for
    // [begin, end): a ragged, misaligned range would cost more than the few extra lanes.
    alignas(64) int acc[kChunk + 32];
    const int first = begin & ~15;
    const int len = std::min(padded, (end + 15) & ~15) - first;
    for (int k = 0; k < n; ++k) {
        const float *block = blocks + 48 * k;
        for (int i = 0; i < len; ++i)
            acc[i] = 0;
        for (int c = 0; c < 16; ++c) {
            const float br = block[c];
            const float bg = block[16 + c];
            const float bb = block[32 + c];
            const float *R = sig + static_cast<size_t>(c) * padded + first;
            const float *G = sig + static_cast<size_t>(16 + c) * padded + first;
            const float *B = sig + static_cast<size_t>(32 + c) * padded + first;
            for (int i = 0; i < len; ++i) {
                const float dr = R[i] - br;
                const float dg = G[i] - bg;
                const float db = B[i] - bb;
                acc[i] += static_cast<int>(__builtin_sqrtf(dr * dr + dg * dg + db * db));
            }
        }
        int *out = dist + k * stride;
        for (int f = begin; f < end; ++f)
            out[f] = acc[f - first];
    }
}

// Per group of the chunk, the smallest distance of its variants, for each of the n blocks.
void chunkMinima(const Candidates &cand, const Chunk &chunk, int n, const int *dist, size_t stride, int *groupMin,
                 size_t groupStride)
{
    for (int k = 0; k < n; ++k) {
        const int *d = dist + k * stride;
        int *out = groupMin + k * groupStride;
        for (int g = chunk.firstGroup; g < chunk.lastGroup; ++g) {
            const Candidates::Group &group = cand.groups[g];
            int m = d[group.begin];
            for (int f = group.begin + 1; f < group.end; ++f)
                m = std::min(m, d[f]);
            out[g] = m;
        }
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

    // Rows in a pipeline: while this thread scans one row, the pool computes the distances of
    // the next (its signatures, which matching never changes, are all it reads).
    size_t widest = 0;
    std::vector<int> order;
    for (int r = 0; r < rows; ++r) {
        widest = std::max(widest, selected[r].size());
        if (!selected[r].empty())
            order.push_back(r);
    }
    const size_t stride = cand.count;
    const std::vector<Chunk> chunks = chunksOf(cand);
    struct Slot {
        std::vector<int> dist;
        std::vector<int> groupMin;
        std::vector<float> signatures;
        std::unique_ptr<ParallelRun> run;
    };
    Slot buffers[2];
    for (Slot &slot : buffers) {
        slot.dist.resize(cand.count > 0 ? widest * stride : 0);
        slot.groupMin.resize(cand.count > 0 ? widest * groupCount : 0);
        slot.signatures.resize(widest * 48);
    }
    auto startRow = [&](Slot &slot, const std::vector<Block *> &line) {
        const int n = static_cast<int>(line.size());
        for (int k = 0; k < n; ++k)
            for (int ch = 0; ch < 3; ++ch)
                for (int c = 0; c < 16; ++c)
                    slot.signatures[48 * k + 16 * ch + c] = static_cast<float>(line[k]->mean[ch][c]);
        Slot *target = &slot;
        slot.run = std::make_unique<ParallelRun>(state.threads, static_cast<int>(chunks.size()), [&, target, n](int i) {
            chunkDistances(cand.sig.data(), cand.padded, chunks[i].begin, chunks[i].end, target->signatures.data(), n,
                           target->dist.data(), stride);
            chunkMinima(cand, chunks[i], n, target->dist.data(), stride, target->groupMin.data(), groupCount);
        });
    };

    std::vector<int> seen(cand.pictures, -1);
    int stamp = 0;
    if (cand.count > 0 && !order.empty())
        startRow(buffers[0], selected[order[0]]);
    for (size_t o = 0; o < order.size(); ++o) {
        const int r = order[o];
        const std::vector<Block *> &line = selected[r];
        Slot &slot = buffers[o % 2];
        if (slot.run)
            slot.run->join();
        if (cand.count > 0 && o + 1 < order.size())
            startRow(buffers[(o + 1) % 2], selected[order[o + 1]]);
        std::for_each(line.begin(), line.end(), reset);
        if (cand.count == 0)
            continue;
        const Block *rowStart = grid[r].constData();
        for (size_t k = 0; k < line.size(); ++k) {
            Block &block = *line[k];
            const int *bd = slot.dist.data() + k * stride;
            const int *bg = slot.groupMin.data() + k * groupCount;
            int flat;
            if (d > 0) {
                const int column = static_cast<int>(&block - rowStart);
                markNeighbours(&grid, r, column, d, perTile, seen, ++stamp);
                flat = scanGroups(cand, bd, bg, &seen, stamp);
                // A small library can be excluded entirely by the distance rule; a repeated
                // picture is better than a hole in the mosaic.
                if (flat < 0)
                    flat = scanGroups(cand, bd, bg, nullptr, 0);
            } else {
                flat = scanGroups(cand, bd, bg, nullptr, 0);
            }
            choose(block, flat);
        }
    }
    for (Slot &slot : buffers)
        if (slot.run)
            slot.run->join();

    parallelFor(state.threads, static_cast<int>(all.size()), [&](int i) {
        if (all[i]->hasTile())
            recordColourDifference(state, *all[i]);
    });
}
