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
#include <memory>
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


// The squared distance from `point` (kAxes values on the axes, then one off them) to a box on the
// axes and a range of lengths off them.
double boxBoundPlain(const float *low, const float *high, float radiusLow, float radiusHigh, const float *point)
{
    float s = 0;
    for (int a = 0; a < LikenessSearch::kAxes; ++a) {
        const float gap = std::max(0.0f, low[a] - point[a]) + std::max(0.0f, point[a] - high[a]);
        s += gap * gap;
    }
    const float x = point[LikenessSearch::kAxes];
    const float gap = std::max(0.0f, radiusLow - x) + std::max(0.0f, x - radiusHigh);
    return static_cast<double>(s) + static_cast<double>(gap) * gap;
}

#ifdef TESRA_COARSE_AVX2
__attribute__((target("avx2"))) double boxBoundAvx2(const float *low, const float *high, float radiusLow, float radiusHigh,
                                                    const float *point)
{
    static_assert(LikenessSearch::kAxes == 16, "two runs of eight axes");
    const __m256 zero = _mm256_setzero_ps();
    __m256 s = zero;
    for (int c = 0; c < 2; ++c) {
        const __m256 x = _mm256_loadu_ps(point + 8 * c);
        const __m256 gap = _mm256_add_ps(_mm256_max_ps(zero, _mm256_sub_ps(_mm256_loadu_ps(low + 8 * c), x)),
                                         _mm256_max_ps(zero, _mm256_sub_ps(x, _mm256_loadu_ps(high + 8 * c))));
        s = _mm256_add_ps(s, _mm256_mul_ps(gap, gap));
    }
    __m128 t = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    t = _mm_add_ps(t, _mm_movehl_ps(t, t));
    t = _mm_add_ss(t, _mm_shuffle_ps(t, t, 1));
    const float x = point[LikenessSearch::kAxes];
    const float gap = std::max(0.0f, radiusLow - x) + std::max(0.0f, x - radiusHigh);
    return static_cast<double>(_mm_cvtss_f32(t)) + static_cast<double>(gap) * gap;
}
#endif

double boxBound(const float *low, const float *high, float radiusLow, float radiusHigh, const float *point)
{
#ifdef TESRA_COARSE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return boxBoundAvx2(low, high, radiusLow, radiusHigh, point);
#endif
    return boxBoundPlain(low, high, radiusLow, radiusHigh, point);
}

// Of kRun classes of a leaf (kPointRows rows of kLeaf values, `rows` at the first class), those
// whose squared distance to `point` on the axes and off them is at most `threshold`, as bits.
constexpr int kRun = std::min(64, LikenessSearch::kLeaf);
static_assert(LikenessSearch::kLeaf % kRun == 0 && kRun % 8 == 0, "runs of eight classes, one bit each");
quint64 nearPointsPlain(const float *rows, const float *point, double threshold)
{
    constexpr int kLeaf = LikenessSearch::kLeaf;
    float total[kRun] = {};
    for (int a = 0; a < LikenessSearch::kAxes + 1; ++a)
        for (int j = 0; j < kRun; ++j) {
            const float d = rows[a * kLeaf + j] - point[a];
            total[j] += d * d;
        }
    quint64 near = 0;
    for (int j = 0; j < kRun; ++j)
        if (static_cast<double>(total[j]) <= threshold)
            near |= quint64(1) << j;
    return near;
}

#ifdef TESRA_COARSE_AVX2
__attribute__((target("avx2"))) quint64 nearPointsAvx2(const float *rows, const float *point, double threshold)
{
    constexpr int kLeaf = LikenessSearch::kLeaf;
    constexpr int kRuns = kRun / 8;
    __m256 total[kRuns];
    for (int c = 0; c < kRuns; ++c)
        total[c] = _mm256_setzero_ps();
    for (int a = 0; a < LikenessSearch::kAxes + 1; ++a) {
        const __m256 x = _mm256_set1_ps(point[a]);
        for (int c = 0; c < kRuns; ++c) {
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(rows + a * kLeaf + 8 * c), x);
            total[c] = _mm256_add_ps(total[c], _mm256_mul_ps(d, d));
        }
    }
    // A threshold beyond floats lets every class through.
    const __m256 limit = _mm256_set1_ps(threshold >= 3e38 ? std::numeric_limits<float>::infinity() : static_cast<float>(threshold));
    quint64 near = 0;
    for (int c = 0; c < kRuns; ++c)
        near |= static_cast<quint64>(_mm256_movemask_ps(_mm256_cmp_ps(total[c], limit, _CMP_LE_OQ))) << (8 * c);
    return near;
}
#endif

