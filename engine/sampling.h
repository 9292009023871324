#ifndef TESRA_SAMPLING_H
#define TESRA_SAMPLING_H

#include "mosaicstate.h"

#include <QImage>
#include <QString>

#include "engineerror.h"

// Cuts the reference (decoded anew from pathRef) into the block grid of the current blockSize and
// appends it to state.blocks, every block with its 4 x 4 cell signature and no tile.
// Returns false, appends nothing and sets error when the reference no longer decodes, no longer
// has the size refWidth x refHeight, or the block size leaves cells of zero pixels.
bool echantiollonageRef(MosaicState &state, EngineError *error = nullptr);

// The same from a reference already decoded from pathRef (with its loading error, if any): the
// driver decodes it while the variant pass runs.
bool echantiollonageRef(MosaicState &state, QImage ref, const EngineError &loadError, EngineError *error);

#endif
