#ifndef TESRA_COMPOSITION_H
#define TESRA_COMPOSITION_H

#include "mosaicstate.h"
#include "placement.h"
#include "progress.h"

#include <QImage>
#include <QRect>

class ExportWeb;

// Decides the tiles of the current pass and, when whole is given, draws them into it.
//
// Every block this pass fills, rows from the top and columns from the left, whose tile lies within
// canvas and whose picture can be drawn, is counted in tilesWritten, marked placed, given its area
// in exportWeb (when exportWeb is on) and appended to list as a placement; list.passes gets the
// pass first (its tile size and variants). Progress in percent is reported on every tenth tile
// since start-up: with whole, at the moment the tiles before it are all drawn; without, as the
// tiles are decided, their pictures then assumed drawable when they are to be read from the
// index or their files.
void composePass(MosaicState &state, PlacementList &list, QImage *whole, const QRect &canvas,
                 int numberOfBlockInALine, int numberOfBlockInAColumn, ExportWeb *exportWeb,
                 const ProgressFn &progress);

// Draws the tile of every block this pass fills into imgFinal at its place in the tile grid
// (colour-adjusted when color is on), marks those blocks placed, adds their areas to exportWeb
// when exportWeb is on, and reports progress in percent on every tenth tile drawn since start-up.
void ecritureImgFinal(MosaicState &state, QImage *imgFinal, int numberOfBlockInALine,
                      int numberOfBlockInAColumn, ExportWeb *exportWeb, const ProgressFn &progress);

// A copy of tile whose pixels are moved by the given shares (hueFactor, saturationFactor,
// valueFactor of state) of the differences, in HSV. The copy is 32-bit ARGB and opaque.
QImage ajustementCouleur(const MosaicState &state, QImage tile, int hueDiff, int satDiff, int valDiff);

#endif
