/*
 * Paints a reduced copy of a mosaic from its placement list. Each band is drawn at full size,
 * shrunk to its share of the rows and painted into one small image. A band that cannot be drawn
 * makes the whole result null.
 */
#include "mosaicpreview.h"

#include "bands.h"
#include "drawregion.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QImage drawMosaicPreview(const PlacementList &list, int longSide, int threads)
{
    const QSize size = list.size;
    if (size.isEmpty() || longSide < 1)
        return QImage();
    const double scale = std::min(1.0, double(longSide) / std::max(size.width(), size.height()));
    // A thin side could round away: 10000 x 3 at longSide 600 scales to 600 x 0.18, kept as 1 row.
    const QSize small(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
    QImage preview(small, QImage::Format_RGB32);
    if (preview.isNull())
        return QImage();
    preview.fill(list.background);
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const MosaicBands bands(size.width(), size.height());
    for (int i = 0; i < bands.count; ++i) {
        const QRect band = bands.band(i);
        const QImage drawn = drawRegion(list, band, threads);
        if (drawn.isNull())
            return QImage();
        // The band's share of the preview's rows, edges rounded so that bands meet.
        const int top = int(std::lround(band.top() * double(small.height()) / size.height()));
        // QRect's bottom() is inclusive, so + 1 gives the next band's top and both round to the
        // same edge.
        const int bottom = int(std::lround((band.bottom() + 1) * double(small.height()) / size.height()));
        if (bottom <= top)
            continue;
        painter.drawImage(QRect(0, top, small.width(), bottom - top),
                          drawn.scaled(small.width(), bottom - top, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.end();
    return preview;
}