quint64 nearPoints(const float *rows, const float *point, double threshold)
{
#ifdef TESRA_COARSE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return nearPointsAvx2(rows, point, threshold);
#endif
    return nearPointsPlain(rows, point, threshold);
}

// One class's coarse bound (its 48 sums against the block's), as likenessCoarseBounds finds it.
double classBoundPlain(const int16_t *cells, const int (&block)[48], double beta)
{
    int squares = 0;
    long long channel[3] = {0, 0, 0};
    for (int r = 0; r < 48; ++r) {
        const int e = cells[r] - block[r];
        squares += e * e;
        channel[r / 16] += e;
    }
    return scaledCost(0, channel, beta) + static_cast<double>(16LL * squares);
}

#ifdef TESRA_COARSE_AVX2
__attribute__((target("avx2"))) double classBoundAvx2(const int16_t *cells, const int16_t *block, double beta)
{
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i squares = _mm256_setzero_si256();
    long long channel[3];
    for (int k = 0; k < 3; ++k) {
        const __m256i e = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(cells + 16 * k)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 16 * k)));
        squares = _mm256_add_epi32(squares, _mm256_madd_epi16(e, e));
        const __m256i s = _mm256_madd_epi16(e, ones);
        __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4e));
        t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xb1));
        channel[k] = _mm_cvtsi128_si32(t);
    }
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(squares), _mm256_extracti128_si256(squares, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4e));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xb1));
    const int sq = _mm_cvtsi128_si32(t);
    return scaledCost(0, channel, beta) + static_cast<double>(16LL * sq);
}
#endif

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

// x = the axes (by value: axesByValue[k][a] is value k of axis a) times g.
__attribute__((target_clones("avx2", "default")))
void onTheAxes(const double (*axesByValue)[LikenessSearch::kAxes], const double *g, double *x)
{
    double sum[LikenessSearch::kAxes] = {};
    for (int k = 0; k < kDims; ++k)
        for (int a = 0; a < LikenessSearch::kAxes; ++a)
            sum[a] += axesByValue[k][a] * g[k];
    std::copy(sum, sum + LikenessSearch::kAxes, x);
}

} // namespace

bool LikenessSearch::worthwhile(int classes)
{
    return classes >= (1 << 15);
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
    onTheAxes(axesByValue, g, onAxes);
    double along = 0;
    for (int a = 0; a < kAxes; ++a)
        along += onAxes[a] * onAxes[a];
    *offAxes = std::sqrt(std::max(0.0, length - along));
}

double LikenessSearch::nodeBound(const Node &node, const float *point) const
{
    return boxBound(node.low, node.high, node.radiusLow, node.radiusHigh, point);
}

