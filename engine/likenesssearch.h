#ifndef TESRA_LIKENESSSEARCH_H
#define TESRA_LIKENESSSEARCH_H

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The likeness method's search for a block's best pictures (see likeness.h for the cost and its
// coarse bound), and the tree that makes it sublinear in a large library of different pictures.
//
// The coarse bound as a distance. With dS the 48 differences of the 4 x 4 cell sums and D_k their
// sums per channel, the coarse bound (scaled by 64, like the cost) is
//
//     16 * sum_kc (dS_kc - D_k / 16)^2 + (1 - beta) * sum_k D_k^2,
//
// the squared Euclidean distance between g(tile) and g(block) for the linear map
// g(S) = [4 S_kc - sum_c S_kc / 4 (48 values), sqrt(1 - beta) * sum_c S_kc (3 values)]. So any
// lower bound of that distance is a lower bound of the cost. The tree holds the classes' g,
// turned to their principal axes (a rotation: distances stay), its nodes cut along the first
// kSplitAxes of them, each node bounded by the box of its classes on the first kAxes; the part
// of g off those axes gives a second bound through its length
// (|x - y| >= ||x| - |y||). A block's search visits the nodes nearest first and stops at the
// first whose bound passes the cost of the keep-th best picture found so far; in a leaf, each
// class's own place on the axes, then its coarse bound, decide whether its cost is measured. A
// class left out cannot reach the cost to beat, so the kept pictures, their order and their
// variants are those of the search over every picture. The bounds found in floats are trusted
// only one unit of distance apart (their rounding is far below that).
//
// Memory, per class: its 48 coarse sums (96 bytes), its place in its leaf (68 bytes) and its
// variants (8 bytes); the library's strided coarse sums (96 bytes) are then not made.

// A picture found for a block: its best variant and that variant's cost (scaled by 64).
struct LikenessCandidate {
    double cost;
    int picture;
    int variant;
};

// Earlier candidates first: lower cost, then the earlier picture.
inline bool likenessBetter(const LikenessCandidate &a, const LikenessCandidate &b)
{
    return a.cost < b.cost || (a.cost == b.cost && a.picture < b.picture);
}

// 64 times the cost of a tile on a block (192-value signatures), beta = 2 alpha - alpha^2.
double likenessScaledCost(const quint8 *tile, const quint8 *block, double beta);

// The coarse cell c = 4 x column + row that fine cell n = 8 x column + row lies in.
inline int likenessCoarseCell(int n)
{
    return 4 * ((n >> 3) >> 1) + ((n & 7) >> 1);
}

// The 4 x 4 cell sums of a fine signature (16 per channel, cell 4 x column + row).
void likenessCoarseSums(const quint8 *fine, int (&out)[48]);

// The coarse bounds of `stride` classes (a multiple of 8) against a block's coarse sums, never
// above a class's scaled cost. The coarse sums lie by pairs of rows: for pair p (rows 2p and
// 2p + 1, one channel), every class's two values side by side, `stride` classes after one another.
void likenessCoarseBounds(const int16_t *pairs, int stride, const int (&block)[48], double beta, double *out);

// The same for four blocks at once, into four runs of `stride` bounds.
void likenessCoarseBoundsFour(const int16_t *pairs, int stride, const int (*block)[48], double beta, double *out);

// The library as the search sees it: the variants' fine signatures and their classes (variants
// of equal fine cells), picture q owning variants q * perTile .. q * perTile + perTile - 1.
struct LikenessClasses {
    const quint8 *fine = nullptr; // 192 per variant
    int variants = 0;
    int pictures = 0;
    int perTile = 1;
    int classes = 0;
    const int *memberStart = nullptr; // class k's variants: members[memberStart[k] .. memberStart[k + 1])
    const int *members = nullptr;     // in increasing order within a class
};

class LikenessSearch
{
public:
    // Whether a library of this many classes is searched through the tree: below about 30,000
    // (2,000 photos in all orientations are 12,000), measuring every class's coarse bound
    // costs no more than visiting the tree.
    static bool worthwhile(int classes);

    // Builds the tree (on `threads` threads, MosaicState's meaning) for one render's beta. The
    // library must outlive the search.
    void build(const LikenessClasses &library, double beta, int threads);
    bool built() const { return !leafClasses.empty(); }

    // The best `keep` pictures for a block (its fine signature), each with its best variant
    // (the earliest on a tie), in order (likenessBetter); with `allowed`, only the pictures it
    // accepts count.
    std::vector<LikenessCandidate> best(const quint8 *block, int keep, const std::function<bool(int)> *allowed) const;

    // The same for `count` blocks (1 to kGroup) into out[0 .. count - 1], every picture allowed:
    // the blocks share one walk of the tree, which reads each leaf once for all of them (blocks
    // side by side need much the same leaves: 16 together measured 13 % less work than 4, and 4
    // than one).
    void bestOfGroup(const quint8 *const *blocks, int count, int keep, std::vector<LikenessCandidate> *out) const;

    static constexpr int kGroup = 16;
    static constexpr int kDims = 51;  // the values of g
    static constexpr int kAxes = 16; // principal axes the boxes are on
    static constexpr int kSplitAxes = 6; // the first axes, those the tree cuts
    static constexpr int kLeaf = 64; // classes per leaf (leaves of 32 or 16 visit more nodes than they save)

private:
    struct Node {
        float low[kAxes];
        float high[kAxes];
        float radiusLow; // the least and the largest length of the classes' g off the axes
        float radiusHigh;
        int child = -1;  // the first of two children, -1 for a leaf
        int leaf = -1;   // a leaf's number
    };

    void walk(const quint8 *const *blocks, int count, int keep, const std::function<bool(int)> *allowed,
              std::vector<LikenessCandidate> *out) const;
    void project(const int (&sums)[48], double *onAxes, double *offAxes) const;
    double nodeBound(const Node &node, const float *point) const;

    LikenessClasses lib;
    double beta = 0;
    double weight = 1; // sqrt(1 - beta)
    double centre[51] = {};
    double axesByValue[kDims][kAxes] = {}; // the first kAxes principal axes, value k of axis a at [k][a]
    std::vector<Node> nodes;
    std::vector<int> secondChild; // per node, -1 for a leaf
    int leaves = 0;
    std::vector<int> leafStart;    // leaf l's classes: leafClasses[leafStart[l] .. leafStart[l + 1])
    std::vector<int> leafClasses;  // class numbers in leaf order
    static constexpr int kPointRows = kAxes + 1;
    std::unique_ptr<float[]> leafPoints;  // per leaf, kPointRows rows of kLeaf classes: on every axis, then off them
    std::unique_ptr<int16_t[]> classSums; // 48 per class, in leaf order
    std::vector<int> leafMemberStart, leafMembers; // the classes' variants, in leaf order
};

#endif
