#include "candidateindex.h"

#include "parallel.h"
#include "pixelmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Why a class can be left out: the bound.
//
// Let a block and a candidate have the cell colours b_n and c_n (n = 0..15, integer RGB
// triples). The distance is D = sum_n floor(|c_n - b_n|), |.| the Euclidean norm. Since
// floor(x) > x - 1 for every x, D > sum_n |c_n - b_n| - 16. Group the cells into four quadrants
// of four (cell columns 0-1 / 2-3 by cell rows 0-1 / 2-3). In each quadrant Q the triangle
// inequality gives sum_{n in Q} |c_n - b_n| >= |sum_{n in Q} c_n - sum_{n in Q} b_n| = |dS_Q|,
// so D > sum_Q |dS_Q| - 16, and D, an integer, is at least
//
//     L = floor(sum_Q |dS_Q|) - 15.
//
// The same argument over all 16 cells at once gives D > |dS| - 16, dS the difference of the sums
// of all cells (16 times the difference of the mean colours): a candidate with |dS| >= best + 15
// has D > best - 1, so D >= best, and cannot become the provisional best (that takes D < best).
// The grid tests this in integers, |dS|^2 >= (best + 15)^2, with the smallest |dS| over a grid
// cell's box for the whole cell. Then, as the sum of the four norms |dS_Q| is at least the root of
// the sum of their squares, sum_Q |dS_Q|^2 >= (best + 15)^2 shows L >= best without a root; what
// passes is tested against L itself.
//
// Sums and squared distances are exact integers (quadrant sums at most 4 * 255, their squared
// distances at most 3 * 1020^2, whole sums at most 16 * 255 with their squares in 64 bits); the one
// rounded value, the sum of the four roots in L, is taken a little low (boundFromSquares), so L
// never exceeds its exact value.

namespace {

constexpr int kNoDistanceYet = 4672000;
// What rounding each cell's root down can lose over 16 cells, less the one unit that the
// strictness of floor(x) > x - 1 gives back: D >= sum - 15.
constexpr int kRoundingLoss = 15;
constexpr int kFirstSegment = 64;
// A segment of at least this many classes is filed in the grid; a smaller one is read whole.
constexpr int kGridFrom = 2048;
constexpr int kCellShift = 8; // grid cells of 256 x 256 x 256 in sums of 16 cell values (0..4080)
constexpr int kSide = 16;
constexpr int kCells = kSide * kSide * kSide;

inline int quadrantOf(int cell)
{
    return (cell >> 3) * 2 + ((cell >> 1) & 1);
}

// floor(r0 + r1 + r2 + r3) - kRoundingLoss for the roots r of four squared distances, each at most
// 3 * 1020^2. The squares are exact in single precision (below 2^24) and each root is correctly
// rounded; the four roots (below 1767) and the three sums (below 7068) err by less than 1e-3 in
// all, so taking 1/64 off first keeps the floor at or below that of the exact sum (truncation is
// that floor here: what is truncated is above -1/64, and an exact sum below 1 has floor 0).
inline int boundFromSquares(const int (&squared)[4])
{
    float root[4];
    for (int q = 0; q < 4; ++q)
        root[q] = __builtin_sqrtf(static_cast<float>(squared[q]));
    const float total = (root[0] + root[1]) + (root[2] + root[3]);
    return static_cast<int>(total - 1.0f / 64) - kRoundingLoss;
}

// The bound L from the quadrant sums of a candidate and of a block.
template<typename A, typename B>
inline int quadrantBound(const A (&a)[4][3], const B (&b)[4][3])
{
    int squared[4];
    for (int q = 0; q < 4; ++q) {
        const int dr = a[q][0] - b[q][0];
        const int dg = a[q][1] - b[q][1];
        const int db = a[q][2] - b[q][2];
        squared[q] = dr * dr + dg * dg + db * db;
    }
    return boundFromSquares(squared);
}

// Whether a candidate whose whole sums lie at this squared distance from the block's can still
// beat the running best: |dS| < best + 15.
inline bool withinReach(long long squared, int best)
{
    const long long reach = static_cast<long long>(best) + kRoundingLoss;
    return squared < reach * reach;
}

inline int cellOfSums(int r, int g, int b)
{
    return ((r >> kCellShift) * kSide + (g >> kCellShift)) * kSide + (b >> kCellShift);
}

// The block's side of a scan: its signature as single-precision values for the distances, its
// quadrant and whole sums for the bounds.
struct Probe {
    float signature[48];
    int quadrant[4][3];
    int whole[3];

