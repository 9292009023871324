#include "likenesssearch.h"

#include "parallel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESRA_COARSE_AVX2 1
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

namespace {

constexpr double kNoCost = std::numeric_limits<double>::infinity();

// 64 times the cost, from the integer sums: 64 * sum e^2 - beta * sum_k (sum_n e_kn)^2.
inline double scaledCost(long long squares, const long long (&channelSums)[3], double beta)
{
    const long long pullTerm = channelSums[0] * channelSums[0] + channelSums[1] * channelSums[1]
                               + channelSums[2] * channelSums[2];
    return static_cast<double>(64 * squares) - beta * static_cast<double>(pullTerm);
}

__attribute__((target_clones("avx2", "default")))
double scaledCostOf(const quint8 *tile, const quint8 *block, double beta)
{
    long long squares = 0;
    long long sums[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        int s = 0;
        int q = 0;
        for (int n = 0; n < 64; ++n) {
            const int e = static_cast<int>(tile[64 * k + n]) - static_cast<int>(block[64 * k + n]);
            s += e;
            q += e * e;
        }
        sums[k] = s;
        squares += q;
    }
    return scaledCost(squares, sums, beta);
}

// The coarse bounds of `stride` classes (a multiple of 8) against a block's:
// 16 * sum_c dS_c^2 - beta * sum_k (sum_c dS_kc)^2, never above a class's scaled cost (see the
// header). The coarse sums lie by pairs of rows: for pair p (rows 2p and 2p + 1, one channel),
// every class's two values side by side, `stride` classes after one another.
void coarseBoundsPlain(const int16_t *pairs, int stride, const int (&block)[48], double beta, double *out)
{
    for (int v = 0; v < stride; ++v) {
        int squares = 0;
        long long channel[3] = {0, 0, 0};
        for (int p = 0; p < 24; ++p) {
            const int16_t *cell = pairs + (static_cast<size_t>(p) * stride + v) * 2;
            const int e0 = cell[0] - block[2 * p], e1 = cell[1] - block[2 * p + 1];
            squares += e0 * e0 + e1 * e1;
            channel[p / 8] += e0 + e1;
        }
        out[v] = scaledCost(0, channel, beta) + static_cast<double>(16LL * squares);
    }
}

#ifdef TESRA_COARSE_AVX2
// The same, eight classes at a time: a coarse difference fits 16 bits (sums of four cells differ
// by at most 1020), and one multiply-add gives a class's two squares (or its two differences)
// summed in 32 bits.
__attribute__((target("avx2"))) void coarseBoundsAvx2(const int16_t *pairs, int stride, const int (&block)[48],
                                                      double beta, double *out)
{
    __m256i blockPair[24];
    for (int p = 0; p < 24; ++p)
        blockPair[p] = _mm256_set1_epi32(static_cast<int>((static_cast<quint32>(static_cast<quint16>(block[2 * p + 1])) << 16)
                                                          | static_cast<quint16>(block[2 * p])));
    const __m256i ones = _mm256_set1_epi16(1);
    for (int base = 0; base < stride; base += 8) {
        __m256i squares = _mm256_setzero_si256();
        __m256i sums[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int p = 0; p < 24; ++p) {
            const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs + (static_cast<size_t>(p) * stride + base) * 2));
            const __m256i e = _mm256_sub_epi16(cells, blockPair[p]);
            squares = _mm256_add_epi32(squares, _mm256_madd_epi16(e, e));
            sums[p / 8] = _mm256_add_epi32(sums[p / 8], _mm256_madd_epi16(e, ones));
        }
        alignas(32) int sq[8], s0[8], s1[8], s2[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(sq), squares);
        _mm256_store_si256(reinterpret_cast<__m256i *>(s0), sums[0]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(s1), sums[1]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(s2), sums[2]);
        for (int i = 0; i < 8; ++i) {
            const long long channel[3] = {s0[i], s1[i], s2[i]};
            out[base + i] = scaledCost(0, channel, beta) + static_cast<double>(16LL * sq[i]);
        }
    }
}