void LikenessSearch::build(const LikenessClasses &library, double betaOfRender, int threads)
{
    lib = library;
    beta = betaOfRender;
    weight = std::sqrt(std::max(0.0, 1.0 - beta));
    nodes.clear();
    leafStart.clear();
    leafClasses.clear();
    leafPoints.reset();
    classSums.reset();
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
            for (int k = 0; k < kDims; ++k)
                axesByValue[k][a] = vectors[a][k];
    }

    // Every class on the axes, and its length off them.
    // (Left unset until the threads fill them: setting 100 MiB first would take one thread longer
    // than the filling takes them all.)
    std::unique_ptr<float[]> on(new float[static_cast<size_t>(n) * kAxes]);
    std::unique_ptr<float[]> off(new float[static_cast<size_t>(n)]);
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
    auto cut = [&](int i) {
            const Range &r = ranges[static_cast<size_t>(i)];
            const int first = nodes[static_cast<size_t>(i)].child;
            const int middle = ranges[static_cast<size_t>(first)].to;
            // The axis of largest variance among the first kSplitAxes, from a sample of the
            // node's classes (cutting instead the axis of largest extent among all 16 left a
            // block of the benchmark's near twins 40 % more classes to look at).
            const int size = r.to - r.from;
            const int step = std::max(1, size / 2048);
            double sum[kSplitAxes] = {}, squares[kSplitAxes] = {};
            int sampled = 0;
            for (int j = r.from; j < r.to; j += step, ++sampled) {
                const float *x = on.get() + static_cast<size_t>(order[static_cast<size_t>(j)]) * kAxes;
                for (int a = 0; a < kSplitAxes; ++a) {
                    sum[a] += x[a];
                    squares[a] += static_cast<double>(x[a]) * x[a];
                }
            }
            int axis = 0;
            double widest = -1;
            for (int a = 0; a < kSplitAxes; ++a) {
                const double variance = squares[a] / sampled - (sum[a] / sampled) * (sum[a] / sampled);
                if (variance > widest) {
                    widest = variance;
                    axis = a;
                }
            }
            // Cut on the values gathered beside their classes, not looked up at every comparison.
            std::vector<std::pair<float, int>> keyed(static_cast<size_t>(size));
            for (int j = r.from; j < r.to; ++j) {
                const int k = order[static_cast<size_t>(j)];
                keyed[static_cast<size_t>(j - r.from)] = {on[static_cast<size_t>(k) * kAxes + axis], k};
            }
            std::nth_element(keyed.begin(), keyed.begin() + (middle - r.from), keyed.end());
            for (int j = r.from; j < r.to; ++j)
                order[static_cast<size_t>(j)] = keyed[static_cast<size_t>(j - r.from)].second;
    };
    // The first levels one after the other, each node on a thread; then every subtree below on a
    // thread of its own, its nodes in pre-order (a parent before its children), so that its
    // classes stay in that thread's cache.
    constexpr int kSharedLevels = 5;
    for (int d = 0; d < std::min(depths, kSharedLevels); ++d) {
        const std::vector<int> &level = byDepth[static_cast<size_t>(d)];
        parallelFor(threads, static_cast<int>(level.size()), [&](int at) { cut(level[static_cast<size_t>(at)]); });
    }
    std::vector<int> roots;
    for (int i = 0; i < static_cast<int>(ranges.size()); ++i)
        if (ranges[static_cast<size_t>(i)].depth == kSharedLevels)
            roots.push_back(i);
    parallelFor(threads, static_cast<int>(roots.size()), [&](int at) {
        const int i = roots[static_cast<size_t>(at)];
        for (int j = i; j < i + subtree[static_cast<size_t>(i)]; ++j)
            if (nodes[static_cast<size_t>(j)].child >= 0)
                cut(j);
    });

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
                const float *x = on.get() + static_cast<size_t>(k) * kAxes;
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
    // The classes' variants in leaf order.
    leafMemberStart.assign(static_cast<size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j) {
        const int k = order[static_cast<size_t>(j)];
        leafMemberStart[static_cast<size_t>(j) + 1] = leafMemberStart[static_cast<size_t>(j)] + lib.memberStart[k + 1] - lib.memberStart[k];
    }
    leafMembers.resize(static_cast<size_t>(leafMemberStart[static_cast<size_t>(n)]));
    parallelFor(threads, (n + 4095) / 4096, [&](int chunk) {
        for (int j = chunk * 4096, end = std::min(n, j + 4096); j < end; ++j) {
            const int k = order[static_cast<size_t>(j)];
            std::copy(lib.members + lib.memberStart[k], lib.members + lib.memberStart[k + 1],
                      leafMembers.begin() + leafMemberStart[static_cast<size_t>(j)]);
        }
    });

    // Per leaf, its classes on the axes and off them, kLeaf classes a row (the rest of a short
    // leaf far away); per class, in leaf order, its coarse sums.
    leafClasses = std::move(order);
    leafPoints.reset(new float[static_cast<size_t>(leaves) * kPointRows * kLeaf]);
    classSums.reset(new int16_t[static_cast<size_t>(n) * 48]);
    parallelFor(threads, (leaves + 255) / 256, [&](int chunk) {
        for (int l = chunk * 256, end = std::min(leaves, l + 256); l < end; ++l) {
            float *rows = leafPoints.get() + static_cast<size_t>(l) * kPointRows * kLeaf;
            std::fill(rows, rows + kPointRows * kLeaf, 1e18f);
            for (int j = leafStart[static_cast<size_t>(l)]; j < leafStart[static_cast<size_t>(l) + 1]; ++j) {
                const int k = leafClasses[static_cast<size_t>(j)];
                const int at = j - leafStart[static_cast<size_t>(l)];
                for (int a = 0; a < kAxes; ++a)
                    rows[a * kLeaf + at] = on[static_cast<size_t>(k) * kAxes + a];
                rows[kAxes * kLeaf + at] = off[static_cast<size_t>(k)];
                int sums[48];
                sumsOf(k, sums);
                for (int r = 0; r < 48; ++r)
                    classSums[static_cast<size_t>(j) * 48 + r] = static_cast<int16_t>(sums[r]);
            }
        }
    });
}

