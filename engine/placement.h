#ifndef TESRA_PLACEMENT_H
#define TESRA_PLACEMENT_H

#include "mosaicstate.h"

#include <QList>
#include <QRect>
#include <QSize>

#include <vector>

class LibraryIndex;

// What a render decided, apart from the pixels: every tile it draws, where, from which picture
// and with which colour adjustment, in drawing order. The matching passes make it; the file
// writers, the page and any other view of the mosaic read it, and draw any part of the mosaic
// from it (drawregion.h) without the whole picture ever being in memory.

// One drawn tile.
struct Placement {
    QRect rect;        // where it goes in the mosaic: the pass's tile size
    int pass = 0;      // index into PlacementList::passes
    int dir = 0;       // the variant: passes[pass].variants[dir].images[variant] (the block's tileIndex
    int variant = 0;   // and variantIndex); its picture is variant / perTile, its orientation variant % perTile
    // The classic colour adjustment: the variant's mean minus the block's, in HSV, of which the
    // list's factors are removed (when color is on).
    int hueDiff = 0;
    int satDiff = 0;
    int valDiff = 0;
    // Added to the red, green and blue of every pixel after the HSV adjustment, clamped to 0..255.
    // Zero for the classic matching.
    int shift[3] = {0, 0, 0};

    bool hasShift() const { return shift[0] != 0 || shift[1] != 0 || shift[2] != 0; }
};

// One pass: the tile size and the variants its placements refer to (the pass's listImgBase).
// The variants of a library in memory hold their pixels; those of a library analysed with the
// index hold none, and their pictures are taken again from the index (or their files) to draw.
struct PlacementPass {
    int tileWidth = 0;
    int tileHeight = 0;
    int border = 0;
    QList<BaseDir> variants;
    size_t first = 0;  // its placements: tiles[first, first + count), by rows from the top
    size_t count = 0;
};

struct PlacementList {
    QSize size;                          // the whole mosaic
    QRgb background = 0xff000000;        // what no tile covers (the border strips)
    bool color = false;                  // the HSV adjustment is applied
    float hueFactor = 0.0f;
    float saturationFactor = 0.0f;
    float valueFactor = 0.0f;
    float ratio = 0.0f;
    int perTile = 1;                     // orientation variants per picture
    LibraryIndex *index = nullptr;       // where lean variants' pictures are read; null: decoded
    QList<PlacementPass> passes;
    std::vector<Placement> tiles;        // drawing order: pass after pass, rows from the top

    // The tiles that cross region, in drawing order (indices into tiles).
    std::vector<size_t> crossing(const QRect &region) const;

    // The picture a placement's variant was made from.
    const ImgBase &variantOf(const Placement &placement) const
    {
        return passes.at(placement.pass).variants.at(placement.dir).images.at(placement.variant);
    }

    // An empty list for a mosaic of size made with state's colour and orientation settings.
    static PlacementList forState(const MosaicState &state, QSize size);
};

#endif
