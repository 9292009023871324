#ifndef TESRA_COMPOSITION_H
#define TESRA_COMPOSITION_H

#include "mosaicstate.h"
#include "progress.h"

#include <QImage>

class ExportWeb;

// Draws the tile of every block this pass fills into imgFinal at its place in the tile grid
// (colour-adjusted when color is on), marks those blocks placed, adds their areas to exportWeb
// when exportWeb is on, and reports progress in percent on every tenth tile drawn since start-up.
void ecritureImgFinal(MosaicState &state, QImage *imgFinal, int numberOfBlockInALine,
                      int numberOfBlockInAColumn, ExportWeb *exportWeb, const ProgressFn &progress);

// A copy of tile whose pixels are moved by the given shares (hueFactor, saturationFactor,
// valueFactor of state) of the differences, in HSV. The copy is 32-bit ARGB and opaque.
QImage ajustementCouleur(const MosaicState &state, QImage tile, int hueDiff, int satDiff, int valDiff);

#endif