std::vector<LikenessCandidate> LikenessSearch::best(const quint8 *block, int keep, const std::function<bool(int)> *allowed) const
{
    std::vector<LikenessCandidate> result;
    walk(&block, 1, keep, allowed, &result);
    return result;
}

void LikenessSearch::bestOfGroup(const quint8 *const *blocks, int count, int keep, std::vector<LikenessCandidate> *out) const
{
    walk(blocks, std::clamp(count, 1, kGroup), keep, nullptr, out);
}

namespace {

// One block's search: per picture, its best variant met so far (valid when metIn holds this
// search's mark) and its place in the heap of the keep best met (-1 when out of it), the worst on
// top; the cost to beat, and the bound a node must pass to be left out.
struct Seeker {
    // The pictures met, in a table of open addressing (a search meets a few thousand of them):
    // an entry belongs to this search when its mark is this search's.
    struct Met {
        double cost;
        int picture;
        int variant;
        int place;
        unsigned mark;
    };
    std::vector<Met> met;
    int bits = 0;
    int used = 0;
    unsigned mark = 0;
    std::vector<int> heap; // entries of `met`
    size_t full = 0;
    double cutoff = kNoCost;
    double threshold = kNoCost;

    void start(int keep)
    {
        if (met.empty()) {
            bits = 12;
            met.assign(size_t(1) << bits, Met{0, 0, 0, 0, 0});
        }
        if (++mark == 0) {
            for (Met &m : met)
                m.mark = 0;
            mark = 1;
        }
        used = 0;
        heap.clear();
        full = static_cast<size_t>(keep);
        cutoff = threshold = kNoCost;
    }

    size_t home(int q) const { return (static_cast<quint32>(q) * 0x9e3779b1u) >> (32 - bits); }

    // The entry of picture q, or the free one where it goes.
    size_t find(int q) const
    {
        const size_t mask = met.size() - 1;
        size_t at = home(q);
        while (met[at].mark == mark && met[at].picture != q)
            at = (at + 1) & mask;
        return at;
    }

    // Twice the room, the heap's entries moved with their pictures.
    void grow()
    {
        std::vector<Met> old(size_t(1) << (bits + 1), Met{0, 0, 0, 0, 0});
        old.swap(met);
        ++bits;
        std::vector<int> moved(old.size(), -1);
        for (size_t i = 0; i < old.size(); ++i) {
            if (old[i].mark != mark)
                continue;
            const size_t at = find(old[i].picture);
            met[at] = old[i];
            moved[i] = static_cast<int>(at);
        }
        for (int &e : heap)
            e = moved[static_cast<size_t>(e)];
    }

