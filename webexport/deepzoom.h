#ifndef TESRA_DEEPZOOM_H
#define TESRA_DEEPZOOM_H

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class CancelToken;
struct PlacementList;

// The image pyramid of a zoomable page, in the Deep Zoom layout: BASE.dzi and
// BASE_files/LEVEL/COLUMN_ROW.jpeg, tiles of 254 pixels with 1 pixel of overlap, every level from
// the whole image down to 1 x 1, each level the one above halved (2 x 2 averages). It is written
// in strips from the top down, asking for pixels as it goes, so the image itself never needs to
// be in memory: the source is called for whole-width strips in order, from one thread, and must
// fill rect.height() rows of rect.width() RGB pixels (3 bytes each), stride bytes apart. A source
// that returns false stops the pyramid. The tiles are compressed on the engine's pool while the
// next strip is asked for.
using RegionSource = std::function<bool(const QRect &rect, uchar *rgb, qsizetype stride)>;

struct DeepZoomSettings {
    int threads = 0;          // 0: all cores
    int quality = 80;         // of the tiles' JPEG
    const CancelToken *cancel = nullptr;
};

constexpr int kDeepZoomTileSize = 254;
constexpr int kDeepZoomOverlap = 1;

// Writes the pyramid of an image of the given size; base is the path without ".dzi". Returns an
// empty string on success, otherwise the reason; *cancelled (when given) tells a cancel apart.
// Whatever was written before a failure is left for the caller to remove.
QString writeDeepZoom(const QSize &size, const RegionSource &source, const QString &base,
                      const DeepZoomSettings &settings, bool *cancelled = nullptr);

// A source over an image in memory, in any format. The image is shared, not copied; it must not
// change while the pyramid is written.
RegionSource imageRegionSource(const QImage &image);

// A source that draws the mosaic from its placement list (drawregion.h) in the bands of bands.h,
// each drawn once on threads threads (as MosaicState::threads) and kept while the pyramid may
// still ask for it: memory follows a few bands, never the whole mosaic.
RegionSource placementRegionSource(std::shared_ptr<const PlacementList> list, int threads);

// Copies rect of the mosaic into RGB rows (3 bytes a pixel, stride bytes apart) from image, whose
// pixel (0, 0) lies at origin in the mosaic and which must hold the whole of rect; any format of
// whole bytes per pixel. The mosaic's own format, 6 bits a channel in three bytes, is widened as
// the toolkit widens it, without the toolkit's way through 32-bit pixels. False when image does
// not hold rect.
bool copyRegionRgb(const QImage &image, const QRect &rect, QPoint origin, uchar *rgb, qsizetype stride);

// Number of levels of a pyramid of that size: level 0 is 1 x 1, the last is the image itself.
int deepZoomLevels(const QSize &size);

#endif
