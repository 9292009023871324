#ifndef TESRA_MATCHING_H
#define TESRA_MATCHING_H

#include "mosaicstate.h"

// Whether the current pass gives this block a tile: every block in fixed mode; in variable mode
// the blocks without detail in the first pass, the uncovered ones in the last pass, and the
// uncovered blocks without detail in between. Matching and composition share this one rule.
bool isFilledThisPass(const MosaicState &state, const Block &block);

// Chooses a tile variant for every block of the current grid that this pass fills, rows from the
// top and, in each row, columns from the left.
void determinationImgBase(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn);

// Matches one block at (row, column) of the current grid: the variant of listImgBase with the
// smallest signature distance (earliest on a tie) whose picture is not shown within distanceMin
// blocks above, below or to the left. When that rule excludes every candidate, the best candidate
// without the rule is taken. Then records the hue, saturation and value differences (variant
// minus block). The block keeps no tile only when listImgBase holds no variant.
void rechercheImgBase(MosaicState &state, Block &block, int row, int column);

// Records the hue, saturation and value differences (variant minus block) of the variant the
// block holds.
void recordColourDifference(const MosaicState &state, Block &block);

#endif
