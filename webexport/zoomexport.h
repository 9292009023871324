#ifndef TESRA_ZOOMEXPORT_H
#define TESRA_ZOOMEXPORT_H

#include "deepzoom.h"
#include "zoomtiles.h"

#include <QSize>
#include <QString>

class CancelToken;

// The zoomable export of a mosaic: one folder that carries everything a browser needs, with no
// address outside it, so that it can be opened from disk, zipped and sent, or put on any static
// web server:
//   index.html                      the page (zoompage.h)
//   mosaic.dzi, mosaic_files/       the image pyramid (deepzoom.h)
//   photos/HASH.jpg                 a small copy of every photo a tile shows (photocopies.h)
//   openseadragon.min.js            the viewer, and openseadragon-LICENSE.txt, its licence
//
// The folder is built beside its final name, under a name of its own (".NAME.part-PID-..."), and
// put in place only when complete, so a full disk or a cancel never leaves a half-written folder
// where an earlier export was; building folders left by processes that no longer run are removed.
struct ZoomExportSettings {
    int threads = 0;
    int tileQuality = 80;
    QString siteUrl;
    const CancelToken *cancel = nullptr;
};

struct ZoomExportResult {
    bool ok = false;
    bool cancelled = false;
    QString reason;        // why not, when !ok and !cancelled
    int missingPhotos = 0; // photos that could not be read: their tiles show, their click says so
};

ZoomExportResult writeZoomExport(const QString &folder, const QSize &size, const RegionSource &source,
                                 const ZoomTiles &tiles, const ZoomExportSettings &settings);

#endif
