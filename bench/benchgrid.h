#ifndef TESRA_BENCHGRID_H
#define TESRA_BENCHGRID_H

// The grid of the likeness benchmarks: 100 x 75 blocks of the 3200 x 2400 reference (blocks 32,
// tiles 50, border 0, distance 5).

#include "imageload.h"
#include "mosaicstate.h"

#include <QString>

// Fills state for one render of that grid; false when the reference cannot be read.
inline bool benchState(MosaicState &state, const QString &reference)
{
    state.pathRef = reference;
    const QSize size = loadPicture(state.pathRef).size();
    if (size.isEmpty())
        return false;
    state.refWidth = size.width();
    state.refHeight = size.height();
    state.ratio = 1.0f;
    state.blockSize = 32;
    state.imgBaseSize = 50;
    state.borderSize = 0;
    state.distanceMin = 5;
    return true;
}

#endif
