#include "appstate.h"

MosaicState mosaicState;