// The same for four blocks at once (out: four runs of `stride` bounds): every class's coarse sums
// are read once for the four, which is what bounds the plain search.
__attribute__((target("avx2"))) void coarseBoundsAvx2Four(const int16_t *pairs, int stride, const int (*block)[48],
                                                          double beta, double *out)
{
    constexpr int kBlocks = 4;
    const __m256i ones = _mm256_set1_epi16(1);
    for (int base = 0; base < stride; base += 8) {
        __m256i squares[kBlocks];
        __m256i sums[3][kBlocks];
        for (int b = 0; b < kBlocks; ++b)
            squares[b] = _mm256_setzero_si256();
        for (int k = 0; k < 3; ++k) {
            for (int b = 0; b < kBlocks; ++b)
                sums[k][b] = _mm256_setzero_si256();
            for (int p = 8 * k; p < 8 * k + 8; ++p) {
                const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs + (static_cast<size_t>(p) * stride + base) * 2));
                for (int b = 0; b < kBlocks; ++b) {
                    const __m256i pair = _mm256_set1_epi32(static_cast<int>((static_cast<quint32>(static_cast<quint16>(block[b][2 * p + 1])) << 16)
                                                                            | static_cast<quint16>(block[b][2 * p])));
                    const __m256i e = _mm256_sub_epi16(cells, pair);
                    squares[b] = _mm256_add_epi32(squares[b], _mm256_madd_epi16(e, e));
                    sums[k][b] = _mm256_add_epi32(sums[k][b], _mm256_madd_epi16(e, ones));
                }
            }
        }
        for (int b = 0; b < kBlocks; ++b) {
            alignas(32) int sq[8], s0[8], s1[8], s2[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(sq), squares[b]);
            _mm256_store_si256(reinterpret_cast<__m256i *>(s0), sums[0][b]);
            _mm256_store_si256(reinterpret_cast<__m256i *>(s1), sums[1][b]);
            _mm256_store_si256(reinterpret_cast<__m256i *>(s2), sums[2][b]);
            double *to = out + static_cast<size_t>(b) * stride + base;
            for (int i = 0; i < 8; ++i) {
                const long long channel[3] = {s0[i], s1[i], s2[i]};
                to[i] = scaledCost(0, channel, beta) + static_cast<double>(16LL * sq[i]);
            }
        }
    }
}
#endif

// coarseBounds for four blocks, into four runs of `stride` bounds.
void coarseBoundsFour(const int16_t *pairs, int stride, const int (*block)[48], double beta, double *out)
{
#ifdef TESRA_COARSE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        coarseBoundsAvx2Four(pairs, stride, block, beta, out);
        return;
    }
#endif
    for (int b = 0; b < 4; ++b)
        coarseBoundsPlain(pairs, stride, block[b], beta, out + static_cast<size_t>(b) * stride);
}

void coarseBounds(const int16_t *pairs, int stride, const int (&block)[48], double beta, double *out)
{
#ifdef TESRA_COARSE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        coarseBoundsAvx2(pairs, stride, block, beta, out);
        return;
    }
#endif
    coarseBoundsPlain(pairs, stride, block, beta, out);
}

} // namespace

double likenessScaledCost(const quint8 *tile, const quint8 *block, double beta)
{
    return scaledCostOf(tile, block, beta);
}

void likenessCoarseSums(const quint8 *fine, int (&out)[48])
{
    std::memset(out, 0, sizeof out);
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 64; ++n)
            out[16 * k + likenessCoarseCell(n)] += fine[64 * k + n];
}

void likenessCoarseBounds(const int16_t *pairs, int stride, const int (&block)[48], double beta, double *out)
{
    coarseBounds(pairs, stride, block, beta, out);
}

void likenessCoarseBoundsFour(const int16_t *pairs, int stride, const int (*block)[48], double beta, double *out)
{
    coarseBoundsFour(pairs, stride, block, beta, out);
}

