#include "likeness.h"

#include "cancel.h"
#include "candidateindex.h"
#include "geometry.h"
#include "likenesssearch.h"
#include "matching.h"
#include "parallel.h"
#include "variants.h"

#include <QHash>

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr double kNoCost = std::numeric_limits<double>::infinity();

inline double fullCost(const quint8 *tile, const quint8 *block, double beta)
{
    return likenessScaledCost(tile, block, beta);
}

} // namespace

double likenessCost(const quint8 *tile, const quint8 *block, double alpha)
{
    return fullCost(tile, block, 2 * alpha - alpha * alpha) / 64.0;
}

namespace {

using Candidate = LikenessCandidate; // cost scaled by 64

// Earlier candidates first: lower cost, then the earlier picture.
inline bool better(const Candidate &a, const Candidate &b)
{
    return likenessBetter(a, b);
}

// Everything the search reads of the pass's variants.
struct Library {
    int variants = 0;
    int pictures = 0;
    int perTile = 1;
    // 192 per variant: the state's fine signatures (read in place), or the 4 x 4 cells spread.
    const quint8 *fine = nullptr;
    std::vector<quint8> spread;
    // Variants with the same fine cells (copies of one photo, a symmetric photo's mirror) form one
    // class, whose bound and cost a block's search measures once. Classes are numbered in the
    // order of their first variant.
    int classes = 0;
    std::vector<int> classOf;    // per variant
    std::vector<int> memberStart, members; // class k's variants: members[memberStart[k] .. memberStart[k + 1])
    int stride = 0;              // classes rounded up to a multiple of 8
    std::vector<int16_t> coarse; // 24 pairs of rows of `stride` classes' coarse sums (coarseBounds)
    std::vector<double> tileMean; // 3 per variant, from the fine cells
    // For a library of many classes, the tree that finds a block's best pictures (then `coarse`
    // stays empty).
    LikenessSearch tree;

    const quint8 *fineOf(int v) const { return (spread.empty() ? fine : spread.data()) + static_cast<size_t>(v) * 192; }
    int firstOf(int q) const { return q * perTile; }
    int endOf(int q) const { return std::min(variants, (q + 1) * perTile); }
};

void coarseSums(const quint8 *fine, int (&out)[48])
{
    likenessCoarseSums(fine, out);
}

// A 4 x 4 signature spread over the fine cells: every fine cell takes its coarse cell's value.
void spreadCoarse(const int (&mean)[3][16], quint8 *fine)
{
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 64; ++n)
            fine[64 * k + n] = static_cast<quint8>(std::clamp(mean[k][likenessCoarseCell(n)], 0, 255));
}

// Sorts the variants into classes of equal fine cells: by a hash of the cells, equal hashes
// compared byte for byte, each class numbered by its first variant (the same on every run).
void groupEqualSignatures(Library &lib, int threads)
{
    const int n = lib.variants;
    std::vector<quint64> hash(static_cast<size_t>(n));
    parallelFor(threads, (n + 4095) / 4096, [&](int chunk) {
        for (int v = chunk * 4096, end = std::min(n, v + 4096); v < end; ++v) {
            const quint8 *cells = lib.fineOf(v);
            quint64 h = 0x9e3779b97f4a7c15ULL;
            for (int w = 0; w < 192; w += 8) {
                quint64 word;
                std::memcpy(&word, cells + w, 8);
                h = (h ^ word) * 0xff51afd7ed558ccdULL;
                h ^= h >> 29;
            }
            hash[static_cast<size_t>(v)] = h;
        }
    });
    // The variants dealt into 256 buckets by their hash's top byte, in increasing order within
    // each (a counting sort); each bucket is then sorted by hash on a thread of its own.
    constexpr int kBuckets = 256;
    std::vector<int> start(kBuckets + 1, 0);
    for (int v = 0; v < n; ++v)
        ++start[static_cast<size_t>(hash[static_cast<size_t>(v)] >> 56) + 1];
    for (int b = 0; b < kBuckets; ++b)
        start[static_cast<size_t>(b) + 1] += start[static_cast<size_t>(b)];
    std::vector<int> order(static_cast<size_t>(n));
    {
        std::vector<int> next(start.begin(), start.end() - 1);
        for (int v = 0; v < n; ++v)
            order[static_cast<size_t>(next[static_cast<size_t>(hash[static_cast<size_t>(v)] >> 56)]++)] = v;
    }
    // Per variant, the first variant with its cells; within a run of one hash the variants come
    // in increasing order, so that first one is met before the others.
    std::vector<int> firstEqual(static_cast<size_t>(n));
    parallelFor(threads, kBuckets, [&](int b) {
        const auto first = order.begin() + start[static_cast<size_t>(b)], last = order.begin() + start[static_cast<size_t>(b) + 1];
        std::sort(first, last, [&](int x, int y) {
            return hash[static_cast<size_t>(x)] != hash[static_cast<size_t>(y)] ? hash[static_cast<size_t>(x)] < hash[static_cast<size_t>(y)] : x < y;
        });
        std::vector<int> seen;
        for (auto run = first; run != last;) {
            auto end = run + 1;
            while (end != last && hash[static_cast<size_t>(*end)] == hash[static_cast<size_t>(*run)])
                ++end;
            seen.clear();
            for (auto at = run; at != end; ++at) {
                const int v = *at;
                int found = v;
                for (const int u : seen)
                    if (std::memcmp(lib.fineOf(u), lib.fineOf(v), 192) == 0) {
                        found = u;
                        break;
                    }
                if (found == v)
                    seen.push_back(v);
                firstEqual[static_cast<size_t>(v)] = found;
            }
            run = end;
        }
    });
    lib.classOf.assign(static_cast<size_t>(n), -1);
    lib.classes = 0;
    for (int v = 0; v < n; ++v) {
        const int first = firstEqual[static_cast<size_t>(v)];
        lib.classOf[static_cast<size_t>(v)] = first == v ? lib.classes++ : lib.classOf[static_cast<size_t>(first)];
    }
    // Each class's variants, in increasing order.
    lib.memberStart.assign(static_cast<size_t>(lib.classes) + 1, 0);
    for (int v = 0; v < n; ++v)
        ++lib.memberStart[static_cast<size_t>(lib.classOf[static_cast<size_t>(v)]) + 1];
    for (int k = 0; k < lib.classes; ++k)
        lib.memberStart[static_cast<size_t>(k) + 1] += lib.memberStart[static_cast<size_t>(k)];
    lib.members.resize(static_cast<size_t>(n));
    std::vector<int> next(lib.memberStart.begin(), lib.memberStart.end() - 1);
    for (int v = 0; v < n; ++v)
        lib.members[static_cast<size_t>(next[static_cast<size_t>(lib.classOf[static_cast<size_t>(v)])]++)] = v;
}

Library makeLibrary(const MosaicState &state, bool useCoarse, double beta)
{
    Library lib;
    lib.perTile = variantsPerTile(state.flip);
    if (state.listImgBase.isEmpty())
        return lib;
    const QList<ImgBase> &images = state.listImgBase.at(0).images;
    lib.variants = images.size();
    lib.pictures = (lib.variants + lib.perTile - 1) / lib.perTile;
    if (useCoarse || state.fineSignatures.size() != static_cast<size_t>(lib.variants) * 192) {
        lib.spread.resize(static_cast<size_t>(lib.variants) * 192);
        for (int v = 0; v < lib.variants; ++v)
            spreadCoarse(images.at(v).mean, lib.spread.data() + static_cast<size_t>(v) * 192);
    } else {
        lib.fine = state.fineSignatures.data();
    }
    groupEqualSignatures(lib, state.threads);
    if (LikenessSearch::worthwhile(lib.classes)) {
        LikenessClasses classes;
        classes.fine = lib.fineOf(0);
        classes.variants = lib.variants;
        classes.pictures = lib.pictures;
        classes.perTile = lib.perTile;
        classes.classes = lib.classes;
        classes.memberStart = lib.memberStart.data();
        classes.members = lib.members.data();
        lib.tree.build(classes, beta, state.threads);
    }
    std::vector<int> firstOfClass(static_cast<size_t>(lib.classes), -1);
    for (int v = lib.variants - 1; v >= 0; --v)
        firstOfClass[static_cast<size_t>(lib.classOf[v])] = v;
    lib.stride = lib.tree.built() ? 0 : (lib.classes + 7) / 8 * 8;
    lib.coarse.assign(static_cast<size_t>(lib.stride) * 48, 0);
    parallelFor(state.threads, lib.stride > 0 ? (lib.classes + 1023) / 1024 : 0, [&](int chunk) {
        for (int k = chunk * 1024, end = std::min(lib.classes, k + 1024); k < end; ++k) {
            int sums[48];
            coarseSums(lib.fineOf(firstOfClass[static_cast<size_t>(k)]), sums);
            for (int r = 0; r < 48; ++r)
                lib.coarse[(static_cast<size_t>(r / 2) * lib.stride + k) * 2 + r % 2] = static_cast<int16_t>(sums[r]);
        }
    });
    lib.tileMean.resize(static_cast<size_t>(lib.variants) * 3);
    parallelFor(state.threads, (lib.variants + 1023) / 1024, [&](int chunk) {
        for (int v = chunk * 1024, end = std::min(lib.variants, v + 1024); v < end; ++v) {
            for (int k = 0; k < 3; ++k) {
                int total = 0;
                for (int n = 0; n < 64; ++n)
                    total += lib.fineOf(v)[64 * k + n];
                lib.tileMean[3 * static_cast<size_t>(v) + k] = total / 64.0;
            }
        }
    });
    return lib;
}

// The block's samples: fine cells from the reference, or its 4 x 4 cells spread, and the mean of
// every pixel of its rectangle.
void sampleBlock(const MosaicState &state, const QImage &ref, const Block &block, int row, int column,
                 bool useCoarse, BlockSample &out)
{
    const double bw = blockWidth(state.blockSize, state.ratio);
    const int x0 = static_cast<int>(static_cast<double>(column * state.blockSize) * static_cast<double>(state.ratio));
    const int y0 = row * state.blockSize;
    const int width = std::min(static_cast<int>(bw), ref.width() - x0);
    const int height = std::min(state.blockSize, ref.height() - y0);
    if (useCoarse) {
        spreadCoarse(block.mean, out.fine);
    } else {
        fineCells(ref, QRect(x0, y0, width, height), out.fine);
    }
    long long sum[3] = {0, 0, 0};
    for (int y = y0; y < y0 + height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(ref.constScanLine(y));
        for (int x = x0; x < x0 + width; ++x) {
            sum[0] += qRed(line[x]);
            sum[1] += qGreen(line[x]);
            sum[2] += qBlue(line[x]);
        }
    }
    const double area = std::max(1.0, static_cast<double>(width) * height);
    for (int k = 0; k < 3; ++k)
        out.mean[k] = sum[k] / area;
}

