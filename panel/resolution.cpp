// The information group: final resolution and tile count.
#include "fenprinc.h"

#include "appstate.h"

void FenPrinc::updateResolution() {}