    explicit Probe(const int (&mean)[3][16])
    {
        std::memset(quadrant, 0, sizeof quadrant);
        std::memset(whole, 0, sizeof whole);
        for (int k = 0; k < 3; ++k) {
            for (int n = 0; n < 16; ++n) {
                signature[16 * k + n] = static_cast<float>(mean[k][n]);
                quadrant[quadrantOf(n)][k] += mean[k][n];
                whole[k] += mean[k][n];
            }
        }
    }
};

// The distance of a class's signature to the probe. Every value is an exact small integer in single
// precision (differences of 0..255, their squares and sums below 2^24), so the float arithmetic is
// exact and the truncated root is floorSqrt of the integer squared distance.
__attribute__((target_clones("avx2", "default")))
int classDistance(const uint8_t *sig, const float *probe)
{
    int total = 0;
    for (int n = 0; n < 16; ++n) {
        const float dr = static_cast<float>(sig[n]) - probe[n];
        const float dg = static_cast<float>(sig[16 + n]) - probe[16 + n];
        const float db = static_cast<float>(sig[32 + n]) - probe[32 + n];
        total += static_cast<int>(__builtin_sqrtf(dr * dr + dg * dg + db * db));
    }
    return total;
}

// The distances of `length` classes, signatures laid out row by row (48 rows of `length` bytes), to
// the probe: the same exact arithmetic as classDistance, vectorised across classes in runs that
// stay in the core's cache.
__attribute__((target_clones("avx2", "default")))
void segmentDistances(const uint8_t *rows, int length, const float *probe, int *out)
{
    constexpr int kRun = 256;
    alignas(64) int acc[kRun];
    for (int base = 0; base < length; base += kRun) {
        const int n = std::min(kRun, length - base);
        for (int i = 0; i < n; ++i)
            acc[i] = 0;
        for (int c = 0; c < 16; ++c) {
            const uint8_t *R = rows + static_cast<size_t>(c) * length + base;
            const uint8_t *G = rows + static_cast<size_t>(16 + c) * length + base;
            const uint8_t *B = rows + static_cast<size_t>(32 + c) * length + base;
            const float br = probe[c], bg = probe[16 + c], bb = probe[32 + c];
            for (int i = 0; i < n; ++i) {
                const float dr = static_cast<float>(R[i]) - br;
                const float dg = static_cast<float>(G[i]) - bg;
                const float db = static_cast<float>(B[i]) - bb;
                acc[i] += static_cast<int>(__builtin_sqrtf(dr * dr + dg * dg + db * db));
            }
        }
        for (int i = 0; i < n; ++i)
            out[base + i] = acc[i];
    }
}

// A class collected for a block, or a later member of one still to be visited: the member's flat
// position, the class slot, which member, the class's bound and its distance once measured (-1
// before).
struct Item {
    int flat;
    int slot;
    int member;
    int bound;
    int distance;
};

struct LaterFirst {
    bool operator()(const Item &a, const Item &b) const { return a.flat > b.flat; }
};

struct Scratch {
    std::vector<int> distances;
    std::vector<Item> collected;
    std::vector<Item> pending; // a heap, earliest flat position on top
};

} // namespace

// The search lives here so that it can read the index's private parts.
struct CandidateSearch {
    const CandidateIndex &index;
    const Probe probe;
    const CandidateIndex::Exclusions *rule;
    Scratch &scratch;
    int best = kNoDistanceYet;
    int bestFlat = -1;
    int bestPicture = -1;