    bool worse(int a, int b) const
    {
        const Met &x = met[static_cast<size_t>(a)], &y = met[static_cast<size_t>(b)];
        return x.cost > y.cost || (x.cost == y.cost && x.picture > y.picture);
    }
    void put(size_t at, int e)
    {
        heap[at] = e;
        met[static_cast<size_t>(e)].place = static_cast<int>(at);
    }
    void siftDown(size_t at)
    {
        const int e = heap[at];
        for (;;) {
            size_t child = 2 * at + 1;
            if (child >= heap.size())
                break;
            if (child + 1 < heap.size() && worse(heap[child + 1], heap[child]))
                ++child;
            if (!worse(heap[child], e))
                break;
            put(at, heap[child]);
            at = child;
        }
        put(at, e);
    }
    void siftUp(size_t at)
    {
        const int e = heap[at];
        while (at > 0) {
            const size_t parent = (at - 1) / 2;
            if (!worse(e, heap[parent]))
                break;
            put(at, heap[parent]);
            at = parent;
        }
        put(at, e);
    }

    void prefetch(int q) const { __builtin_prefetch(&met[home(q)]); }

    // Picture q's variant v costs `cost`.
    void offer(int q, double cost, int v)
    {
        size_t at = find(q);
        if (met[at].mark != mark) {
            if (2 * (used + 1) > static_cast<int>(met.size())) {
                grow();
                at = find(q);
            }
            ++used;
            met[at] = Met{cost, q, v, -1, mark};
        } else if (cost < met[at].cost || (cost == met[at].cost && v < met[at].variant)) {
            met[at].cost = cost;
            met[at].variant = v;
        } else {
            return;
        }
        const int e = static_cast<int>(at);
        if (met[at].place >= 0) {
            siftDown(static_cast<size_t>(met[at].place));
        } else if (heap.size() < full) {
            heap.push_back(e);
            siftUp(heap.size() - 1);
        } else if (worse(heap[0], e)) {
            met[static_cast<size_t>(heap[0])].place = -1;
            put(0, e);
            siftDown(0);
        }
    }

    // After a leaf: the keep-th best cost as the cost to beat. The nodes' bounds are found in
    // floats on rotated axes, so they are trusted only one unit of distance apart.
    void tighten()
    {
        if (heap.size() == full && met[static_cast<size_t>(heap[0])].cost < cutoff) {
            cutoff = met[static_cast<size_t>(heap[0])].cost;
            const double reach = std::sqrt(std::max(0.0, cutoff)) + 1.0;
            threshold = reach * reach;
        }
    }

    void results(std::vector<LikenessCandidate> &out) const
    {
        out.clear();
        out.reserve(heap.size());
        for (const int e : heap)
            out.push_back({met[static_cast<size_t>(e)].cost, met[static_cast<size_t>(e)].picture, met[static_cast<size_t>(e)].variant});
        std::sort(out.begin(), out.end(), likenessBetter);
    }
};

} // namespace

