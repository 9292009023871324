#ifndef TESRA_APPSTATE_H
#define TESRA_APPSTATE_H

#include "mosaicstate.h"

// The process's one engine state, created before the main window and destroyed after it.
extern MosaicState mosaicState;

// The library index the window uses (in the user's cache folder), made on first use.
LibraryIndex &windowLibraryIndex();

// The preferences' limit of the index's size, in MiB (0: automatic), given to the window's index
// and to the state's.
void applyIndexSizeLimit(int mebibytes);

#endif