// A set of the numbers 0 .. n - 1 that a search empties at its start in constant time: a member
// holds the set's current generation, and all are cleared only when the generations wrap around.
class MarkedSet {
public:
    // Empties the set, with room for the numbers under n.
    void clear(size_t n)
    {
        if (marks.size() < n)
            marks.resize(n, 0);
        if (++generation == 0) {
            std::fill(marks.begin(), marks.end(), 0);
            generation = 1;
        }
    }
    bool contains(size_t i) const { return marks[i] == generation; }
    void insert(size_t i) { marks[i] = generation; }
    // Whether i was not in the set yet; it is now.
    bool add(size_t i)
    {
        if (marks[i] == generation)
            return false;
        marks[i] = generation;
        return true;
    }

private:
    std::vector<unsigned> marks;
    unsigned generation = 0;
};

// bestPictures for a library with many variants alike (copies of photos: far fewer classes than
// variants), with the block's coarse bounds: the classes are taken in increasing order of bound, each class measured once for all
// its variants, until the next class's bound is above the cost of the keep-th best picture found.
// A picture not yet met, or whose other variants are not, has nothing left below that cost: the
// kept pictures and their order are those of the search over every picture.
template <typename Allowed>
std::vector<Candidate> bestPicturesByClass(const Library &lib, const quint8 *block, double beta, int keep, Allowed allowed,
                                           const double *bounds)
{
    // Per picture, its best variant met so far (valid for the pictures in `seen`).
    thread_local std::vector<Candidate> best;
    thread_local MarkedSet seen;
    if (best.size() < static_cast<size_t>(lib.pictures))
        best.resize(static_cast<size_t>(lib.pictures));
    seen.clear(static_cast<size_t>(lib.pictures));
    thread_local std::vector<int> order;
    order.resize(static_cast<size_t>(lib.classes));
    std::iota(order.begin(), order.end(), 0);
    auto lessBound = [&](int a, int b) {
        return bounds[static_cast<size_t>(a)] < bounds[static_cast<size_t>(b)] || (bounds[static_cast<size_t>(a)] == bounds[static_cast<size_t>(b)] && a < b);
    };
    std::vector<int> met; // pictures met, once each
    std::vector<Candidate> ranked;
    double cutoff = kNoCost; // the keep-th best cost found (or above it: it only falls)
    const size_t total = order.size();
    constexpr size_t kChunk = 64;
    for (size_t from = 0; from < total;) {
        // The next chunk of classes in order of bound.
        const size_t to = std::min(total, from + kChunk);
        if (to < total)
            std::nth_element(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to),
                             order.end(), lessBound);
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to), lessBound);
        bool done = false;
        for (size_t at = from; at < to; ++at) {
            const int k = order[at];
            if (bounds[static_cast<size_t>(k)] > cutoff) {
                done = true;
                break;
            }
            double cost = -1;
            for (int m = lib.memberStart[static_cast<size_t>(k)], end = lib.memberStart[static_cast<size_t>(k) + 1]; m < end; ++m) {
                const int v = lib.members[static_cast<size_t>(m)];
                const int q = v / lib.perTile;
                if (!allowed(q))
                    continue;
                if (cost < 0)
                    cost = fullCost(lib.fineOf(v), block, beta);
                Candidate &b = best[static_cast<size_t>(q)];
                if (seen.add(static_cast<size_t>(q))) {
                    b = Candidate{cost, q, v};
                    met.push_back(q);
                } else if (cost < b.cost || (cost == b.cost && v < b.variant)) {
                    b.cost = cost;
                    b.variant = v;
                }
            }
        }
        if (done)
            break;
        from = to;
        if (static_cast<int>(met.size()) >= keep && keep > 0) {
            ranked.clear();
            for (const int q : met)
                ranked.push_back(best[static_cast<size_t>(q)]);
            std::nth_element(ranked.begin(), ranked.begin() + (keep - 1), ranked.end(), better);
            cutoff = ranked[static_cast<size_t>(keep) - 1].cost;
        }
    }
    ranked.clear();
    for (const int q : met)
        ranked.push_back(best[static_cast<size_t>(q)]);
    const size_t kept = std::min(ranked.size(), static_cast<size_t>(std::max(0, keep)));
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), better);
    ranked.resize(kept);
    return ranked;
}

// The best `keep` pictures for one block, each with its best variant, in order (better first).
// With `allowed`, only the pictures it accepts count.
// `given`: the block's coarse bounds when already found (coarseBoundsFour). `hint`: a list found
// for a block near this one, whose pictures are measured first.
template <typename Allowed>
std::vector<Candidate> bestPictures(const Library &lib, const quint8 *block, double beta, int keep, Allowed allowed,
                                    const double *given = nullptr, const std::vector<Candidate> *hint = nullptr)
{
    if (lib.tree.built()) {
        const std::function<bool(int)> filter = allowed;
        return lib.tree.best(block, keep, &filter);
    }
    thread_local std::vector<double> own;
    if (!given) {
        int blockCoarse[48];
        coarseSums(block, blockCoarse);
        own.resize(static_cast<size_t>(lib.stride));
        likenessCoarseBounds(lib.coarse.data(), lib.stride, blockCoarse, beta, own.data());
    }
    const double *bounds = given ? given : own.data();
    if (2 * lib.classes <= lib.variants)
        return bestPicturesByClass(lib, block, beta, keep, allowed, bounds);
    // The cost of a class, once measured in this search (for the classes in `measured`).
    thread_local std::vector<double> classCost;
    thread_local MarkedSet measured;
    if (classCost.size() < static_cast<size_t>(lib.classes))
        classCost.resize(static_cast<size_t>(lib.classes));
    measured.clear(static_cast<size_t>(lib.classes));

    // Some pictures are measured first, so that the cost to beat is low from the start: those of
    // the hint (a neighbour's best are likely to be among this block's), else the `keep` of
    // least bound; the others follow in order. Which pictures are kept, in which order, does not
    // depend on the order they are met in: a bound equal to the cost to beat passes over only a
    // later picture.
    thread_local std::vector<double> least;
    thread_local std::vector<char> first; // 1: measured first, 2: not allowed
    thread_local std::vector<int> order;
    least.resize(static_cast<size_t>(lib.pictures));
    first.assign(static_cast<size_t>(lib.pictures), 0);
    order.clear();
    const bool leastKnown = !hint;
    for (int q = 0; q < lib.pictures && leastKnown; ++q) {
        if (!allowed(q)) {
            first[static_cast<size_t>(q)] = 2;
            continue;
        }
        double m = kNoCost;
        for (int v = lib.firstOf(q), end = lib.endOf(q); v < end; ++v)
            m = std::min(m, bounds[lib.classOf[static_cast<size_t>(v)]]);
        least[static_cast<size_t>(q)] = m;
        order.push_back(q);
    }
    if (hint) {
        for (const Candidate &c : *hint) {
            if (first[static_cast<size_t>(c.picture)] != 0)
                continue;
            const bool yes = allowed(c.picture);
            if (yes)
                order.push_back(c.picture);
            first[static_cast<size_t>(c.picture)] = yes ? 1 : 2;
        }
    }
    const size_t seeds = std::min(order.size(), static_cast<size_t>(std::max(0, keep)));
    auto lessBound = [&](int a, int b) {
        return least[static_cast<size_t>(a)] < least[static_cast<size_t>(b)] || (least[static_cast<size_t>(a)] == least[static_cast<size_t>(b)] && a < b);
    };
    if (leastKnown) {
        if (seeds < order.size())
            std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(seeds), order.end(), lessBound);
        for (size_t k = 0; k < seeds; ++k)
            first[static_cast<size_t>(order[k])] = 1;
    }

    std::vector<Candidate> heap; // the worst kept on top
    heap.reserve(keep + 1);
    auto worseOnTop = [](const Candidate &a, const Candidate &b) { return better(a, b); };
    auto consider = [&](int q) {
        const bool full = static_cast<int>(heap.size()) >= keep;
        const Candidate worst = full ? heap.front() : Candidate{kNoCost, std::numeric_limits<int>::max(), -1};
        // A bound above the cost to beat cannot beat it, nor one equal to it for a later picture.
        auto beaten = [&](double bound) { return bound > worst.cost || (bound == worst.cost && q > worst.picture); };
        if (leastKnown && full && beaten(least[static_cast<size_t>(q)]))
            return;
        Candidate best{kNoCost, q, -1};
        for (int v = lib.firstOf(q), end = lib.endOf(q); v < end; ++v) {
            const int k = lib.classOf[static_cast<size_t>(v)];
            if ((full && beaten(bounds[k])) || bounds[k] >= best.cost)
                continue;
            if (!measured.contains(k)) {
                classCost[k] = fullCost(lib.fineOf(v), block, beta);
                measured.insert(k);
            }
            const double cost = classCost[k];
            if (cost < best.cost) {
                best.cost = cost;
                best.variant = v;
            }
        }
        if (best.variant < 0 || (full && !better(best, heap.front())))
            return;
        if (full) {
            std::pop_heap(heap.begin(), heap.end(), worseOnTop);
            heap.pop_back();
        }
        heap.push_back(best);
        std::push_heap(heap.begin(), heap.end(), worseOnTop);
    };
    for (size_t k = 0; k < order.size(); ++k)
        if (first[static_cast<size_t>(order[k])] == 1)
            consider(order[k]);
    for (int q = 0; q < lib.pictures; ++q)
        if (first[static_cast<size_t>(q)] == 0 && (leastKnown || allowed(q)))
            consider(q);
    std::sort(heap.begin(), heap.end(), better);
    return heap;
}


// The classic method's best `keep` pictures for a block: the signature distance (earliest variant
// and picture on a tie), every variant measured.
std::vector<Candidate> classicBest(const QList<ImgBase> &variants, const Library &lib, const Block &block, int keep,
                                   const std::function<bool(int)> &allowed)
{
    std::vector<Candidate> all;
    for (int q = 0; q < lib.pictures; ++q) {
        if (!allowed(q))
            continue;
        Candidate best{kNoCost, q, -1};
        for (int v = lib.firstOf(q), end = lib.endOf(q); v < end; ++v) {
            const double c = CandidateIndex::distance(variants.at(v).mean, block.mean);
            if (c < best.cost) {
                best.cost = c;
                best.variant = v;
            }
        }
        if (best.variant >= 0)
            all.push_back(best);
    }
    const size_t kept = std::min<size_t>(all.size(), static_cast<size_t>(std::max(0, keep)));
    std::partial_sort(all.begin(), all.begin() + kept, all.end(), better);
    all.resize(kept);
    return all;
}

