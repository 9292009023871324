/*
 * Keeps the process's engine state and the window's library index, and gives both indexes one size
 * limit.
 */
#include "appstate.h"

#include <algorithm>

MosaicState mosaicState;

LibraryIndex &windowLibraryIndex()
{
    static LibraryIndex index;
    return index;
}

void applyIndexSizeLimit(int mebibytes)
{
    // Widened before the shift, so 4096 MiB does not overflow an int.
    const qint64 bytes = static_cast<qint64>(std::max(mebibytes, 0)) << 20;
    windowLibraryIndex().setSizeLimit(bytes);
    if (mosaicState.index)
        mosaicState.index->setSizeLimit(bytes);
}
