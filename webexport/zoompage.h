#ifndef TESRA_ZOOMPAGE_H
#define TESRA_ZOOMPAGE_H

#include "zoomtiles.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

// The zoomable page's index.html: the viewer over the pyramid, whose descriptor is written into
// the page (a page opened from disk may not fetch it), and every tile a link to its photo at any
// zoom. The tiles are written as a compact list (runs of equal tiles along a row, then one photo
// number per tile), from which the page builds a grid to find the tile under the pointer: no
// element per tile, so a mosaic of a hundred thousand tiles costs the page a few milliseconds.
// Every address in the page is relative to its folder.
struct ZoomPageContent {
    QString title;                 // the page's title (the mosaic's name)
    QSize size;                    // of the mosaic
    QString pyramid;               // the pyramid's folder, relative: "mosaic_files/"
    QString viewerScript;          // relative address of the viewer's script
    const ZoomTiles *tiles = nullptr;
    QStringList photoNames;        // per photo of tiles: the name shown under it (its file name)
    QStringList photoCopies;       // per photo: the copy's relative address, empty when missing
    QString siteUrl;               // named in a comment of the head
};

QByteArray zoomPage(const ZoomPageContent &content);

// What the page says under a tile whose photo could not be copied, %1 standing for the photo's
// name, in the language of the installed translators.
QString zoomPageMissingText();

// A value as JSON that may stand inside a <script> element: every "<", ">" and "&" written as a
// \u escape, so that no text ("</script>", "<!--") can end or change the element.
QByteArray scriptSafeJson(const QByteArray &json);

#endif