// The permutation `assignment` of 0..n-1 that makes sum_a cost[a * n + assignment[a]] least, for
// n up to kMost (the Hungarian method, potentials form; ties go to the first found, the same on
// every run).
constexpr int kMost = 9;
void cheapestAssignment(const double *cost, int n, int *assignment)
{
    const double inf = std::numeric_limits<double>::infinity();
    double u[kMost + 1] = {}, v[kMost + 1] = {};
    int p[kMost + 1] = {}, way[kMost + 1] = {};
    for (int i = 1; i <= n; ++i) {
        p[0] = i;
        int j0 = 0;
        double minv[kMost + 1];
        char used[kMost + 1];
        std::fill(minv, minv + n + 1, inf);
        std::fill(used, used + n + 1, 0);
        do {
            used[j0] = 1;
            const int i0 = p[j0];
            double delta = inf;
            int j1 = 0;
            for (int j = 1; j <= n; ++j) {
                if (used[j])
                    continue;
                const double cur = cost[static_cast<size_t>(i0 - 1) * n + (j - 1)] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (int j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const int j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0);
    }
    for (int j = 1; j <= n; ++j)
        assignment[p[j] - 1] = j - 1;
}

// A pair of one picture closer than the distance costs this much more than any choice of tiles:
// the rule comes first, the likeness after it.
constexpr double kConflict = 1e15;

// The choices of one pass's blocks, with what changing them costs.
struct Assignment {
    Assignment(const Library &lib, const std::vector<BlockSample> &samples, std::vector<std::vector<Candidate>> &lists,
               double beta)
        : lib(lib), samples(samples), lists(lists), beta(beta)
    {
    }

    const Library &lib;
    const std::vector<BlockSample> &samples;
    std::vector<std::vector<Candidate>> &lists;
    double beta;
    int rows = 0;
    int columns = 0;
    int d = 0;
    struct Site {
        int row;
        int column;
    };
    std::vector<Site> sites;
    std::vector<int> siteAt;
    std::vector<int> earlier; // empty, or the picture an earlier pass shows per block
    int maxUses = 0;
    bool useEvery = false;
    std::vector<int> usedBefore; // per picture, with maxUses
    int threads = 0;
    // With the classic method: its signatures and its distance are the cost (blocks per site).
    const QList<ImgBase> *classicVariants = nullptr;
    std::vector<const Block *> classicBlocks;

    // The best `keep` pictures of site i that `allowed` accepts, better first.
    std::vector<Candidate> search(int i, int keep, const std::function<bool(int)> &allowed) const
    {
        if (!classicVariants)
            return bestPictures(lib, samples[i].fine, beta, keep, allowed);
        return classicBest(*classicVariants, lib, *classicBlocks[i], keep, allowed);
    }

    std::vector<int> picture;
    std::vector<int> variant;
    std::vector<double> cost;
    std::vector<std::vector<int>> uses; // per picture, its sites

    int count() const { return static_cast<int>(sites.size()); }

    // Per cell of the grid (row x columns + column), the picture its site shows, -1 for none.
    std::vector<int> shown;
    // Per site, the copies of its own picture too close to it (conflicts(picture[i], i, -1)), and
    // their sum over the sites.
    std::vector<int> clash;
    long long clashes = 0;
    // Placed sites whose cost is kHuge or more (none but for pictures no cell measures).
    static constexpr double kHuge = kConflict / 64;
    int hugeCosts = 0;

    int cellOf(int i) const { return sites[i].row * columns + sites[i].column; }

    // Per window (by its first cell), whether a site it reads (its own and those within the
    // distance of them) has changed since it was last found to gain nothing.
    static constexpr int kSide = 3;
    std::vector<char> windowDirty;
    void markWindows(int i)
    {
        const int reach = kSide - 1 + std::max(0, d);
        const int r0 = std::max(0, sites[i].row - reach), r1 = std::min(rows - 1, sites[i].row + std::max(0, d));
        const int c0 = std::max(0, sites[i].column - reach), c1 = std::min(columns - 1, sites[i].column + std::max(0, d));
        for (int r = r0; r <= r1; ++r)
            std::fill(windowDirty.begin() + static_cast<std::ptrdiff_t>(r) * columns + c0,
                      windowDirty.begin() + static_cast<std::ptrdiff_t>(r) * columns + c1 + 1, 1);
    }

    void prepare()
    {
        picture.assign(count(), -1);
        variant.assign(count(), -1);
        cost.assign(count(), kNoCost);
        uses.assign(lib.pictures, {});
        shown.assign(static_cast<size_t>(rows) * columns, -1);
        windowDirty.assign(static_cast<size_t>(rows) * columns, 1);
        clash.assign(count(), 0);
        clashes = 0;
        hugeCosts = 0;
        changeCount = 0;
        siteChanged.assign(count(), 0);
        pictureChanged.assign(lib.pictures, 0);
        pictureChanges.assign(lib.pictures, {});
        earlierCells.clear();
        if (!earlier.empty()) {
            earlierCells.assign(lib.pictures, {});
            for (int cell = 0; cell < static_cast<int>(earlier.size()); ++cell)
                if (earlier[cell] >= 0)
                    earlierCells[earlier[cell]].push_back(cell);
        }
    }

    // Per picture, the cells (row x columns + column, increasing) where an earlier pass shows it.
    std::vector<std::vector<int>> earlierCells;

    // What a choice read of the assignment beyond its own site and its own picture's copies
    // near it: the copies near it of the pictures of its list's first `listRead` places (also
    // their uses, with a use limit), the pictures whose every site it looked at (their costs and
    // conflicts), the copies of a picture near another site, whether there were conflicts
    // anywhere; or everything, when the whole library was searched or too much was read to be
    // kept. A choice made on an earlier state is the one the present state gives when nothing it
    // read has changed since (unchangedSince).
    struct Reads {
        static constexpr int kKept = 16;
        int listRead = 0;
        int walked = 0;
        int walkedPicture[kKept];
        int nearCount = 0;
        int nearPicture[kKept];
        int nearSite[kKept];
        bool everything = false;
        int noClashes = -1; // -1: not read, else whether there were none
        int noHuge = -1;    // likewise for costs of kHuge or more
        void sawList(int places) { listRead = std::max(listRead, places); }
        void sawSites(int q)
        {
            if (walked < kKept)
                walkedPicture[walked++] = q;
            else
                everything = true;
        }
        void sawNear(int q, int site)
        {
            if (nearCount < kKept) {
                nearPicture[nearCount] = q;
                nearSite[nearCount++] = site;
            } else {
                everything = true;
            }
        }
    };

    // Changes made so far; per site and per picture the number of the last change that touched
    // it (a picture is touched when a site takes it or gives it up, or a site showing it takes it
    // again with another variant); per picture, the changes that touched it (number, site).
    long long changeCount = 0;
    std::vector<long long> siteChanged;
    std::vector<long long> pictureChanged;
    std::vector<std::vector<std::pair<long long, int>>> pictureChanges;

    // Whether a change after `since` touched picture q at a site within the distance of site i.
    bool changedNear(int q, int i, long long since) const
    {
        if (pictureChanged[q] <= since)
            return false;
        const std::vector<std::pair<long long, int>> &changes = pictureChanges[q];
        for (auto at = changes.rbegin(); at != changes.rend() && at->first > since; ++at)
            if (near(at->second, i))
                return true;
        return false;
    }

    // Whether site i's choice that read `reads` when changeCount was `since` is the one the
    // present state gives: nothing it read changed since.
    bool unchangedSince(const Reads &reads, int i, long long since) const
    {
        if (changeCount == since)
            return true;
        if (reads.everything || siteChanged[i] > since)
            return false;
        if (reads.noClashes >= 0 && (clashes == 0) != (reads.noClashes == 1))
            return false;
        if (reads.noHuge >= 0 && (hugeCosts == 0) != (reads.noHuge == 1))
            return false;
        const int p = picture[i];
        if (p >= 0 && (useEvery ? pictureChanged[p] > since : changedNear(p, i, since)))
            return false;
        const std::vector<Candidate> &list = lists[i];
        for (int place = 0; place < reads.listRead; ++place) {
            const int q = list[place].picture;
            if (maxUses > 0 ? pictureChanged[q] > since : changedNear(q, i, since))
                return false;
        }
        for (int k = 0; k < reads.walked; ++k)
            if (pictureChanged[reads.walkedPicture[k]] > since)
                return false;
        for (int k = 0; k < reads.nearCount; ++k)
            if (changedNear(reads.nearPicture[k], reads.nearSite[k], since))
                return false;
        return true;
    }

    void place(int i, int q, int v, double c)
    {
        const int old = picture[i];
        ++changeCount;
        siteChanged[i] = changeCount;
        if (old >= 0) {
            pictureChanged[old] = changeCount;
            pictureChanges[old].push_back({changeCount, i});
        }
        if (q >= 0 && q != old) {
            pictureChanged[q] = changeCount;
            pictureChanges[q].push_back({changeCount, i});
        }
        if (old >= 0) {
            std::vector<int> &list = uses[old];
            list.erase(std::find(list.begin(), list.end(), i));
        }
        hugeCosts += (q >= 0 && !(c < kHuge)) - (old >= 0 && !(cost[i] < kHuge));
        picture[i] = q;
        variant[i] = v;
        cost[i] = c;
        if (q >= 0)
            uses[q].push_back(i);
        if (old == q)
            return;
        markWindows(i);
        if (nearCosts)
            nearCostsAfter(i, q);
        if (d <= 0)
            return;
        // The sites near i that show the picture it leaves have one copy fewer close to them, those
        // that show its new one a copy more.
        shown[static_cast<size_t>(cellOf(i))] = q;
        const int r0 = std::max(0, sites[i].row - d), r1 = std::min(rows - 1, sites[i].row + d);
        const int c0 = std::max(0, sites[i].column - d), c1 = std::min(columns - 1, sites[i].column + d);
        for (int r = r0; r <= r1; ++r)
            for (int col = c0; col <= c1; ++col) {
                const int j = siteAt[static_cast<size_t>(r) * columns + col];
                if (j < 0 || j == i || picture[j] < 0)
                    continue;
                const int delta = (picture[j] == q) - (picture[j] == old);
                clash[j] += delta;
                clashes += delta;
            }
        const int mine = conflicts(q, i, -1);
        clashes += mine - clash[i];
        clash[i] = mine;
    }

    int usesOf(int q) const { return static_cast<int>(uses[q].size()) + (usedBefore.empty() ? 0 : usedBefore[q]); }
    bool roomFor(int q) const { return maxUses <= 0 || usesOf(q) < maxUses; }
    // Whether the site may give up its picture without leaving that picture unused.
    bool mayLeave(int i) const
    {
        const int q = picture[i];
        return !useEvery || q < 0 || usesOf(q) > 1;
    }

    bool near(int a, int b) const
    {
        return std::abs(sites[a].row - sites[b].row) <= d && std::abs(sites[a].column - sites[b].column) <= d;
    }

    // Copies of q that site i would be too close to, not counting sites i and ignore.
    int conflicts(int q, int i, int ignore) const { return conflictsUpTo(q, i, ignore, std::numeric_limits<int>::max()); }
    bool anyConflict(int q, int i, int ignore) const { return conflictsUpTo(q, i, ignore, 0) > 0; }

    // conflicts(q, i, ignore) when it is at most `limit`, else some count above `limit`.
    int conflictsUpTo(int q, int i, int ignore, int limit) const
    {
        if (d <= 0 || q < 0)
            return 0;
        const int r0 = std::max(0, sites[i].row - d), r1 = std::min(rows - 1, sites[i].row + d);
        const int c0 = std::max(0, sites[i].column - d), c1 = std::min(columns - 1, sites[i].column + d);
        int n = 0;
        const std::vector<int> &list = uses[q];
        if (static_cast<long long>(list.size()) * 4 <= static_cast<long long>(r1 - r0 + 1) * (c1 - c0 + 1)) {
            for (int u : list)
                if (u != i && u != ignore && near(u, i) && ++n > limit)
                    return n;
        } else {
            // A picture shown often: the cells of the square read instead of its list, sites i
            // and ignore taken off first.
            n = -(picture[i] == q) - (ignore >= 0 && ignore != i && picture[ignore] == q && near(ignore, i));
            for (int r = r0; r <= r1 && n <= limit; ++r) {
                const int *line = shown.data() + static_cast<size_t>(r) * columns;
                for (int c = c0; c <= c1; ++c)
                    n += line[c] == q;
            }
            if (n > limit)
                return n;
        }
        return n + earlierNear(q, i);
    }

    // The cells of the square around site i where an earlier pass shows q.
    int earlierNear(int q, int i) const
    {
        if (earlierCells.empty() || d <= 0 || q < 0 || earlierCells[q].empty())
            return 0;
        // The cells of q in each row of the square, by the sorted list of where q shows.
        const std::vector<int> &cells = earlierCells[q];
        const int r0 = std::max(0, sites[i].row - d), r1 = std::min(rows - 1, sites[i].row + d);
        const int c0 = std::max(0, sites[i].column - d), c1 = std::min(columns - 1, sites[i].column + d);
        int n = 0;
        for (int r = r0; r <= r1; ++r) {
            const auto first = std::lower_bound(cells.begin(), cells.end(), r * columns + c0);
            const auto last = std::upper_bound(first, cells.end(), r * columns + c1);
            n += static_cast<int>(last - first);
        }
        return n;
    }

    // The cost of picture q on site i, its best variant: from the site's list when there, else
    // measured.
    Candidate costOn(int i, int q) const
    {
        if (listSlots) {
            const Candidate listed = costOnListed(i, q);
            if (listed.variant >= 0)
                return listed;
        } else {
            for (const Candidate &c : lists[i])
                if (c.picture == q)
                    return c;
        }
        return measure(i, q);
    }

    // The cost of picture q on site i (its best variant), measured.
    Candidate measure(int i, int q) const
    {
        Candidate best{kNoCost, q, -1};
        for (int v = lib.firstOf(q), end = lib.endOf(q); v < end; ++v) {
            const double c = classicVariants ? CandidateIndex::distance(classicVariants->at(v).mean, classicBlocks[i]->mean)
                                             : fullCost(lib.fineOf(v), samples[i].fine, beta);
            if (c < best.cost) {
                best.cost = c;
                best.variant = v;
            }
        }
        return best;
    }

    // The best picture with no copy too close and room left, by the whole library when the site's
    // list has none; picture -1 when there is none at all.
    Candidate bestAllowed(int i, int ignore = -1, Reads *reads = nullptr) const
    {
        const std::vector<Candidate> &list = lists[i];
        for (size_t place = 0; place < list.size(); ++place) {
            const Candidate &c = list[place];
            if ((c.picture == picture[i] || roomFor(c.picture)) && !anyConflict(c.picture, i, ignore)) {
                if (reads)
                    reads->sawList(static_cast<int>(place) + 1);
                return c;
            }
        }
        if (reads)
            reads->everything = true;
        const std::vector<Candidate> found = search(i, 1, [&](int q) {
            return (q == picture[i] || roomFor(q)) && !anyConflict(q, i, ignore);
        });
        return found.empty() ? Candidate{kNoCost, -1, -1} : found.front();
    }

    // The greedy scan in grid order; the number of sites that had to repeat a picture nearby.
    int scan()
    {
        prepare();
        int forced = 0;
        for (int i = 0; i < count(); ++i) {
            Candidate c = bestAllowed(i);
            if (c.picture < 0) {
                c = leastBad(i);
                ++forced;
            }
            place(i, c.picture, c.variant, c.cost);
        }
        return forced;
    }

    // When every picture is excluded: the one whose nearest copy is farthest, then the cheapest.
    Candidate leastBad(int i) const
    {
        std::vector<int> nearest(lib.pictures, std::numeric_limits<int>::max());
        auto see = [&](int q, int r, int c) {
            if (q >= 0)
                nearest[q] = std::min(nearest[q], std::max(std::abs(r - sites[i].row), std::abs(c - sites[i].column)));
        };
        for (int q = 0; q < lib.pictures; ++q)
            for (int u : uses[q])
                if (u != i)
                    see(q, sites[u].row, sites[u].column);
        if (!earlier.empty())
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    see(earlier[static_cast<size_t>(r) * columns + c], r, c);
        int farthest = -1;
        for (int q = 0; q < lib.pictures; ++q)
            if (roomFor(q))
                farthest = std::max(farthest, nearest[q]);
        const std::vector<Candidate> found = search(i, 1, [&](int q) { return nearest[q] == farthest && roomFor(q); });
        if (!found.empty())
            return found.front();
        const std::vector<Candidate> any = search(i, 1, [](int) { return true; });
        return any.empty() ? Candidate{kNoCost, -1, -1} : any.front();
    }

    // Moves and swaps until none gains, then the exact re-assignment of small windows, and again
    // while a window gains (a few times at most).
    void refine(int rounds, const CancelToken *cancel)
    {
        indexLists();
        for (int again = 0; again < 2 && !CancelToken::cancelled(cancel); ++again) {
            movesAndSwaps(rounds, cancel);
            if (rounds <= 0 || !reassignWindows(cancel))
                return;
        }
    }

    static_assert(kSide * kSide <= kMost, "a window's order is found for at most kMost members");
    struct WindowChoice {
        bool gains = false;
        int n = 0;
        int members[kSide * kSide];
        Candidate chosen[kSide * kSide];
    };

    // The window of kSide x kSide cells whose first cell is (r, c): whether giving its sites'
    // pictures back in another order lowers the total cost (conflicts with copies outside the
    // window counted as in moves), found exactly.
    WindowChoice windowChoice(int r, int c) const
    {
        WindowChoice w;
        int *members = w.members;
        int n = 0;
        for (int y = r; y < std::min(rows, r + kSide); ++y)
            for (int x = c; x < std::min(columns, c + kSide); ++x) {
                const int j = siteAt[static_cast<size_t>(y) * columns + x];
                if (j >= 0 && picture[j] >= 0)
                    members[n++] = j;
            }
        w.n = n;
        if (n < 2)
            return w;
        // A picture shown twice in the window (possible when the distance is below its side)
        // would meet itself in a permutation, which the costs below do not see.
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (picture[members[a]] == picture[members[b]])
                    return w;
        // cost[a][b]: picture of member b on member a.
        Candidate choice[kSide * kSide * kSide * kSide];
        bool prefersOther = false;
        for (int a = 0; a < n; ++a) {
            if (clash[members[a]] > 0)
                prefersOther = true;
            for (int b = 0; b < n; ++b) {
                const int q = picture[members[b]];
                choice[a * n + b] = a == b ? Candidate{cost[members[a]], q, variant[members[a]]} : nearCost(members[a], members[b]);
                prefersOther = prefersOther || choice[a * n + b].cost < cost[members[a]];
            }
        }
        // Conflicts only add to the others' costs: when every member, free of conflicts, costs
        // least with its own picture, the order it has is the cheapest.
        if (!prefersOther)
            return w;
        // With the conflicts: copies outside the window (and an earlier pass's) that a picture
        // would be too near. Inside it, each picture shows on its own member only, so the copies
        // that count are those of the rectangle the members' squares cover, less the window.
        double matrix[kMost * kMost];
        const int r0 = std::max(0, r - d), r1 = std::min(rows - 1, r + kSide - 1 + d);
        const int c0 = std::max(0, c - d), c1 = std::min(columns - 1, c + kSide - 1 + d);
        for (int b = 0; b < n; ++b) {
            const int q = picture[members[b]];
            int around[64];
            int found = 0;
            bool many = false;
            if (d > 0) {
                const std::vector<int> &list = uses[q];
                if (static_cast<long long>(list.size()) * 4 <= static_cast<long long>(r1 - r0 + 1) * (c1 - c0 + 1)) {
                    for (int u : list) {
                        const int y = sites[u].row, x = sites[u].column;
                        if (y < r0 || y > r1 || x < c0 || x > c1 || (y >= r && y < r + kSide && x >= c && x < c + kSide))
                            continue;
                        if (found == 64) {
                            many = true;
                            break;
                        }
                        around[found++] = y * columns + x;
                    }
                } else {
                    for (int y = r0; y <= r1 && !many; ++y) {
                        const int *line = shown.data() + static_cast<size_t>(y) * columns;
                        for (int x = c0; x <= c1; ++x) {
                            if (line[x] != q || (y >= r && y < r + kSide && x >= c && x < c + kSide))
                                continue;
                            if (found == 64) {
                                many = true;
                                break;
                            }
                            around[found++] = y * columns + x;
                        }
                    }
                }
            }
            for (int a = 0; a < n; ++a) {
                int outside = 0;
                if (d > 0 && many) {
                    const int inside = b != a && near(members[b], members[a]) ? 1 : 0;
                    outside = conflicts(q, members[a], -1) - inside;
                } else if (d > 0) {
                    const int y = sites[members[a]].row, x = sites[members[a]].column;
                    for (int k = 0; k < found; ++k)
                        outside += std::abs(around[k] / columns - y) <= d && std::abs(around[k] % columns - x) <= d;
                    outside += earlierNear(q, members[a]);
                }
                matrix[static_cast<size_t>(a) * n + b] = choice[a * n + b].cost + kConflict * outside;
            }
        }
        double now = 0;
        for (int a = 0; a < n; ++a)
            now += matrix[static_cast<size_t>(a) * n + a];
        int best[kMost];
        cheapestAssignment(matrix, n, best);
        double total = 0;
        for (int a = 0; a < n; ++a)
            total += matrix[static_cast<size_t>(a) * n + best[a]];
        if (!(total < now - 1e-6 * std::max(1.0, std::abs(now))))
            return w;
        w.gains = true;
        for (int a = 0; a < n; ++a)
            w.chosen[a] = choice[a * n + best[a]];
        return w;
    }

    // Every window of the grid, in grid order, given its best order. True when one gained.
    //
    // A window's choice depends only on its members and on where their pictures show in its
    // rectangle (its own cells and those within the distance of them). The windows of a few rows
    // are first found in parallel on the state before those rows; then, in grid order, the choice
    // of a window whose members and whose pictures' places in the rectangle no change since has
    // touched stands as found, and the others are found again, so that the result is that of one
    // window after the other at any thread count.
    bool reassignWindows(const CancelToken *cancel)
    {
        bool gained = false;
        const int across = columns - 1;
        const bool parallel = workerCount(threads) > 1;
        constexpr int kLines = 2;
        std::vector<WindowChoice> ahead;
        std::vector<char> found;
        fillNearCosts();
        for (int r = 0; r + 1 < rows && !CancelToken::cancelled(cancel); r += kLines) {
            const int items = std::min(kLines, rows - 1 - r) * across;
            if (parallel) {
                ahead.resize(static_cast<size_t>(items));
                found.assign(static_cast<size_t>(items), 0);
                constexpr int kRun = 8;
                parallelFor(threads, (items + kRun - 1) / kRun, [&](int run) {
                    for (int k = run * kRun; k < std::min(items, run * kRun + kRun); ++k) {
                        const int y = r + k / across, x = k % across;
                        if (windowDirty[static_cast<size_t>(y) * columns + x]) {
                            ahead[static_cast<size_t>(k)] = windowChoice(y, x);
                            found[static_cast<size_t>(k)] = 1;
                        }
                    }
                });
            }
            const long long since = changeCount;
            for (int k = 0; k < items; ++k) {
                const int y = r + k / across, x = k % across;
                // A window nothing near has changed since it gained nothing gains nothing now.
                char &dirty = windowDirty[static_cast<size_t>(y) * columns + x];
                if (!dirty)
                    continue;
                dirty = 0;
                const bool stands = parallel && found[static_cast<size_t>(k)]
                                    && windowUnchangedSince(ahead[static_cast<size_t>(k)], y, x, since);
                const WindowChoice w = stands ? ahead[static_cast<size_t>(k)] : windowChoice(y, x);
                if (!w.gains)
                    continue;
                for (int a = 0; a < w.n; ++a)
                    place(w.members[a], w.chosen[a].picture, w.chosen[a].variant, w.chosen[a].cost);
                gained = true;
            }
        }
        nearCosts.reset();
        return gained;
    }

    // Whether the window of first cell (y, x), found as w when changeCount was `since`, is found
    // the same now: what its choice reads is its members' pictures and costs, and the copies of
    // those pictures in the rectangle its members' squares cover.
    bool windowUnchangedSince(const WindowChoice &w, int y, int x, long long since) const
    {
        if (changeCount == since)
            return true;
        for (int a = 0; a < w.n; ++a)
            if (siteChanged[w.members[a]] > since)
                return false;
        const int reach = std::max(0, d);
        const int r0 = y - reach, r1 = y + kSide - 1 + reach, c0 = x - reach, c1 = x + kSide - 1 + reach;
        for (int a = 0; a < w.n; ++a) {
            const int q = picture[w.members[a]];
            if (q < 0 || pictureChanged[q] <= since)
                continue;
            const std::vector<std::pair<long long, int>> &changes = pictureChanges[q];
            for (auto at = changes.rbegin(); at != changes.rend() && at->first > since; ++at) {
                const Site &site = sites[at->second];
                if (site.row >= r0 && site.row <= r1 && site.column >= c0 && site.column <= c1)
                    return false;
            }
        }
        return true;
    }

    // While windows are looked at: per site, the cost on it of the picture of each site of the
    // 5 x 5 square around it (the members of a window are that near one another), kept up to
    // date as pictures change.
    static constexpr int kNear = 2 * (kSide - 1) + 1;
    std::unique_ptr<Candidate[]> nearCosts; // each site's part set by the thread that fills it

    void fillNearCosts()
    {
        nearCosts.reset(new Candidate[static_cast<size_t>(count()) * kNear * kNear]);
        constexpr int kRun = 64;
        parallelFor(threads, (count() + kRun - 1) / kRun, [&](int run) {
            for (int a = run * kRun; a < std::min(count(), run * kRun + kRun); ++a) {
                std::fill(nearCosts.get() + nearSlot(a, -(kSide - 1), -(kSide - 1)),
                          nearCosts.get() + nearSlot(a + 1, -(kSide - 1), -(kSide - 1)), Candidate{kNoCost, -1, -1});
                for (int dy = -(kSide - 1); dy <= kSide - 1; ++dy)
                    for (int dx = -(kSide - 1); dx <= kSide - 1; ++dx) {
                        const int y = sites[a].row + dy, x = sites[a].column + dx;
                        if (y < 0 || y >= rows || x < 0 || x >= columns)
                            continue;
                        const int b = siteAt[static_cast<size_t>(y) * columns + x];
                        if (b >= 0 && picture[b] >= 0)
                            nearCosts[nearSlot(a, dy, dx)] = costOn(a, picture[b]);
                    }
            }
        });
    }

    size_t nearSlot(int a, int dy, int dx) const
    {
        return static_cast<size_t>(a) * kNear * kNear + static_cast<size_t>((dy + kSide - 1) * kNear + dx + kSide - 1);
    }

    // The cost on site a of the picture of site b, a site of the square around it.
    Candidate nearCost(int a, int b) const
    {
        const Candidate &known = nearCosts[nearSlot(a, sites[b].row - sites[a].row, sites[b].column - sites[a].column)];
        return known.picture == picture[b] ? known : costOn(a, picture[b]);
    }

    // After site i took picture q: the costs of q on the sites around it.
    void nearCostsAfter(int i, int q)
    {
        for (int dy = -(kSide - 1); dy <= kSide - 1; ++dy)
            for (int dx = -(kSide - 1); dx <= kSide - 1; ++dx) {
                const int y = sites[i].row + dy, x = sites[i].column + dx;
                if (y < 0 || y >= rows || x < 0 || x >= columns)
                    continue;
                const int a = siteAt[static_cast<size_t>(y) * columns + x];
                if (a >= 0)
                    nearCosts[nearSlot(a, -dy, -dx)] = q >= 0 ? costOn(a, q) : Candidate{kNoCost, -1, -1};
            }
    }

    struct SiteChoice {
        int other = -1;    // the site swapped with, or -1
        Candidate here{kNoCost, -1, -1}; // picture -1: no change
        Candidate there{kNoCost, -1, -1};
    };

    // The move or swap site i would make now: a move to the best picture allowed there, else a
    // swap with a site showing a picture this one would rather have. With `reads`, what it read
    // is noted there.
    SiteChoice siteChoice(int i, bool improving, Reads *reads = nullptr) const
    {
        SiteChoice s;
        const int p = picture[i];
        const int now = clash[i];
        if (now == 0 && !improving)
            return s;
        const double current = cost[i] + kConflict * now;
        if (mayLeave(i)) {
            const Candidate c = now > 0 ? bestAllowed(i, -1, reads) : firstBetterAllowed(i, reads);
            if (c.picture >= 0 && c.picture != p && c.cost < current) {
                s.here = c;
                return s;
            }
        }
        findSwap(i, now, s, reads);
        return s;
    }

    void movesAndSwaps(int rounds, const CancelToken *cancel)
    {
        // After a full round, only the sites near a change are looked at again; when they give
        // nothing, a full round confirms that nothing gains any more.
        std::vector<char> dirty(count(), 1);
        bool full = true;
        std::vector<int> visit;
        std::vector<SiteChoice> ahead;
        std::vector<Reads> aheadReads;
        for (int round = 0; !CancelToken::cancelled(cancel); ++round) {
            std::vector<int> changed;
            const bool improving = round < rounds;
            // Every choice of the round is made first in parallel on the state at its start; in
            // site order, those that read nothing changed since stand as made (on the state they
            // read they come out the same), the others are made again one after the other.
            visit.clear();
            for (int i = 0; i < count(); ++i)
                if (full || dirty[i])
                    visit.push_back(i);
            const int items = static_cast<int>(visit.size());
            const bool parallel = workerCount(threads) > 1 && items >= 32;
            if (parallel) {
                ahead.resize(static_cast<size_t>(items));
                aheadReads.assign(static_cast<size_t>(items), Reads());
                constexpr int kRun = 16;
                parallelFor(threads, (items + kRun - 1) / kRun, [&](int run) {
                    if (CancelToken::cancelled(cancel))
                        return;
                    for (int k = run * kRun; k < std::min(items, run * kRun + kRun); ++k)
                        ahead[static_cast<size_t>(k)] = siteChoice(visit[static_cast<size_t>(k)], improving,
                                                                   &aheadReads[static_cast<size_t>(k)]);
                });
            }
            // A round can take seconds when most sites are near a copy: a cancel leaves it at
            // once (the assignment is then thrown away).
            if (CancelToken::cancelled(cancel))
                return;
            const long long since = changeCount;
            for (int k = 0; k < items; ++k) {
                if (CancelToken::cancelled(cancel))
                    return;
                const int i = visit[static_cast<size_t>(k)];
                const SiteChoice s = parallel && unchangedSince(aheadReads[static_cast<size_t>(k)], i, since)
                                         ? ahead[static_cast<size_t>(k)]
                                         : siteChoice(i, improving);
                if (s.here.picture < 0)
                    continue;
                changed.push_back(i);
                if (s.other >= 0) {
                    place(s.other, s.there.picture, s.there.variant, s.there.cost);
                    changed.push_back(s.other);
                }
                place(i, s.here.picture, s.here.variant, s.here.cost);
            }
            if (changed.empty()) {
                if (full)
                    return;
                full = true;
                std::fill(dirty.begin(), dirty.end(), 1);
                continue;
            }
            full = false;
            std::fill(dirty.begin(), dirty.end(), 0);
            const int reach = std::max(1, d);
            for (int i : changed) {
                dirty[i] = 1;
                for (int r = std::max(0, sites[i].row - reach); r <= std::min(rows - 1, sites[i].row + reach); ++r)
                    for (int c = std::max(0, sites[i].column - reach); c <= std::min(columns - 1, sites[i].column + reach); ++c) {
                        const int j = siteAt[static_cast<size_t>(r) * columns + c];
                        if (j >= 0)
                            dirty[j] = 1;
                    }
            }
        }
    }

    Candidate firstBetterAllowed(int i, Reads *reads = nullptr) const
    {
        const std::vector<Candidate> &list = lists[i];
        size_t place = 0;
        for (; place < list.size(); ++place) {
            const Candidate &c = list[place];
            if (!(c.cost < cost[i]))
                break;
            if (c.picture != picture[i] && roomFor(c.picture) && !anyConflict(c.picture, i, -1)) {
                if (reads)
                    reads->sawList(static_cast<int>(place) + 1);
                return c;
            }
        }
        if (reads)
            reads->sawList(static_cast<int>(place));
        return Candidate{kNoCost, -1, -1};
    }

    // A swap of site i (with `now` conflicts) and a site showing one of its best pictures that
    // lowers cost plus conflicts: s.other, s.here (for i) and s.there (for s.other) when found.
    void findSwap(int i, int now, SiteChoice &s, Reads *reads = nullptr) const
    {
        const int p = picture[i];
        // The site's best few pictures only: further down its list a swap seldom gains, and every
        // candidate costs a look at each site showing it.
        constexpr int kSwapCandidates = 8;
        int tried = 0;
        const std::vector<Candidate> &list = lists[i];
        if (reads) {
            reads->noClashes = clashes == 0 ? 1 : 0;
            reads->noHuge = hugeCosts == 0 ? 1 : 0;
        }
        // The swap with site u, when it gains.
        auto gainsWith = [&](const Candidate &c, int u, int newHere) {
            const int thereNow = clash[u];
            const int newHereSwapped = newHere - (near(u, i) ? 1 : 0);
            const int room = now + thereNow - newHereSwapped; // conflicts p may meet at u
            const bool finite = cost[i] + cost[u] < kConflict / 16;
            if (room < 0 && finite)
                return false;
            // Near a copy, the copies p would meet at u are counted before p's cost there is looked
            // up (a read that misses the cache, for every site showing each of i's pictures): most
            // such swaps leave more copies than they remove. Elsewhere the cost rules most out.
            int newThere = -1;
            auto countThere = [&] {
                if (reads)
                    reads->sawNear(p, u);
                newThere = conflictsUpTo(p, u, i, finite ? room : std::numeric_limits<int>::max());
                return !(newThere > room && finite);
            };
            if (now > 0 && !countThere())
                return false;
            const Candidate back = costOnListed(u, p);
            if (back.variant < 0)
                return false;
            if (now == 0 && !(c.cost + back.cost < cost[i] + cost[u]))
                return false;
            if (now == 0 && !countThere())
                return false;
            const double before = cost[i] + cost[u] + kConflict * (now + thereNow);
            const double after = c.cost + back.cost + kConflict * (newHereSwapped + newThere);
            if (!(after < before))
                return false;
            s.other = u;
            s.here = c;
            s.there = back;
            return true;
        };
        for (size_t place = 0; place < list.size(); ++place) {
            const Candidate &c = list[place];
            const int q = c.picture;
            if (q == p)
                continue;
            if ((now == 0 && !(c.cost < cost[i])) || (now == 0 && ++tried > kSwapCandidates))
                break;
            if (reads)
                reads->sawList(static_cast<int>(place) + 1);
            // Each conflict outweighs any gain in cost: a swap that leaves more conflicts than it
            // removes is passed over before its costs are read. With none anywhere, q near i twice
            // rules out every site showing q.
            const int newHere = conflicts(q, i, -1);
            if (clashes == 0 && newHere > 1)
                continue;
            if (clashes == 0 && newHere == 1 && hugeCosts == 0) {
                // With no conflict anywhere and every cost below kHuge, a site showing q that is
                // not near i would leave q near i once more than it removes: only the one copy of
                // q near i can be swapped with (none when that copy is an earlier pass's).
                const int u = siteShowingNear(q, i);
                if (u >= 0 && gainsWith(c, u, newHere))
                    return;
                continue;
            }
            if (reads)
                reads->sawSites(q);
            for (int u : uses[q])
                if (gainsWith(c, u, newHere))
                    return;
        }
    }

    // A site of this pass within the distance of site i (not i) that shows q, or -1.
    int siteShowingNear(int q, int i) const
    {
        const int r0 = std::max(0, sites[i].row - d), r1 = std::min(rows - 1, sites[i].row + d);
        const int c0 = std::max(0, sites[i].column - d), c1 = std::min(columns - 1, sites[i].column + d);
        const std::vector<int> &list = uses[q];
        if (static_cast<long long>(list.size()) * 4 <= static_cast<long long>(r1 - r0 + 1) * (c1 - c0 + 1)) {
            for (int u : list)
                if (u != i && near(u, i))
                    return u;
            return -1;
        }
        for (int r = r0; r <= r1; ++r) {
            const int *line = shown.data() + static_cast<size_t>(r) * columns;
            for (int c = c0; c <= c1; ++c)
                if (line[c] == q) {
                    const int u = siteAt[static_cast<size_t>(r) * columns + c];
                    if (u >= 0 && u != i)
                        return u;
                }
        }
        return -1;
    }

    // The cost of p on site u when p is in u's list (swaps only look there).
    Candidate costOnListed(int u, int p) const
    {
        const quint64 *table = listSlots.get() + slotStart[u];
        const quint32 mask = static_cast<quint32>(slotStart[u + 1] - slotStart[u]) - 1;
        const quint64 key = static_cast<quint64>(static_cast<quint32>(p) + 1) << 32;
        for (quint32 at = slotOf(p) & mask;; at = (at + 1) & mask) {
            const quint64 slot = table[at];
            if (slot == 0)
                return Candidate{kNoCost, p, -1};
            if ((slot & ~quint64(0xffffffff)) == key)
                return lists[u][slot & 0xffffffff];
        }
    }

    // Per site, its list's places by picture: an open-addressed table of (picture + 1, place),
    // at least 1.5 times as long as the list, filled in list order (so that the earlier place of a
    // picture is found first), 0 for an empty slot.
    std::unique_ptr<quint64[]> listSlots; // each site's part cleared by the thread that fills it
    std::vector<size_t> slotStart;        // per site, and one past the last
    static quint32 slotOf(int p) { return (static_cast<quint32>(p) * 2654435761u) >> 7; }
    void indexLists()
    {
        slotStart.assign(count() + 1, 0);
        for (int i = 0; i < count(); ++i) {
            size_t length = 16;
            while (2 * length < 3 * lists[i].size())
                length *= 2;
            slotStart[i + 1] = slotStart[i] + length;
        }
        listSlots.reset(new quint64[slotStart[count()]]);
        constexpr int kRun = 64;
        parallelFor(threads, (count() + kRun - 1) / kRun, [&](int run) {
            for (int i = run * kRun; i < std::min(count(), run * kRun + kRun); ++i) {
                quint64 *table = listSlots.get() + slotStart[i];
                std::fill(table, listSlots.get() + slotStart[i + 1], quint64(0));
                const quint32 mask = static_cast<quint32>(slotStart[i + 1] - slotStart[i]) - 1;
                for (size_t place = 0; place < lists[i].size(); ++place) {
                    const int p = lists[i][place].picture;
                    quint32 at = slotOf(p) & mask;
                    while (table[at] != 0)
                        at = (at + 1) & mask;
                    table[at] = (static_cast<quint64>(static_cast<quint32>(p) + 1) << 32) | place;
                }
            }
        });
    }

    // The use limits met by the cheapest flow of sites to pictures over the whole library; the
    // distance rule is left to refine(). Lists that the pricing needed longer are left longer.
    bool assignWithLimits(const CancelToken *cancel);
};

// A flow problem and its solver, owned together: a solver left to finish on its own keeps what
// it reads.
struct FlowProblem {
    using Graph = lemon::SmartDigraph;
    using Simplex = lemon::NetworkSimplex<Graph, long long, long long>;
    Graph graph;
    std::optional<Graph::ArcMap<long long>> upper, cost;
    std::optional<Graph::NodeMap<long long>> supply;
    std::optional<Simplex> simplex;
};

// Whether the solver found the optimal flow. The solver looks at no token: it runs on a thread of
// its own while the calling thread watches the token, and a cancel returns nothing at once, the
// solver then ending alone (with the problem it shares). Without a token, or when the system
// refuses a thread, it runs on the calling thread.
std::optional<bool> solveFlow(const std::shared_ptr<FlowProblem> &flow, const CancelToken *cancel)
{
    auto task = std::make_shared<std::packaged_task<bool()>>(
        [flow] { return flow->simplex->run() == FlowProblem::Simplex::OPTIMAL; });
    std::future<bool> solved = task->get_future();
    bool beside = cancel != nullptr;
    if (beside) {
        try {
            std::thread([task] { (*task)(); }).detach();
        } catch (const std::system_error &) {
            beside = false;
        }
    }
    if (!beside)
        (*task)();
    while (solved.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (CancelToken::cancelled(cancel))
            return std::nullopt;
    return solved.get();
}

// The graph library's arc maps trip GCC's uninitialised-use analysis once inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
bool Assignment::assignWithLimits(const CancelToken *cancel)
{
    prepare();
    const int n = count();
    const int pictures = lib.pictures;
    using Graph = FlowProblem::Graph;
    using Simplex = FlowProblem::Simplex;

    // The flow is found over few arcs and the others are priced: an arc of site i to picture q
    // that the graph lacks would lower the total only if its cost were under pi(q) - pi(i), the
    // potentials of the flow found; every arc that could is added and the flow found again, until
    // none could. The flow is then the cheapest of the whole graph of every site to every picture.
    // Every graph has a flow: a site may go to no picture and a picture may stay short of its one
    // use, each at a price (`penalty`) taken higher when a flow still pays it.
    std::vector<std::vector<Candidate>> arcs(n);
    constexpr int kFirst = 8;
    long long highest = 1;
    for (int i = 0; i < n; ++i) {
        arcs[i].assign(lists[i].begin(), lists[i].begin() + std::min<int>(kFirst, lists[i].size()));
        if (!lists[i].empty())
            highest = std::max(highest, std::llround(lists[i].back().cost));
    }
    // The potentials' size stays within (nodes x penalty), far below the integers' range.
    const long long ceiling = std::numeric_limits<long long>::max() / 8 / (static_cast<long long>(n) + pictures + 2);
    long long penalty = std::min(ceiling, 8 * highest + 1);
    std::vector<long long> sitePotential(n), picturePotential(pictures);

    for (int round = 0; !CancelToken::cancelled(cancel); ++round) {
        size_t total = 0;
        for (int i = 0; i < n; ++i)
            total += arcs[i].size();
        const auto flow = std::make_shared<FlowProblem>();
        Graph &g = flow->graph;
        g.reserveNode(n + pictures + 1);
        g.reserveArc(static_cast<int>(total + n + 2 * static_cast<size_t>(pictures)));
        std::vector<Graph::Node> site(n), pic(pictures);
        for (int i = 0; i < n; ++i)
            site[i] = g.addNode();
        for (int q = 0; q < pictures; ++q)
            pic[q] = g.addNode();
        const Graph::Node sink = g.addNode();
        const std::vector<std::vector<Candidate>> inGraph = arcs;
        std::vector<Graph::Arc> chosen;
        chosen.reserve(total);
        for (int i = 0; i < n; ++i)
            for (const Candidate &c : arcs[i])
                chosen.push_back(g.addArc(site[i], pic[c.picture]));
        std::vector<Graph::Arc> unplaced(n), first(useEvery ? pictures : 0), rest(pictures);
        for (int i = 0; i < n; ++i)
            unplaced[i] = g.addArc(site[i], sink);
        for (int q = 0; q < pictures; ++q) {
            if (useEvery)
                first[q] = g.addArc(pic[q], sink);
            rest[q] = g.addArc(pic[q], sink);
        }
        Graph::ArcMap<long long> &upper = flow->upper.emplace(g, 1);
        Graph::ArcMap<long long> &arcCost = flow->cost.emplace(g, 0);
        Graph::NodeMap<long long> &supply = flow->supply.emplace(g, 0);
        size_t at = 0;
        for (int i = 0; i < n; ++i)
            for (const Candidate &c : arcs[i])
                arcCost[chosen[at++]] = std::llround(c.cost);
        for (int i = 0; i < n; ++i)
            arcCost[unplaced[i]] = penalty;
        for (int q = 0; q < pictures; ++q) {
            const int before = usedBefore.empty() ? 0 : usedBefore[q];
            const int room = maxUses > 0 ? std::max(0, maxUses - before) : n;
            if (useEvery) {
                // The picture's first use earns the penalty back.
                upper[first[q]] = std::min(room, 1);
                arcCost[first[q]] = -penalty;
                upper[rest[q]] = std::max(0, room - 1);
            } else {
                upper[rest[q]] = room;
            }
        }
        for (int i = 0; i < n; ++i)
            supply[site[i]] = 1;
        supply[sink] = -n;
        Simplex &simplex = flow->simplex.emplace(g);
        simplex.upperMap(upper).costMap(arcCost).supplyMap(supply);
        const std::optional<bool> optimal = solveFlow(flow, cancel);
        if (!optimal)
            return false;
        if (!*optimal)
            break;
        const long long base = simplex.potential(sink);
        for (int i = 0; i < n; ++i)
            sitePotential[i] = simplex.potential(site[i]) - base;
        for (int q = 0; q < pictures; ++q)
            picturePotential[q] = simplex.potential(pic[q]) - base;
        // A picture the flow leaves unused may take the least potential its arcs allow (0, or
        // the penalty when it must be used), fewer arcs then being priced for it.
        {
            std::vector<char> used(pictures, 0);
            size_t k = 0;
            for (int i = 0; i < n; ++i)
                for (const Candidate &c : inGraph[i])
                    if (simplex.flow(chosen[k++]) > 0)
                        used[c.picture] = 1;
            for (int q = 0; q < pictures; ++q)
                if (!used[q])
                    picturePotential[q] = std::min(picturePotential[q], useEvery && upper[first[q]] > 0 ? penalty : 0);
        }

        // The pictures by decreasing potential: outside a site's list, whose costs are at least
        // its last one's, only those of potential above that cost plus the site's can enter.
        std::vector<int> byPotential(pictures);
        std::iota(byPotential.begin(), byPotential.end(), 0);
        std::sort(byPotential.begin(), byPotential.end(), [&](int a, int b) {
            return picturePotential[a] > picturePotential[b] || (picturePotential[a] == picturePotential[b] && a < b);
        });
        std::vector<long long> falling(pictures);
        for (int k = 0; k < pictures; ++k)
            falling[k] = picturePotential[byPotential[k]];
        // How many pictures have a potential above t.
        auto above = [&](long long t) {
            return static_cast<int>(std::upper_bound(falling.begin(), falling.end(), t, std::greater<long long>()) - falling.begin());
        };

        // Each site: the arcs it lacks that would lower the total, the most gaining few of them
        // added. Its list is made twice as long while too many pictures outside it might enter,
        // which are otherwise measured one by one. Arcs far from entering are let go, all but the
        // site's few best, so that the graph stays small; the pricing finds them again if needed.
        std::vector<char> added(n, 0);
        std::vector<size_t> offset(n + 1, 0);
        for (int i = 0; i < n; ++i)
            offset[i + 1] = offset[i] + arcs[i].size();
        constexpr int kKept = kFirst;
        constexpr int kMeasured = 64;
        constexpr int kLongest = 512; // longer lists would hold too much memory: measured instead
        constexpr size_t kFew = 16;
        parallelFor(threads, n, [&](int i) {
            if (CancelToken::cancelled(cancel))
                return;
            if (static_cast<int>(arcs[i].size()) > kKept) {
                std::vector<std::pair<long long, int>> keepers; // the flow's arc first, then by reduced cost
                for (size_t j = 0; j < arcs[i].size(); ++j) {
                    const Candidate &c = arcs[i][j];
                    const long long reduced = simplex.flow(chosen[offset[i] + j]) > 0
                                                  ? std::numeric_limits<long long>::min()
                                                  : std::llround(c.cost) + sitePotential[i] - picturePotential[c.picture];
                    keepers.push_back({reduced, static_cast<int>(j)});
                }
                std::partial_sort(keepers.begin(), keepers.begin() + kKept, keepers.end());
                keepers.resize(kKept);
                std::sort(keepers.begin(), keepers.end(), [](const auto &x, const auto &y) { return x.second < y.second; });
                std::vector<Candidate> kept;
                kept.reserve(kKept + kFew);
                for (const auto &k : keepers)
                    kept.push_back(arcs[i][k.second]);
                arcs[i] = std::move(kept);
            }
            thread_local MarkedSet inArcs, inList;
            inArcs.clear(pictures);
            inList.clear(pictures);
            for (const Candidate &c : arcs[i])
                inArcs.insert(c.picture);
            // Enough found in the list is enough for this round; else the list is made long enough
            // that few pictures outside it might enter.
            std::vector<std::pair<long long, Candidate>> found;
            size_t from = 0;
            int outside = 0; // the order's first pictures, measured
            for (;;) {
                const std::vector<Candidate> &list = lists[i];
                for (size_t j = from; j < list.size(); ++j) {
                    const Candidate &c = list[j];
                    inList.insert(c.picture);
                    const long long reduced = std::llround(c.cost) + sitePotential[i] - picturePotential[c.picture];
                    if (reduced < 0 && !inArcs.contains(c.picture))
                        found.push_back({reduced, c});
                }
                from = list.size();
                if (found.size() >= kFew || list.empty() || static_cast<int>(list.size()) >= pictures) {
                    outside = 0;
                    break;
                }
                outside = above(std::llround(list.back().cost) + sitePotential[i]);
                if (outside <= kMeasured || static_cast<int>(list.size()) >= kLongest)
                    break;
                lists[i] = search(i, std::min<int>(pictures, 2 * static_cast<int>(list.size())), [](int) { return true; });
            }
            for (int k = 0; k < outside; ++k) {
                const int q = byPotential[k];
                if (inList.contains(q) || inArcs.contains(q))
                    continue;
                const Candidate c = measure(i, q);
                const long long reduced = c.variant < 0 ? 0 : std::llround(c.cost) + sitePotential[i] - picturePotential[q];
                if (reduced < 0)
                    found.push_back({reduced, c});
            }
            const size_t kept = std::min(kFew, found.size());
            std::partial_sort(found.begin(), found.begin() + kept, found.end(), [](const auto &x, const auto &y) {
                return x.first < y.first || (x.first == y.first && x.second.picture < y.second.picture);
            });
            for (size_t k = 0; k < kept; ++k)
                arcs[i].push_back(found[k].second);
            added[i] = kept > 0;
        });
        if (CancelToken::cancelled(cancel))
            return false;
        const bool more = std::any_of(added.begin(), added.end(), [](char a) { return a != 0; });
        if (more)
            continue;
        // The cheapest flow of the whole graph: it pays no penalty when the limits can be met.
        bool paid = false;
        for (int i = 0; i < n; ++i)
            paid = paid || simplex.flow(unplaced[i]) > 0;
        for (int q = 0; q < pictures && useEvery; ++q)
            paid = paid || (upper[first[q]] > 0 && simplex.flow(first[q]) == 0);
        if (paid && penalty < ceiling) {
            penalty = penalty > ceiling / 16 ? ceiling : penalty * 16;
            continue;
        }
        if (paid)
            break;
        at = 0;
        for (int i = 0; i < n; ++i)
            for (const Candidate &c : inGraph[i])
                if (simplex.flow(chosen[at++]) > 0)
                    place(i, c.picture, c.variant, c.cost);
        return true;
    }
    if (CancelToken::cancelled(cancel))
        return false;
    // No flow meets them: the scan, which keeps the upper limit where it can.
    scan();
    return false;
}
#pragma GCC diagnostic pop

} // namespace

namespace {

bool decide(MosaicState &state, const QImage &reference, int numberOfBlockInALine, int numberOfBlockInAColumn,
            LikenessOutcome *outcome, EngineError *error, bool classic)
{
    auto fail = [&](EngineError why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size())
        return true;
    BlockGrid &grid = state.blocks[state.numPasse];
    const int rows = std::min<int>(numberOfBlockInAColumn, grid.size());
    const int columns = rows > 0 ? std::min<int>(numberOfBlockInALine, grid.at(0).size()) : 0;
    if (rows < 1 || columns < 1)
        return true;
    const double alpha = std::clamp(static_cast<double>(state.pull), 0.0, 1.0);
    const double beta = 2 * alpha - alpha * alpha;
    const int d = std::max(0, state.distanceMin);
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    const bool useCoarse = blockWidth(state.blockSize, state.ratio) < 8.0 || state.blockSize < 8 || W < 8 || H < 8;

    const Library lib = makeLibrary(state, useCoarse, beta);
    if (lib.variants < 1)
        return true;

    QImage ref = reference;
    if (!classic && ref.format() != QImage::Format_RGB32 && ref.format() != QImage::Format_ARGB32)
        ref = ref.convertToFormat(QImage::Format_ARGB32);

    // The blocks this pass fills, in grid order.
    struct Site {
        int row;
        int column;
    };
    std::vector<Site> sites;
    std::vector<int> siteAt(static_cast<size_t>(rows) * columns, -1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns && c < grid[r].size(); ++c) {
            Block &block = grid[r][c];
            block.shift[0] = block.shift[1] = block.shift[2] = 0;
            if (!isFilledThisPass(state, block))
                continue;
            block.tileIndex = Block::kNoTile;
            block.variantIndex = Block::kNoTile;
            siteAt[static_cast<size_t>(r) * columns + c] = static_cast<int>(sites.size());
            sites.push_back({r, c});
        }
    }
    const int count = static_cast<int>(sites.size());
    if (count == 0)
        return true;

    // Picture numbers of this pass by path, for what the earlier passes show.
    if (state.numPasse == 0)
        state.passPictures.clear();
    while (state.passPictures.size() <= state.numPasse)
        state.passPictures.append(QStringList());
    QStringList &paths = state.passPictures[state.numPasse];
    paths.clear();
    {
        const QList<ImgBase> &images = state.listImgBase.at(0).images;
        for (int v = 0; v < images.size(); v += lib.perTile)
            paths.append(images.at(v).path);
    }

    // Pictures an earlier pass shows, over every block of this pass its tile covers.
    std::vector<int> earlier(static_cast<size_t>(rows) * columns, -1);
    bool anyEarlier = false;
    if (state.numPasse > 0) {
        QHash<QString, int> pictureOfPath;
        for (int q = 0; q < paths.size(); ++q)
            pictureOfPath.insert(paths.at(q), q);
        for (int e = 0; e < state.numPasse && e < state.passPictures.size(); ++e) {
            const int scale = 1 << std::min(20, state.numPasse - e);
            const BlockGrid &old = state.blocks.at(e);
            const QStringList &oldPaths = state.passPictures.at(e);
            for (int r = 0; r < old.size() && r * scale < rows; ++r) {
                for (int c = 0; c < old[r].size() && c * scale < columns; ++c) {
                    const Block &b = old[r][c];
                    if (!b.placed || !b.hasTile())
                        continue;
                    const int oldPicture = b.variantIndex / lib.perTile;
                    const int q = oldPicture < oldPaths.size() ? pictureOfPath.value(oldPaths.at(oldPicture), -1) : -1;
                    if (q < 0)
                        continue;
                    for (int y = r * scale; y < std::min(rows, (r + 1) * scale); ++y)
                        for (int x = c * scale; x < std::min(columns, (c + 1) * scale); ++x)
                            earlier[static_cast<size_t>(y) * columns + x] = q;
                    anyEarlier = true;
                }
            }
        }
    }

    // Every block's samples and its best pictures, each block on its own.
    const int keep = std::min<long long>(lib.pictures, static_cast<long long>(2 * d + 1) * (2 * d + 1) + 16);
    std::vector<BlockSample> samples(count);
    std::vector<std::vector<Candidate>> lists(count);
    const CancelToken *cancel = state.cancel;
    constexpr int kRun = 16;
    parallelFor(state.threads, (count + kRun - 1) / kRun, [&](int run) {
        for (int i = run * kRun; i < std::min(count, run * kRun + kRun); ++i) {
            if (CancelToken::cancelled(cancel))
                return;
            const Site &site = sites[i];
            if (classic) {
                lists[i] = classicBest(state.listImgBase.at(0).images, lib, grid[site.row][site.column], keep,
                                       [](int) { return true; });
                continue;
            }
            sampleBlock(state, ref, grid[site.row][site.column], site.row, site.column, useCoarse, samples[i]);
        }
        if (classic)
            return;
        if (lib.tree.built()) {
            // The run's blocks side by side walk the tree together: they need much the same leaves.
            static_assert(kRun % LikenessSearch::kGroup == 0, "groups within a run");
            const int end = std::min(count, run * kRun + kRun);
            for (int i = run * kRun; i < end; i += LikenessSearch::kGroup) {
                if (CancelToken::cancelled(cancel))
                    return;
                const int n = std::min(LikenessSearch::kGroup, end - i);
                const quint8 *blocks[LikenessSearch::kGroup];
                for (int b = 0; b < n; ++b)
                    blocks[b] = samples[i + b].fine;
                lib.tree.bestOfGroup(blocks, n, keep, &lists[i]);
            }
            return;
        }
        // The bounds of four blocks at a time (one at a time for a library so large that four
        // runs of bounds would hold more than 2 MiB per thread), then each block's search.
        const int together = lib.stride <= (1 << 16) ? 4 : 1;
        thread_local std::vector<double> bounds;
        bounds.resize(static_cast<size_t>(lib.stride) * together);
        for (int i = run * kRun; i < std::min(count, run * kRun + kRun); i += together) {
            if (CancelToken::cancelled(cancel))
                return;
            const int n = std::min(together, count - i);
            int coarse[4][48];
            for (int b = 0; b < together; ++b)
                coarseSums(samples[i + std::min(b, n - 1)].fine, coarse[b]);
            if (together == 4)
                likenessCoarseBoundsFour(lib.coarse.data(), lib.stride, coarse, beta, bounds.data());
            else
                likenessCoarseBounds(lib.coarse.data(), lib.stride, coarse[0], beta, bounds.data());
            for (int b = 0; b < n; ++b) {
                // The block before in the run, when there is one, hints at this one's best.
                const std::vector<Candidate> *hint = i + b > run * kRun ? &lists[i + b - 1] : nullptr;
                lists[i + b] = bestPictures(lib, samples[i + b].fine, beta, keep, [](int) { return true; },
                                            bounds.data() + static_cast<size_t>(b) * lib.stride, hint);
            }
        }
    });
    if (CancelToken::cancelled(cancel))
        return fail(EngineError(EngineError::Kind::Cancelled));

    Assignment work(lib, samples, lists, beta);
    work.rows = rows;
    work.columns = columns;
    work.d = d;
    work.sites.reserve(count);
    for (const Site &site : sites)
        work.sites.push_back({site.row, site.column});
    work.siteAt = std::move(siteAt);
    work.earlier = anyEarlier ? std::move(earlier) : std::vector<int>();
    work.maxUses = state.maxUses;
    work.threads = state.threads;
    if (classic) {
        work.classicVariants = &state.listImgBase.at(0).images;
        for (const Site &site : sites)
            work.classicBlocks.push_back(&grid[site.row][site.column]);
    }
    work.useEvery = state.useEveryPhoto && state.numPasse == 0;
    if (state.maxUses > 0) {
        // Uses made by the earlier passes count against the limit.
        work.usedBefore.assign(lib.pictures, 0);
        for (int e = 0; e < state.numPasse; ++e) {
            QHash<QString, int> pictureOfPath;
            for (int q = 0; q < paths.size(); ++q)
                pictureOfPath.insert(paths.at(q), q);
            const QStringList &oldPaths = state.passPictures.at(e);
            for (const QList<Block> &line : state.blocks.at(e))
                for (const Block &b : line)
                    if (b.placed && b.hasTile() && b.variantIndex / lib.perTile < oldPaths.size()) {
                        const int q = pictureOfPath.value(oldPaths.at(b.variantIndex / lib.perTile), -1);
                        if (q >= 0)
                            ++work.usedBefore[q];
                    }
        }
    }

    // Limits no choice can meet are said before anything is chosen.
    if (work.useEvery && lib.pictures > count)
        return fail(EngineError(EngineError::Kind::MorePicturesThanBlocks, {QString::number(lib.pictures), QString::number(count)}));
    if (state.maxUses > 0) {
        long long room = 0;
        for (int q = 0; q < lib.pictures; ++q)
            room += std::max(0, state.maxUses - work.usedBefore[q]);
        if (room < count)
            return fail(EngineError(EngineError::Kind::UsesTooFew,
                                    {QString::number(lib.pictures), QString::number(state.maxUses), QString::number(count)}));
    }

    LikenessOutcome local;
    LikenessOutcome &result = outcome ? *outcome : local;
    const bool limited = (state.maxUses > 0 || work.useEvery) && !state.limitsByScan;
    if (limited) {
        result.limitsMet = work.assignWithLimits(cancel) && result.limitsMet;
    } else {
        result.forced += work.scan();
    }
    if (CancelToken::cancelled(cancel))
        return fail(EngineError(EngineError::Kind::Cancelled));
    // The classic method is not refined: only the distance rule is restored after the flow.
    const bool refine = state.refine && !classic;
    if (refine || state.maxUses > 0 || work.useEvery)
        work.refine(refine ? 1000 : 0, cancel);
    if (CancelToken::cancelled(cancel))
        return fail(EngineError(EngineError::Kind::Cancelled));
    // The flow knows no distance: the blocks the refinement could not part from a copy are told
    // as the scan tells its own.
    if (limited)
        result.forced += static_cast<int>(std::count_if(work.clash.begin(), work.clash.end(), [](int c) { return c > 0; }));

    for (int i = 0; i < count; ++i) {
        Block &block = grid[sites[i].row][sites[i].column];
        const int v = work.variant[i];
        if (v < 0)
            continue;
        block.tileIndex = 0;
        block.variantIndex = v;
        if (classic) {
            recordColourDifference(state, block);
            continue;
        }
        for (int k = 0; k < 3; ++k)
            block.shift[k] = static_cast<int>(std::floor(alpha * (samples[i].mean[k] - lib.tileMean[3 * static_cast<size_t>(v) + k]) + 0.5));
    }
    return true;
}

} // namespace

bool determinationLikeness(MosaicState &state, const QImage &reference, int numberOfBlockInALine,
                           int numberOfBlockInAColumn, LikenessOutcome *outcome, EngineError *error)
{
    return decide(state, reference, numberOfBlockInALine, numberOfBlockInAColumn, outcome, error, false);
}

bool limitClassicUses(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn,
                      LikenessOutcome *outcome, EngineError *error)
{
    return decide(state, QImage(), numberOfBlockInALine, numberOfBlockInAColumn, outcome, error, true);
}
