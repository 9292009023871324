#ifndef TESRA_VARIANTS_H
#define TESRA_VARIANTS_H

#include "mosaicstate.h"

#include <QString>

#include "engineerror.h"

// Number of orientation variants made of every library picture for a flip setting: 1, 2 or 6
// (any other value counts as 1).
int variantsPerTile(int flip);

// Rebuilds state.listImgBase as one BaseDir holding, library picture after library picture, the
// variantsPerTile(flip) variants of each at the tile size of the pass, with their signatures.
// Pictures that did not decode are skipped, so picture numbers stay variant index / variantsPerTile.
// Returns false with error set when the tiles are smaller than 4 x 4 pixels or the library holds
// no usable picture.
bool iniMoy(MosaicState &state, EngineError *error = nullptr);

// S: a library picture scaled to cover W x H, aspect kept, smooth (null when it cannot be).
QImage scaledForTile(const QImage &picture, int W, int H);

// The first count (1, 2 or 6) orientation variants of a library picture at W x H, in variant
// order, cut from its S; ratio is the pass's tile ratio.
QList<QImage> variantImages(const QImage &S, int W, int H, double ratio, int count);

// Signatures of the six variants of S, in variant order; with fine, their 8 x 8-cell ones too.
TileSignatures variantSignatures(const QImage &S, int W, int H, double ratio, bool fine = false);

// The tile sizes W x H of every pass of a render with the state's parameters (one in fixed mode).
QList<QSize> renderTileSizes(const MosaicState &state);

// Fills img.mean with the mean colour of the 16 cells of img.img (zeros when the picture is
// smaller than 4 x 4, whose cells would have no pixel).
void calculMoy(ImgBase &img);

// The 8 x 8-cell signature of the part `rect` of a picture: eight even columns and rows of cells,
// each exactly a 64th of the part (a pixel on a cell edge shared by its area), the mean rounded;
// channel-major, cell index = 8 x cell column + cell row; zeros when the part is smaller than 8 x 8.
// These cells are what a reduction of the part to 8 x 8 pixels by area shows.
void fineCells(const QImage &img, const QRect &rect, quint8 *fine);

// The same over the whole picture.
void fineSignature(const QImage &img, quint8 (&fine)[3][64]);

#endif
