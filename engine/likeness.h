#ifndef TESRA_LIKENESS_H
#define TESRA_LIKENESS_H

#include "engineerror.h"
#include "mosaicstate.h"

#include <QImage>

#include <vector>

// The likeness method: which tile goes where when the mosaic is to look as much as possible like
// its reference, its tiles staying photos.
//
// Signatures. 8 x 8 cells of mean RGB per block and per tile variant, the layout of the 4 x 4
// signatures (channel-major, cell index = 8 x cell column + cell row, cells trunc(side / 8)
// pixels). In a pass whose blocks or tiles are under 8 pixels a side, both sides take their 4 x 4
// signature instead, each cell repeated over the 2 x 2 fine cells it covers.
//
// Cost. A tile t drawn on block b is first moved by alpha toward the block's mean colour, each
// channel k by alpha * (mean b_k - mean t_k). Its squared error over the 192 cell values, with
// e = t - b and e_k their channel means, is
//
//     sum e^2 - (2 alpha - alpha^2) * 64 * sum_k e_k^2,
//
// which the search forms as 64 times itself in exact integers but for the one product with
// (2 alpha - alpha^2). alpha = 0 is plain squared error.
//
// Pruning. Let the 4 x 4 sums S_c be the sums of the 2 x 2 fine cells of each coarse cell c. By
// Cauchy-Schwarz, sum over the four of e^2 >= (sum of the four e)^2 / 4, so
// 64 * sum e^2 >= 16 * sum_c dS_c^2, and the pull term is the same on both sides (the 16 coarse
// sums add up to the 64 fine values). A candidate whose coarse bound already reaches the cost
// to beat cannot beat it, so leaving it out changes no choice. In a library of many different
// pictures the search does not bound every class: a tree over the coarse sums (likenesssearch.h)
// leaves out, exactly, whole groups of classes far from the block.
//
// Repetition. No picture (whichever of its variants) twice within distanceMin blocks in any
// direction, the square around a block; in variable mode the distance counts in the pass's
// blocks, and a tile of an earlier pass counts over every block of this pass it covers. Blocks
// are chosen in grid order; one for which every picture is excluded takes the picture whose
// nearest copy is farthest, then the cheapest, and is counted in `forced`.
//
// Use limits (both methods): maxUses caps the blocks one picture fills over the render,
// useEveryPhoto asks each picture to fill at least one block of the first pass. They are met by a
// minimum-cost flow of blocks to pictures, then the distance rule is restored by moves and swaps
// that keep the limits.
//
// Refinement (refine): moves of one block to another picture and swaps of two blocks' pictures
// that lower the total cost and keep every rule, round after round until none gains.
//
// Determinism. The candidates of every block are found in parallel, each block on its own; every
// choice after that is made in one fixed order on the calling thread.

struct LikenessOutcome {
    int forced = 0;      // blocks that had to repeat a picture within the distance
    bool limitsMet = true; // false when the use limits could not all be met
};

// The cost above, divided back by 64, for 192-value signatures (red, green, blue rows of 64).
double likenessCost(const quint8 *tile, const quint8 *block, double alpha);

// The block's fine signature and the mean colour of all its pixels, from the reference (32-bit).
struct BlockSample {
    quint8 fine[192];
    double mean[3];
};

// Chooses a variant for every block of the current pass that it fills and sets the block's shift.
// reference: the decoded reference of the render. Returns false with error set when cancelled or
// when the use limits cannot be met (UsesTooFew, MorePicturesThanBlocks), before any choice.
bool determinationLikeness(MosaicState &state, const QImage &reference, int numberOfBlockInALine,
                           int numberOfBlockInAColumn, LikenessOutcome *outcome, EngineError *error);

// The classic method under use limits (maxUses, useEveryPhoto): its signature distance as the cost
// of the same flow, the distance rule (in the square) restored after it, the classic colour
// differences recorded. Returns false as determinationLikeness does.
bool limitClassicUses(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn,
                      LikenessOutcome *outcome, EngineError *error);

#endif
