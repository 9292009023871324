#ifndef TESRA_DETAIL_H
#define TESRA_DETAIL_H

#include "mosaicstate.h"

// For every block of the current pass's grid (the driver's counts, rows then columns): placed is
// inherited from the parent block of the previous pass (false in pass 0), and detail is evaluated
// for every block that is not already covered.
void determinationDetail(MosaicState &state, int numberOfBlockInALine, int numberOfBlockInAColumn);

// The block is too varied for one tile of this pass: the sum over its 16 cells of the truncated
// distance between the cell colour and the block's mean colour exceeds 300.
bool needsDetail(const Block &block);

#endif