    // Collects the slots [begin, end) that pass both bounds against the threshold.
    void collectRange(int begin, int end, int threshold)
    {
        for (int slot = begin; slot < end && !crowded(); ++slot) {
            const CandidateIndex::Sums &s = index.sums_[slot];
            const long long dr = s.whole[0] - probe.whole[0];
            const long long dg = s.whole[1] - probe.whole[1];
            const long long db = s.whole[2] - probe.whole[2];
            if (!withinReach(dr * dr + dg * dg + db * db, threshold))
                continue;
            int squared[4];
            long long all = 0;
            for (int q = 0; q < 4; ++q) {
                const int qr = s.quadrant[q][0] - probe.quadrant[q][0];
                const int qg = s.quadrant[q][1] - probe.quadrant[q][1];
                const int qb = s.quadrant[q][2] - probe.quadrant[q][2];
                squared[q] = qr * qr + qg * qg + qb * qb;
                all += squared[q];
            }
            // The sum of the four roots is at least the root of the sum of their squares.
            if (!withinReach(all, threshold))
                continue;
            const int bound = boundFromSquares(squared);
            if (bound >= threshold)
                continue;
            scratch.collected.push_back({index.members_[index.memberBegin_[slot]], slot, 0, bound, -1});
        }
    }

    // Whether so many classes passed that measuring the whole segment costs less.
    bool crowded() const { return static_cast<int>(scratch.collected.size()) > enough; }
    int enough = 0;

    // Collects the classes of the segment whose bound lies below the threshold, in flat order.
    // False when they are too many to be worth it (crowded); the caller then measures them all.
    bool collect(const CandidateIndex::Segment &segment, int threshold)
    {
        scratch.collected.clear();
        enough = (segment.end - segment.begin) / 8 + 16;
        const long long reach = static_cast<long long>(threshold) + kRoundingLoss;
        if (!segment.grid) {
            collectRange(segment.begin, segment.end, threshold);
        } else {
            int lo[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                lo[k] = static_cast<int>(std::max<long long>(0, (probe.whole[k] - reach) >> kCellShift));
                hi[k] = static_cast<int>(std::min<long long>(kSide - 1, (probe.whole[k] + reach) >> kCellShift));
            }
            // Squared distance from the probe to the cell's box along one axis.
            auto gap = [this](int k, int cell) -> long long {
                const int from = cell << kCellShift;
                const int to = from + (1 << kCellShift) - 1;
                const long long d = probe.whole[k] < from ? from - probe.whole[k]
                                    : probe.whole[k] > to ? probe.whole[k] - to
                                                          : 0;
                return d * d;
            };
            for (int x = lo[0]; x <= hi[0]; ++x) {
                const long long gx = gap(0, x);
                if (!withinReach(gx, threshold))
                    continue;
                for (int y = lo[1]; y <= hi[1]; ++y) {
                    const long long gxy = gx + gap(1, y);
                    if (!withinReach(gxy, threshold))
                        continue;
                    const int row = (x * kSide + y) * kSide;
                    for (int z = lo[2]; z <= hi[2]; ++z) {
                        if (!withinReach(gxy + gap(2, z), threshold))
                            continue;
                        const int first = segment.offsets[row + z];
                        const int last = segment.offsets[row + z + 1];
                        if (first < last)
                            collectRange(segment.begin + first, segment.begin + last, threshold);
                        if (crowded())
                            return false;
                    }
                }
            }
        }
        if (crowded())
            return false;
        std::sort(scratch.collected.begin(), scratch.collected.end(),
                  [](const Item &a, const Item &b) { return a.flat < b.flat; });
        return true;
    }

    // Every class of the segment measured at once, those below the threshold kept in flat order.
    void measureAll(const CandidateIndex::Segment &segment, int threshold)
    {
        scratch.collected.clear();
        const int length = segment.end - segment.begin;
        scratch.distances.resize(length);
        segmentDistances(&index.columns_[static_cast<size_t>(segment.begin) * 48], length, probe.signature,
                         scratch.distances.data());
        for (int i = segment.begin; i < segment.end; ++i) {
            const int slot = index.flatOrder_[i];
            const int d = scratch.distances[slot - segment.begin];
            if (d < threshold)
                scratch.collected.push_back({index.members_[index.memberBegin_[slot]], slot, 0, d, d});
        }
    }

