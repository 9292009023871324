#ifndef TESRA_DRAWREGION_H
#define TESRA_DRAWREGION_H

#include "placement.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <functional>
#include <vector>

class CancelToken;

// Drawing any part of a mosaic from its placement list: a band of the file, a tile of a zoom
// pyramid, the whole picture. Every pixel is computed by one code, whatever the region, so a
// mosaic drawn in bands is the mosaic drawn whole. Calls on different targets may run at once on
// several threads: the list is only read, and each call reads the index through a session of its
// own thread.

// The pictures that variants keeping no pixels of their own (a library analysed with the index)
// need to be drawn, fetched for some placements; held as long as the caller keeps it.
class TilePixels
{
public:
    // The picture a placement draws: its variant's own, or the fetched one; null when neither.
    QImage image(const PlacementList &list, const Placement &placement) const;

    // (pass, dir, variant) -> picture
    QHash<quint64, QImage> fetched;
    static quint64 key(int pass, int dir, int variant)
    {
        return (quint64(quint32(pass)) << 40) | (quint64(quint32(dir) & 0xff) << 32) | quint32(variant);
    }
};

// Fetches the pictures of the lean variants of one pass, given in order of first use: each
// picture's tile-size S from the index, or from its file when the index lacks it; the variants
// are cut from S by the code the variant pass uses. A picture that gives none (its file gone or
// changed since the analysis, nothing sound stored) gives nothing, and is named in lost.
// Pictures already in have (fetched for a neighbouring region) are taken from it.
TilePixels fetchPassPixels(const PlacementList &list, int pass, const std::vector<int> &variants, int threads,
                           QStringList *lost = nullptr, const TilePixels *have = nullptr);

// Fetches what the placements `which` (indices into list.tiles) need.
TilePixels fetchTilePixels(const PlacementList &list, const std::vector<size_t> &which, int threads,
                           const TilePixels *have = nullptr);

// Draws the placements `which`, in the order given (drawing order), into target, whose pixel
// (0, 0) is the mosaic's point origin; each tile is clipped to target. target is
// QImage::Format_RGB666 (as the whole mosaic is) or a 32-bit RGB format. Tiles of one pass never
// overlap and are drawn in parallel (threads as MosaicState::threads); passes one after the other.
// afterTile, when given, is called on this thread for k = 0, 1, ... as soon as which[0..k] are
// all drawn. A placement whose picture is missing or smaller than its tile is not drawn.
void drawTiles(const PlacementList &list, const TilePixels &pixels, const std::vector<size_t> &which,
               QImage &target, QPoint origin, int threads, const CancelToken *cancel = nullptr,
               const std::function<void(size_t)> &afterTile = {});

// Fills target with colour, as QImage::fill would, a row pattern at a time.
void fillBackground(QImage &target, QRgb colour);

// The region of the mosaic at origin with target's size: the background, then every tile that
// crosses it, their pictures fetched for it (those in have taken from it) and released after.
void drawRegion(const PlacementList &list, QImage &target, QPoint origin, int threads = 1,
                const TilePixels *have = nullptr);

// The same into a new QImage::Format_RGB666 picture of region's size (null when it cannot be
// allocated).
QImage drawRegion(const PlacementList &list, const QRect &region, int threads = 1, const TilePixels *have = nullptr);

#endif