namespace {

constexpr int kDims = LikenessSearch::kDims;

// g of a class's (or a block's) coarse sums (see the header).
void mapSums(const int (&sums)[48], double weight, double (&g)[kDims])
{
    for (int k = 0; k < 3; ++k) {
        int total = 0;
        for (int c = 0; c < 16; ++c)
            total += sums[16 * k + c];
        for (int c = 0; c < 16; ++c)
            g[16 * k + c] = 4.0 * sums[16 * k + c] - total / 4.0;
        g[48 + k] = weight * total;
    }
}

// The eigenvectors of a symmetric matrix (cyclic Jacobi rotations), as the rows of `vectors`, in
// decreasing order of eigenvalue.
void eigenvectors(double (&matrix)[kDims][kDims], double (&vectors)[kDims][kDims])
{
    double v[kDims][kDims];
    for (int i = 0; i < kDims; ++i)
        for (int j = 0; j < kDims; ++j)
            v[i][j] = i == j ? 1.0 : 0.0;
    double (&a)[kDims][kDims] = matrix;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0, diagonal = 0;
        for (int i = 0; i < kDims; ++i) {
            diagonal += a[i][i] * a[i][i];
            for (int j = i + 1; j < kDims; ++j)
                off += a[i][j] * a[i][j];
        }
        if (off <= 1e-30 * diagonal || off == 0)
            break;
        for (int p = 0; p < kDims; ++p) {
            for (int q = p + 1; q < kDims; ++q) {
                if (a[p][q] == 0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < kDims; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < kDims; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < kDims; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    int order[kDims];
    std::iota(order, order + kDims, 0);
    std::sort(order, order + kDims, [&](int x, int y) { return a[x][x] > a[y][y] || (a[x][x] == a[y][y] && x < y); });
    for (int r = 0; r < kDims; ++r)
        for (int k = 0; k < kDims; ++k)
            vectors[r][k] = v[k][order[r]];
}

} // namespace

bool LikenessSearch::worthwhile(int classes)
{
    return classes >= (1 << 18);
}

void LikenessSearch::project(const int (&sums)[48], double *onAxes, double *offAxes) const
{
    double g[kDims];
    mapSums(sums, weight, g);
    double length = 0;
    for (int k = 0; k < kDims; ++k) {
        g[k] -= centre[k];
        length += g[k] * g[k];
    }
    double along = 0;
    for (int a = 0; a < kAxes; ++a) {
        double x = 0;
        for (int k = 0; k < kDims; ++k)
            x += axes[a][k] * g[k];
        onAxes[a] = x;
        along += x * x;
    }
    *offAxes = std::sqrt(std::max(0.0, length - along));
}

double LikenessSearch::nodeBound(const Node &node, const double *onAxes, double offAxes) const
{
    double s = 0;
    for (int a = 0; a < kAxes; ++a) {
        const double x = onAxes[a];
        const double gap = x < node.low[a] ? node.low[a] - x : (x > node.high[a] ? x - node.high[a] : 0.0);
        s += gap * gap;
    }
    const double gap = offAxes < node.radiusLow ? node.radiusLow - offAxes : (offAxes > node.radiusHigh ? offAxes - node.radiusHigh : 0.0);
    return s + gap * gap;
}

void LikenessSearch::build(const LikenessClasses &library, double betaOfRender, int threads)
{
    lib = library;
    beta = betaOfRender;
    weight = std::sqrt(std::max(0.0, 1.0 - beta));
    nodes.clear();
    leafStart.clear();
    leafClasses.clear();
    leafSums.clear();
    leaves = 0;
    const int n = lib.classes;
    if (n < 1)
        return;
    auto sumsOf = [&](int k, int (&sums)[48]) {
        likenessCoarseSums(lib.fine + static_cast<size_t>(lib.members[lib.memberStart[k]]) * 192, sums);
    };

    // The principal axes of g, from an even sample of the classes.
    {
        const int samples = std::min(n, 8192);
        std::vector<double> g(static_cast<size_t>(samples) * kDims);
        for (int i = 0; i < samples; ++i) {
            int sums[48];
            sumsOf(static_cast<int>(static_cast<long long>(i) * n / samples), sums);
            double row[kDims];
            mapSums(sums, weight, row);
            std::copy(row, row + kDims, g.begin() + static_cast<std::ptrdiff_t>(i) * kDims);
        }
        for (int k = 0; k < kDims; ++k) {
            double total = 0;
            for (int i = 0; i < samples; ++i)
                total += g[static_cast<size_t>(i) * kDims + k];
            centre[k] = total / samples;
        }
        double covariance[kDims][kDims] = {};
        for (int i = 0; i < samples; ++i) {
            double *row = g.data() + static_cast<size_t>(i) * kDims;
            for (int k = 0; k < kDims; ++k)
                row[k] -= centre[k];
            for (int k = 0; k < kDims; ++k)
                for (int j = k; j < kDims; ++j)
                    covariance[k][j] += row[k] * row[j];
        }
        for (int k = 0; k < kDims; ++k)
            for (int j = 0; j < k; ++j)
                covariance[k][j] = covariance[j][k];
        double vectors[kDims][kDims];
        eigenvectors(covariance, vectors);
        for (int a = 0; a < kAxes; ++a)
            std::copy(vectors[a], vectors[a] + kDims, axes[a]);
    }

    // Every class on the axes, and its length off them.
    std::vector<float> on(static_cast<size_t>(n) * kAxes);
    std::vector<float> off(static_cast<size_t>(n));
    parallelFor(threads, (n + 4095) / 4096, [&](int chunk) {
        for (int k = chunk * 4096, end = std::min(n, k + 4096); k < end; ++k) {
            int sums[48];
            sumsOf(k, sums);
            double x[kAxes], r;
            project(sums, x, &r);
            for (int a = 0; a < kAxes; ++a)
                on[static_cast<size_t>(k) * kAxes + a] = static_cast<float>(x[a]);
            off[static_cast<size_t>(k)] = static_cast<float>(r);
        }
    });

    // The tree's shape, from the class count alone: a node of more than kLeaf classes gives its
    // first child whole leaves, half of its leaves rounded up, so that every leaf but the last is
    // full. Nodes in pre-order, each with its range of `order`.
    struct Range {
        int from, to, depth;
    };
    std::vector<Range> ranges;
    {
        std::vector<Range> stack{{0, n, 0}};
        std::vector<int> parentOf{-1};
        while (!stack.empty()) {
            const Range r = stack.back();
            stack.pop_back();
            const int parent = parentOf.back();
            parentOf.pop_back();
            const int self = static_cast<int>(ranges.size());
            ranges.push_back(r);
            nodes.emplace_back();
            if (parent >= 0 && nodes[static_cast<size_t>(parent)].child < 0)
                nodes[static_cast<size_t>(parent)].child = self;
            const int size = r.to - r.from;
            if (size <= kLeaf) {
                nodes.back().leaf = leaves++;
                continue;
            }
            const int leafCount = (size + kLeaf - 1) / kLeaf;
            const int middle = r.from + (leafCount + 1) / 2 * kLeaf;
            // The second child is pushed first: the first is built next, right after its parent.
            stack.push_back({middle, r.to, r.depth + 1});
            parentOf.push_back(self);
            stack.push_back({r.from, middle, r.depth + 1});
            parentOf.push_back(self);
        }
    }
    // Children: the first right after its parent in pre-order, the second after the first's subtree.
    // Every node found its first child above; the second child is at first + size of first subtree.
    std::vector<int> subtree(nodes.size(), 1);
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        const Node &node = nodes[static_cast<size_t>(i)];
        if (node.child >= 0) {
            const int first = node.child;
            const int second = first + subtree[static_cast<size_t>(first)];
            subtree[static_cast<size_t>(i)] = 1 + subtree[static_cast<size_t>(first)] + subtree[static_cast<size_t>(second)];
        }
    }

    // Each level's nodes cut their range on the axis where their classes spread most, the
    // nodes of one level on threads of their own.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    int depths = 0;
    for (const Range &r : ranges)
        depths = std::max(depths, r.depth + 1);
    std::vector<std::vector<int>> byDepth(static_cast<size_t>(depths));
    for (int i = 0; i < static_cast<int>(ranges.size()); ++i)
        if (nodes[static_cast<size_t>(i)].child >= 0)
            byDepth[static_cast<size_t>(ranges[static_cast<size_t>(i)].depth)].push_back(i);
    for (const std::vector<int> &level : byDepth) {
        parallelFor(threads, static_cast<int>(level.size()), [&](int at) {
            const int i = level[static_cast<size_t>(at)];
            const Range &r = ranges[static_cast<size_t>(i)];
            const int first = nodes[static_cast<size_t>(i)].child;
            const int middle = ranges[static_cast<size_t>(first)].to;
            float low[kAxes], high[kAxes];
            std::fill(low, low + kAxes, std::numeric_limits<float>::max());
            std::fill(high, high + kAxes, std::numeric_limits<float>::lowest());
            const int size = r.to - r.from;
            const int step = std::max(1, size / 2048);
            for (int j = r.from; j < r.to; j += step) {
                const float *x = on.data() + static_cast<size_t>(order[static_cast<size_t>(j)]) * kAxes;
                for (int a = 0; a < kAxes; ++a) {
                    low[a] = std::min(low[a], x[a]);
                    high[a] = std::max(high[a], x[a]);
                }
            }
            int axis = 0;
            for (int a = 1; a < kAxes; ++a)
                if (high[a] - low[a] > high[axis] - low[axis])
                    axis = a;
            std::nth_element(order.begin() + r.from, order.begin() + middle, order.begin() + r.to, [&](int x, int y) {
                const float vx = on[static_cast<size_t>(x) * kAxes + axis], vy = on[static_cast<size_t>(y) * kAxes + axis];
                return vx < vy || (vx == vy && x < y);
            });
        });
    }

    // The boxes: of a leaf's classes, then of a node's two children, from the last node back.
    leafStart.assign(static_cast<size_t>(leaves) + 1, n);
    std::vector<int> leafNodes(static_cast<size_t>(leaves));
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
        if (nodes[static_cast<size_t>(i)].leaf >= 0) {
            leafStart[static_cast<size_t>(nodes[static_cast<size_t>(i)].leaf)] = ranges[static_cast<size_t>(i)].from;
            leafNodes[static_cast<size_t>(nodes[static_cast<size_t>(i)].leaf)] = i;
        }
    parallelFor(threads, (leaves + 255) / 256, [&](int chunk) {
        for (int l = chunk * 256, end = std::min(leaves, l + 256); l < end; ++l) {
            Node &node = nodes[static_cast<size_t>(leafNodes[static_cast<size_t>(l)])];
            std::fill(node.low, node.low + kAxes, std::numeric_limits<float>::max());
            std::fill(node.high, node.high + kAxes, std::numeric_limits<float>::lowest());
            node.radiusLow = std::numeric_limits<float>::max();
            node.radiusHigh = 0;
            for (int j = leafStart[static_cast<size_t>(l)]; j < leafStart[static_cast<size_t>(l) + 1]; ++j) {
                const int k = order[static_cast<size_t>(j)];
                const float *x = on.data() + static_cast<size_t>(k) * kAxes;
                for (int a = 0; a < kAxes; ++a) {
                    node.low[a] = std::min(node.low[a], x[a]);
                    node.high[a] = std::max(node.high[a], x[a]);
                }
                node.radiusLow = std::min(node.radiusLow, off[static_cast<size_t>(k)]);
                node.radiusHigh = std::max(node.radiusHigh, off[static_cast<size_t>(k)]);
            }
        }
    });
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        Node &node = nodes[static_cast<size_t>(i)];
        if (node.child < 0)
            continue;
        const Node &a = nodes[static_cast<size_t>(node.child)];
        const Node &b = nodes[static_cast<size_t>(node.child + subtree[static_cast<size_t>(node.child)])];
        for (int x = 0; x < kAxes; ++x) {
            node.low[x] = std::min(a.low[x], b.low[x]);
            node.high[x] = std::max(a.high[x], b.high[x]);
        }
        node.radiusLow = std::min(a.radiusLow, b.radiusLow);
        node.radiusHigh = std::max(a.radiusHigh, b.radiusHigh);
    }
    secondChild.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        secondChild[i] = nodes[i].child < 0 ? -1 : nodes[i].child + subtree[static_cast<size_t>(nodes[i].child)];
    on = std::vector<float>();
    off = std::vector<float>();

    // Each leaf's coarse sums, laid out for likenessCoarseBounds (the rest of a short leaf zero).
    leafClasses = std::move(order);
    leafSums.assign(static_cast<size_t>(leaves) * 48 * kLeaf, 0);
    parallelFor(threads, (leaves + 255) / 256, [&](int chunk) {
        for (int l = chunk * 256, end = std::min(leaves, l + 256); l < end; ++l) {
            int16_t *pairs = leafSums.data() + static_cast<size_t>(l) * 48 * kLeaf;
            for (int j = leafStart[static_cast<size_t>(l)]; j < leafStart[static_cast<size_t>(l) + 1]; ++j) {
                int sums[48];
                sumsOf(leafClasses[static_cast<size_t>(j)], sums);
                const int at = j - leafStart[static_cast<size_t>(l)];
                for (int r = 0; r < 48; ++r)
                    pairs[(static_cast<size_t>(r / 2) * kLeaf + at) * 2 + r % 2] = static_cast<int16_t>(sums[r]);
            }
        }
    });
}

std::vector<LikenessCandidate> LikenessSearch::best(const quint8 *block, int keep, const std::function<bool(int)> *allowed) const
{
    std::vector<LikenessCandidate> result;
    if (!built() || keep < 1)
        return result;
    // Per picture, its best variant met so far (valid when metIn holds this search's mark) and
    // its place in the heap of the keep best (-1 when out of it).
    thread_local std::vector<double> bestCost;
    thread_local std::vector<int> bestVariant, place;
    thread_local std::vector<unsigned> metIn;
    thread_local unsigned mark = 0;
    if (metIn.size() < static_cast<size_t>(lib.pictures)) {
        bestCost.resize(static_cast<size_t>(lib.pictures));
        bestVariant.resize(static_cast<size_t>(lib.pictures));
        place.resize(static_cast<size_t>(lib.pictures));
        metIn.resize(static_cast<size_t>(lib.pictures), 0);
    }
    if (++mark == 0) {
        std::fill(metIn.begin(), metIn.end(), 0);
        mark = 1;
    }
    // The keep best pictures met, the worst on top.
    thread_local std::vector<int> heap;
    heap.clear();
    auto worse = [&](int a, int b) {
        return bestCost[static_cast<size_t>(a)] > bestCost[static_cast<size_t>(b)]
               || (bestCost[static_cast<size_t>(a)] == bestCost[static_cast<size_t>(b)] && a > b);
    };
    auto put = [&](size_t at, int q) {
        heap[at] = q;
        place[static_cast<size_t>(q)] = static_cast<int>(at);
    };
    auto siftDown = [&](size_t at) {
        const int q = heap[at];
        for (;;) {
            size_t child = 2 * at + 1;
            if (child >= heap.size())
                break;
            if (child + 1 < heap.size() && worse(heap[child + 1], heap[child]))
                ++child;
            if (!worse(heap[child], q))
                break;
            put(at, heap[child]);
            at = child;
        }
        put(at, q);
    };
    auto siftUp = [&](size_t at) {
        const int q = heap[at];
        while (at > 0) {
            const size_t parent = (at - 1) / 2;
            if (!worse(q, heap[parent]))
                break;
            put(at, heap[parent]);
            at = parent;
        }
        put(at, q);
    };
    const size_t full = static_cast<size_t>(keep);
    auto offer = [&](int q, double cost, int v) {
        const size_t p = static_cast<size_t>(q);
        if (metIn[p] != mark) {
            metIn[p] = mark;
            bestCost[p] = cost;
            bestVariant[p] = v;
            place[p] = -1;
        } else if (cost < bestCost[p] || (cost == bestCost[p] && v < bestVariant[p])) {
            bestCost[p] = cost;
            bestVariant[p] = v;
        } else {
            return;
        }
        if (place[p] >= 0) {
            siftDown(static_cast<size_t>(place[p]));
        } else if (heap.size() < full) {
            heap.push_back(q);
            siftUp(heap.size() - 1);
        } else if (worse(heap[0], q)) {
            place[static_cast<size_t>(heap[0])] = -1;
            put(0, q);
            siftDown(0);
        }
    };

    int sums[48];
    likenessCoarseSums(block, sums);
    double onAxes[kAxes], offAxes;
    project(sums, onAxes, &offAxes);
    // The cost to beat, and the bound a node must pass to be left out: the nodes' bounds are
    // found in floats on rotated axes, so they are trusted only one unit of distance apart.
    double cutoff = kNoCost, threshold = kNoCost;
    thread_local std::vector<std::pair<double, int>> queue; // nodes to visit, nearest on top
    queue.clear();
    auto nearer = [](const std::pair<double, int> &a, const std::pair<double, int> &b) { return a.first > b.first; };
    queue.push_back({nodeBound(nodes[0], onAxes, offAxes), 0});
    double bounds[kLeaf];
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), nearer);
        const std::pair<double, int> next = queue.back();
        queue.pop_back();
        if (next.first > threshold)
            break;
        const Node &node = nodes[static_cast<size_t>(next.second)];
        if (node.child >= 0) {
            for (const int child : {node.child, secondChild[static_cast<size_t>(next.second)]}) {
                const double b = nodeBound(nodes[static_cast<size_t>(child)], onAxes, offAxes);
                if (b <= threshold) {
                    queue.push_back({b, child});
                    std::push_heap(queue.begin(), queue.end(), nearer);
                }
            }
            continue;
        }
        const int l = node.leaf;
        likenessCoarseBounds(leafSums.data() + static_cast<size_t>(l) * 48 * kLeaf, kLeaf, sums, beta, bounds);
        for (int j = leafStart[static_cast<size_t>(l)], end = leafStart[static_cast<size_t>(l) + 1]; j < end; ++j) {
            if (bounds[j - leafStart[static_cast<size_t>(l)]] > cutoff)
                continue;
            const int k = leafClasses[static_cast<size_t>(j)];
            double cost = -1;
            for (int m = lib.memberStart[k], mEnd = lib.memberStart[k + 1]; m < mEnd; ++m) {
                const int v = lib.members[m];
                const int q = v / lib.perTile;
                if (allowed && !(*allowed)(q))
                    continue;
                if (cost < 0)
                    cost = scaledCostOf(lib.fine + static_cast<size_t>(v) * 192, block, beta);
                offer(q, cost, v);
            }
        }
        if (heap.size() == full && bestCost[static_cast<size_t>(heap[0])] < cutoff) {
            cutoff = bestCost[static_cast<size_t>(heap[0])];
            const double reach = std::sqrt(std::max(0.0, cutoff)) + 1.0;
            threshold = reach * reach;
        }
    }
    result.reserve(heap.size());
    for (const int q : heap)
        result.push_back({bestCost[static_cast<size_t>(q)], q, bestVariant[static_cast<size_t>(q)]});
    std::sort(result.begin(), result.end(), likenessBetter);
    return result;
}
