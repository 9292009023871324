#ifndef TESRA_LITERAL_H
#define TESRA_LITERAL_H

// The engine's hot loops in their plain, obviously correct form: one pixel read at a time, the
// exhaustive candidate scan in its defined order, a QColor conversion per pixel, one pixel
// written at a time, one picture after another. The optimised engine must give exactly what
// these give; the comparison tests and the micro-benchmarks both use them.

#include <QImage>
#include <QList>
#include <QString>

#include "mosaicstate.h"
#include "progress.h"

class ExportWeb;

namespace literal {

// Library picture: decode, then shrink one wider or higher than 280 to cover 250 x 250.
QImage shrink(const QImage &picture);
void loadBaseDir(MosaicState &state, BaseDir &entry, const ProgressFn &progress);

// Signature of a picture, pixel by pixel through QImage::pixel.
void calculMoy(ImgBase &img);

// The variant pass, picture after picture.
bool iniMoy(MosaicState &state);

// Sampling of a decoded reference into one grid (appended to state.blocks).
void sample(MosaicState &state, const QImage &reference);

// Detail criterion and the detail phase.
bool needsDetail(const Block &block);
void determinationDetail(MosaicState &state, int columns, int rows);

// Matching: every candidate, in order, the distance rule tested before each distance.
void rechercheImgBase(MosaicState &state, Block &block, int row, int column);
void determinationImgBase(MosaicState &state, int columns, int rows);

// Colour adjustment through QColor, and the tile copy through pixel() and setPixel().
QImage ajustementCouleur(const MosaicState &state, QImage tile, int hueDiff, int satDiff, int valDiff);
void ecritureImgFinal(MosaicState &state, QImage *imgFinal, int columns, int rows, ExportWeb *exportWeb,
                      const ProgressFn &progress);

// All passes of a render from a loaded library, as the driver runs them, into state.imgFinal.
// False when a phase refused (the same checks as the engine's driver).
bool render(MosaicState &state, ExportWeb *exportWeb, const ProgressFn &progress);

} // namespace literal

#endif