    // One step of the plain scan, at the item's flat position.
    void visit(Item item)
    {
        if (item.bound >= best)
            return; // neither this member nor a later one can beat the running best
        const int picture = index.pictureOf_[item.flat];
        if (rule && (picture == bestPicture || rule->seen[picture] == rule->stamp)) {
            // Skipped by the distance rule; the next member of the class gets its own turn.
            const int next = item.member + 1;
            const int slot = item.slot;
            if (index.memberBegin_[slot] + next < index.memberBegin_[slot + 1]) {
                item.flat = index.members_[index.memberBegin_[slot] + next];
                item.member = next;
                scratch.pending.push_back(item);
                std::push_heap(scratch.pending.begin(), scratch.pending.end(), LaterFirst());
            }
            return;
        }
        if (item.distance < 0)
            item.distance = classDistance(&index.signature_[static_cast<size_t>(item.slot) * 48], probe.signature);
        if (item.distance < best) {
            best = item.distance;
            bestFlat = item.flat;
            bestPicture = picture;
        }
        // Either way the running best is now at most this class's distance: its later members
        // cannot beat it.
    }

    // Visits, in flat order, the collected items and the pending ones before the limit.
    void run(int limit)
    {
        std::vector<Item> &pending = scratch.pending;
        size_t i = 0;
        const std::vector<Item> &collected = scratch.collected;
        for (;;) {
            const bool fromPending = !pending.empty() && pending.front().flat < limit
                                     && (i >= collected.size() || pending.front().flat < collected[i].flat);
            if (fromPending) {
                std::pop_heap(pending.begin(), pending.end(), LaterFirst());
                const Item item = pending.back();
                pending.pop_back();
                visit(item);
            } else if (i < collected.size()) {
                visit(collected[i++]);
            } else {
                return;
            }
        }
    }

    int search()
    {
        scratch.pending.clear();
        const std::vector<CandidateIndex::Segment> &segments = index.segments_;
        for (size_t s = 0; s < segments.size(); ++s) {
            // Before any candidate counts, no bound can leave one out.
            if (best == kNoDistanceYet || !collect(segments[s], best))
                measureAll(segments[s], best);
            run(s + 1 < segments.size() ? segments[s + 1].firstFlat : index.count());
        }
        return bestFlat;
    }
};

