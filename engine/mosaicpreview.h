#ifndef TESRA_MOSAICPREVIEW_H
#define TESRA_MOSAICPREVIEW_H

#include "placement.h"

#include <QImage>

// A small copy of a mosaic that is never whole in memory: drawn band by band from its placement
// list (bands.h), each band scaled down as soon as it is drawn. The longer side is at most
// longSide pixels (the mosaic's own size when it is smaller); null when nothing can be drawn.
QImage drawMosaicPreview(const PlacementList &list, int longSide, int threads);

#endif