void LikenessSearch::walk(const quint8 *const *blocks, int count, int keep, const std::function<bool(int)> *allowed,
                          std::vector<LikenessCandidate> *out) const
{
    for (int b = 0; b < count; ++b)
        out[b].clear();
    if (!built() || keep < 1)
        return;
    thread_local Seeker seekers[kGroup];
    int sums[kGroup][48];
    double onAxes[kGroup][kAxes], offAxes[kGroup];
    for (int b = 0; b < kGroup; ++b) {
        if (b < count) {
            seekers[b].start(keep);
            likenessCoarseSums(blocks[b], sums[b]);
            project(sums[b], onAxes[b], &offAxes[b]);
        } else {
            std::copy(sums[0], sums[0] + 48, sums[b]);
        }
    }
#ifdef TESRA_COARSE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    int16_t shortSums[kGroup][48];
    for (int b = 0; b < count; ++b)
        for (int r = 0; r < 48; ++r)
            shortSums[b][r] = static_cast<int16_t>(sums[b][r]);
    float point[kGroup][kPointRows];
    for (int b = 0; b < count; ++b) {
        for (int a = 0; a < kAxes; ++a)
            point[b][a] = static_cast<float>(onAxes[b][a]);
        point[b][kAxes] = static_cast<float>(offAxes[b]);
    }
    // Nodes to visit, the nearest (to any block) on top, with their bound for every block
    // (infinite for a block that has left the node out).
    struct Visit {
        double nearest;
        int node;
        double bound[kGroup];
    };
    thread_local std::vector<Visit> queue;
    queue.clear();
    auto nearer = [](const Visit &a, const Visit &b) { return a.nearest > b.nearest; };
    auto visit = [&](int node, const double *parent) {
        Visit v;
        v.node = node;
        v.nearest = kNoCost;
        bool any = false;
        for (int b = 0; b < count; ++b) {
            v.bound[b] = kNoCost;
            if (parent[b] > seekers[b].threshold)
                continue;
            const double bound = nodeBound(nodes[static_cast<size_t>(node)], point[b]);
            if (bound > seekers[b].threshold)
                continue;
            v.bound[b] = bound;
            v.nearest = std::min(v.nearest, bound);
            any = true;
        }
        if (any) {
            queue.push_back(v);
            std::push_heap(queue.begin(), queue.end(), nearer);
        }
    };
    const double open[kGroup] = {}; // the root: every block looks at it
    visit(0, open);
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), nearer);
        const Visit next = queue.back();
        queue.pop_back();
        double farthest = 0;
        for (int b = 0; b < count; ++b)
            farthest = std::max(farthest, seekers[b].threshold);
        if (next.nearest > farthest)
            break;
        const Node &node = nodes[static_cast<size_t>(next.node)];
        if (node.child >= 0) {
            visit(node.child, next.bound);
            visit(secondChild[static_cast<size_t>(next.node)], next.bound);
            continue;
        }
        const int l = node.leaf;
        const int from = leafStart[static_cast<size_t>(l)], to = leafStart[static_cast<size_t>(l) + 1];
        const float *rows = leafPoints.get() + static_cast<size_t>(l) * kPointRows * kLeaf;
        for (int b = 0; b < count; ++b) {
            Seeker &seeker = seekers[b];
            if (next.bound[b] > seeker.threshold)
                continue;
            // The classes near enough on the axes, then by their coarse bound, then measured.
            for (int run = from; run < to; run += kRun) {
                quint64 near = nearPoints(rows + (run - from), point[b], seeker.threshold);
                if (to - run < 64)
                    near &= (quint64(1) << (to - run)) - 1;
                // The classes whose coarse bound does not pass the cost to beat, their cells
                // fetched while the others are bounded.
                int passed[kRun];
                int passing = 0;
                while (near) {
                    const int j = run + __builtin_ctzll(near);
                    near &= near - 1;
                    const int16_t *cells = classSums.get() + static_cast<size_t>(j) * 48;
#ifdef TESRA_COARSE_AVX2
                    const double bound = avx2 ? classBoundAvx2(cells, shortSums[b], beta) : classBoundPlain(cells, sums[b], beta);
#else
                    const double bound = classBoundPlain(cells, sums[b], beta);
#endif
                    if (bound > seeker.cutoff)
                        continue;
                    const int first = leafMembers[leafMemberStart[j]];
                    const char *fine = reinterpret_cast<const char *>(lib.fine + static_cast<size_t>(first) * 192);
                    for (int line = 0; line < 192; line += 64)
                        __builtin_prefetch(fine + line);
                    seeker.prefetch(first / lib.perTile);
                    passed[passing++] = j;
                }
                for (int at = 0; at < passing; ++at) {
                    const int j = passed[at];
                    double cost = -1;
                    for (int m = leafMemberStart[j], mEnd = leafMemberStart[j + 1]; m < mEnd; ++m) {
                        const int v = leafMembers[m];
                        const int q = v / lib.perTile;
                        if (allowed && !(*allowed)(q))
                            continue;
                        if (cost < 0)
                            cost = scaledCostOf(lib.fine + static_cast<size_t>(v) * 192, blocks[b], beta);
                        seeker.offer(q, cost, v);
                    }
                }
            }
            seeker.tighten();
        }
    }
    for (int b = 0; b < count; ++b)
        seekers[b].results(out[b]);
}
