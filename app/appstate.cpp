/*
 * Defines two process-wide objects: a global, and an index built on first call.
 */
#include "appstate.h"

MosaicState mosaicState;

LibraryIndex &windowLibraryIndex()
{
    static LibraryIndex index;
    return index;
}