CandidateIndex::CandidateIndex(const QList<BaseDir> &listImgBase, int perTile, int threads)
{
    int total = 0;
    for (const BaseDir &dir : listImgBase)
        total += dir.images.size();
    dirOf_.reserve(total);
    indexOf_.reserve(total);
    pictureOf_.reserve(total);
    std::vector<const ImgBase *> variant;
    variant.reserve(total);
    for (int t = 0; t < listImgBase.size(); ++t) {
        const QList<ImgBase> &images = listImgBase.at(t).images;
        for (int v = 0; v < images.size(); ++v) {
            dirOf_.push_back(t);
            indexOf_.push_back(v);
            pictureOf_.push_back(v / perTile);
            pictures_ = std::max(pictures_, v / perTile + 1);
            variant.push_back(&images.at(v));
        }
    }

    // Signatures as bytes, with a hash of each, in parallel.
    constexpr int kChunk = 4096;
    const int chunks = (total + kChunk - 1) / kChunk;
    std::vector<uint8_t> flatSig(static_cast<size_t>(total) * 48);
    std::vector<uint64_t> hash(total);
    std::vector<char> chunkUsable(chunks, 1);
    parallelFor(threads, chunks, [&](int chunk) {
        for (int f = chunk * kChunk, end = std::min(total, f + kChunk); f < end; ++f) {
            uint8_t *sig = &flatSig[static_cast<size_t>(f) * 48];
            for (int k = 0; k < 3; ++k) {
                for (int n = 0; n < 16; ++n) {
                    const int m = variant[f]->mean[k][n];
                    if (m < 0 || m > 255)
                        chunkUsable[chunk] = 0;
                    sig[16 * k + n] = static_cast<uint8_t>(std::clamp(m, 0, 255));
                }
            }
            uint64_t h = 1469598103934665603ull;
            for (int i = 0; i < 48; ++i)
                h = (h ^ sig[i]) * 1099511628211ull;
            hash[f] = h ^ (h >> 29);
        }
    });
    usable_ = std::all_of(chunkUsable.begin(), chunkUsable.end(), [](char ok) { return ok != 0; });

    // Classes of equal signatures: every variant's first equal one, found shard by shard (a shard
    // holds the variants of some hashes, in flat order) through open-addressing tables.
    constexpr int kShardBits = 6;
    std::vector<std::vector<int>> shards(1 << kShardBits);
    for (int f = 0; f < total; ++f)
        shards[hash[f] >> (64 - kShardBits)].push_back(f);
    std::vector<int> firstEqual(total);
    parallelFor(threads, static_cast<int>(shards.size()), [&](int s) {
        const std::vector<int> &members = shards[s];
        size_t size = 16;
        while (size < members.size() * 2)
            size *= 2;
        std::vector<int> table(size, -1);
        for (int f : members) {
            size_t at = static_cast<size_t>(hash[f]) & (size - 1);
            for (;;) {
                const int g = table[at];
                if (g < 0) {
                    table[at] = f;
                    firstEqual[f] = f;
                    break;
                }
                if (hash[g] == hash[f]
                    && std::memcmp(&flatSig[static_cast<size_t>(g) * 48], &flatSig[static_cast<size_t>(f) * 48], 48) == 0) {
                    firstEqual[f] = g;
                    break;
                }
                at = (at + 1) & (size - 1);
            }
        }
    });
    std::vector<std::vector<int>>().swap(shards);
    std::vector<uint64_t>().swap(hash);

    // Classes numbered by first appearance.
    std::vector<int> classOf(total);
    int classes = 0;
    for (int f = 0; f < total; ++f)
        classOf[f] = firstEqual[f] == f ? classes++ : classOf[firstEqual[f]];
    std::vector<uint8_t> classSig(static_cast<size_t>(classes) * 48);
    for (int f = 0; f < total; ++f)
        if (firstEqual[f] == f)
            std::memcpy(&classSig[static_cast<size_t>(classOf[f]) * 48], &flatSig[static_cast<size_t>(f) * 48], 48);
    std::vector<uint8_t>().swap(flatSig);

    // Members of each class, in flat order.
    std::vector<int> classMemberBegin(classes + 1, 0);
    for (int f = 0; f < total; ++f)
        ++classMemberBegin[classOf[f] + 1];
    for (int c = 0; c < classes; ++c)
        classMemberBegin[c + 1] += classMemberBegin[c];
    std::vector<int> classMembers(total);
    {
        std::vector<int> fill(classMemberBegin.begin(), classMemberBegin.end() - 1);
        for (int f = 0; f < total; ++f)
            classMembers[fill[classOf[f]]++] = f;
    }

    // Segments of doubling length over the classes in order of first appearance; within a large
    // one, classes sorted by grid cell (stable, so flat order within a cell).
    std::vector<int> slotClass;
    slotClass.reserve(classes);
    for (int begin = 0, length = kFirstSegment; begin < classes;) {
        const int end = std::min(classes, begin + length);
        Segment segment;
        segment.begin = begin;
        segment.end = end;
        segment.firstFlat = classMembers[classMemberBegin[begin]];
        segment.grid = end - begin >= kGridFrom;
        if (segment.grid) {
            std::vector<int> cellOf(end - begin);
            segment.offsets.assign(kCells + 1, 0);
            for (int c = begin; c < end; ++c) {
                int sum[3] = {0, 0, 0};
                for (int k = 0; k < 3; ++k)
                    for (int n = 0; n < 16; ++n)
                        sum[k] += classSig[static_cast<size_t>(c) * 48 + 16 * k + n];
                cellOf[c - begin] = cellOfSums(sum[0], sum[1], sum[2]);
                ++segment.offsets[cellOf[c - begin] + 1];
            }
            for (int cell = 0; cell < kCells; ++cell)
                segment.offsets[cell + 1] += segment.offsets[cell];
            std::vector<int> fill(segment.offsets.begin(), segment.offsets.end() - 1);
            slotClass.resize(end);
            for (int c = begin; c < end; ++c)
                slotClass[begin + fill[cellOf[c - begin]]++] = c;
        } else {
            for (int c = begin; c < end; ++c)
                slotClass.push_back(c);
        }
        segments_.push_back(std::move(segment));
        begin = end;
        if (begin > kFirstSegment)
            length *= 2;
    }

    // Everything a scan reads, in slot order.
    sums_.resize(classes);
    signature_.resize(static_cast<size_t>(classes) * 48);
    memberBegin_.assign(classes + 1, 0);
    members_.reserve(total);
    for (int slot = 0; slot < classes; ++slot) {
        const int c = slotClass[slot];
        const uint8_t *sig = &classSig[static_cast<size_t>(c) * 48];
        std::memcpy(&signature_[static_cast<size_t>(slot) * 48], sig, 48);
        Sums sums{};
        for (int k = 0; k < 3; ++k) {
            int whole = 0;
            for (int n = 0; n < 16; ++n) {
                sums.quadrant[quadrantOf(n)][k] = static_cast<int16_t>(sums.quadrant[quadrantOf(n)][k] + sig[16 * k + n]);
                whole += sig[16 * k + n];
            }
            sums.whole[k] = static_cast<int16_t>(whole);
        }
        sums_[slot] = sums;
        memberBegin_[slot] = static_cast<int>(members_.size());
        members_.insert(members_.end(), classMembers.begin() + classMemberBegin[c],
                        classMembers.begin() + classMemberBegin[c + 1]);
    }
    memberBegin_[classes] = static_cast<int>(members_.size());

    // Per segment, its signatures row by row for measuring it whole, and its slots in flat order.
    columns_.resize(static_cast<size_t>(classes) * 48);
    flatOrder_.resize(classes);
    for (const Segment &segment : segments_) {
        const int length = segment.end - segment.begin;
        uint8_t *rows = &columns_[static_cast<size_t>(segment.begin) * 48];
        for (int slot = segment.begin; slot < segment.end; ++slot) {
            for (int r = 0; r < 48; ++r)
                rows[static_cast<size_t>(r) * length + (slot - segment.begin)] = signature_[static_cast<size_t>(slot) * 48 + r];
            flatOrder_[slot] = slot;
        }
        std::sort(flatOrder_.begin() + segment.begin, flatOrder_.begin() + segment.end,
                  [this](int a, int b) { return members_[memberBegin_[a]] < members_[memberBegin_[b]]; });
    }
}

int CandidateIndex::search(const int (&mean)[3][16], const Exclusions *rule) const
{
    thread_local Scratch scratch;
    CandidateSearch s{*this, Probe(mean), rule, scratch};
    return s.search();
}

int CandidateIndex::distance(const int (&a)[3][16], const int (&b)[3][16])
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

int CandidateIndex::lowerBound(const int (&a)[3][16], const int (&b)[3][16])
{
    int sa[4][3] = {}, sb[4][3] = {};
    for (int k = 0; k < 3; ++k) {
        for (int n = 0; n < 16; ++n) {
            sa[quadrantOf(n)][k] += a[k][n];
            sb[quadrantOf(n)][k] += b[k][n];
        }
    }
    return quadrantBound(sa, sb);
}

bool CandidateIndex::canBeat(const int (&a)[3][16], const int (&b)[3][16], int best)
{
    long long squared = 0;
    for (int k = 0; k < 3; ++k) {
        long long d = 0;
        for (int n = 0; n < 16; ++n)
            d += a[k][n] - b[k][n];
        squared += d * d;
    }
    return withinReach(squared, best);
}
