/*
 * Writes the page as one byte string: head and style, the elements the script looks up, the
 * mosaic's data as JSON, the viewer's script and then the page's own. zoomPage() gathers the data,
 * runsOf() packs the tile rectangles and scriptSafeJson() makes the JSON fit to stand in the
 * markup. In the browser the script unpacks the runs, files the tiles into a grid, and answers
 * pointer moves and clicks from it. The C++ and the script share the JSON's key names, the order
 * of its arrays and the element ids, so a change to one side needs the same change on the other.
 */
#include "zoompage.h"

#include "deepzoom.h"
#include "exportweb.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The outline takes no pointer events, so that moves and clicks reach the viewer beneath it, and
// its border is counted inside the size the script gives it. The photo layer starts hidden; the
// script shows it with display "flex" and tests for that very value to know whether a photo is
// open.
const char kStyle[] = R"css(
html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
#tesra-viewer { position: absolute; left: 0; top: 0; right: 0; bottom: 0; }
#tesra-outline { position: absolute; display: none; pointer-events: none; z-index: 5; box-sizing: border-box;
    border: 1px solid rgba(200,200,200,0.5); box-shadow: 0 0 50px 25px rgba(250,250,250,0.6); }
#tesra-photo { position: fixed; left: 0; top: 0; right: 0; bottom: 0; z-index: 25; display: none; cursor: pointer;
    flex-direction: column; align-items: center; justify-content: center; background: rgba(0,0,0,0.85); }
#tesra-photo img { max-width: 90%; max-height: 85%; box-shadow: 0 0 30px rgba(0,0,0,0.9); }
#tesra-caption { color: #eee; font: 16px sans-serif; margin-top: 12px; max-width: 90%; text-align: center;
    overflow-wrap: anywhere; }
)css";

// The page's own script. The tiles come as runs [x, y, width, height, step, count] (count tiles
// of one size along a row, step pixels apart) and one photo number per tile, in drawing order; a
// grid of cells about one tile wide lists the tiles over each cell, and the tile under a point is
// the last drawn of its cell's tiles that holds it.
const char kScript[] = R"js(
(function(){
var data = JSON.parse(document.getElementById('tesra-data').textContent);
var count = data.photo.length;
var X = new Int32Array(count), Y = new Int32Array(count), W = new Int32Array(count), H = new Int32Array(count);
var t = 0, runs = data.runs;
for (var r = 0; r + 5 < runs.length; r += 6)
    for (var k = 0; k < runs[r + 5]; ++k, ++t) {
        X[t] = runs[r] + k * runs[r + 4]; Y[t] = runs[r + 1]; W[t] = runs[r + 2]; H[t] = runs[r + 3];
    }
var cell = Math.max(16, Math.ceil(Math.sqrt(data.width * data.height / Math.max(1, count))));
var columns = Math.ceil(data.width / cell), rows = Math.ceil(data.height / cell);
var starts = new Int32Array(columns * rows + 1), entries, i, cx, cy;
function cells(i, visit){
    var x0 = Math.max(0, Math.floor(X[i] / cell)), x1 = Math.min(columns - 1, Math.floor((X[i] + W[i] - 1) / cell));
    var y0 = Math.max(0, Math.floor(Y[i] / cell)), y1 = Math.min(rows - 1, Math.floor((Y[i] + H[i] - 1) / cell));
    for (cy = y0; cy <= y1; ++cy) for (cx = x0; cx <= x1; ++cx) visit(cy * columns + cx);
}
for (i = 0; i < t; ++i) cells(i, function(c){ starts[c + 1]++; });
for (i = 0; i < columns * rows; ++i) starts[i + 1] += starts[i];
entries = new Int32Array(starts[columns * rows]);
var filled = starts.slice(0, columns * rows);
for (i = 0; i < t; ++i) cells(i, function(c){ entries[filled[c]++] = i; });
function tileAt(x, y){
    if (x < 0 || y < 0 || x >= data.width || y >= data.height) return -1;
    var c = Math.floor(y / cell) * columns + Math.floor(x / cell);
    for (var e = starts[c + 1] - 1; e >= starts[c]; --e) {
        var i = entries[e];
        if (x >= X[i] && x < X[i] + W[i] && y >= Y[i] && y < Y[i] + H[i]) return i;
    }
    return -1;
}

var viewer = OpenSeadragon({
    id: 'tesra-viewer',
    tileSources: { Image: { xmlns: 'http://schemas.microsoft.com/deepzoom/2008', Url: data.pyramid,
        Format: 'jpeg', Overlap: String(data.overlap), TileSize: String(data.tileSize),
        Size: { Width: String(data.width), Height: String(data.height) } } },
    drawer: 'canvas',
    showNavigationControl: false,
    visibilityRatio: 0.5,
    maxZoomPixelRatio: 2,
    gestureSettingsMouse: { clickToZoom: false },
    gestureSettingsTouch: { clickToZoom: false }
});
var outline = document.getElementById('tesra-outline');
var photo = document.getElementById('tesra-photo');
var picture = document.getElementById('tesra-picture');
var caption = document.getElementById('tesra-caption');
var hovered = -1, pointer = null;
viewer.element.appendChild(outline);

function tileUnder(clientX, clientY){
    var box = viewer.element.getBoundingClientRect();
    var point = viewer.viewport.viewerElementToImageCoordinates(
        new OpenSeadragon.Point(clientX - box.left, clientY - box.top));
    return tileAt(Math.floor(point.x), Math.floor(point.y));
}
function drawOutline(){
    if (hovered < 0 || photo.style.display === 'flex') { outline.style.display = 'none'; return; }
    var a = viewer.viewport.imageToViewerElementCoordinates(new OpenSeadragon.Point(X[hovered], Y[hovered]));
    var b = viewer.viewport.imageToViewerElementCoordinates(
        new OpenSeadragon.Point(X[hovered] + W[hovered], Y[hovered] + H[hovered]));
    var s = outline.style;
    s.left = a.x + 'px'; s.top = a.y + 'px'; s.width = (b.x - a.x) + 'px'; s.height = (b.y - a.y) + 'px';
    s.display = 'block';
    outline.setAttribute('data-tile', hovered);
}
function follow(){
    hovered = pointer ? tileUnder(pointer.x, pointer.y) : -1;
    drawOutline();
}
window.addEventListener('pointermove', function(event){
    var inside = viewer.element.contains(event.target);
    pointer = inside ? { x: event.clientX, y: event.clientY } : null;
    follow();
}, true);
viewer.element.addEventListener('pointerleave', function(){ pointer = null; follow(); });
viewer.addHandler('update-viewport', follow);

function show(i){
    var p = data.photo[i], entry = data.photos[p];
    caption.textContent = entry[1] ? entry[0] : data.missing.replace('%1', function(){ return entry[0]; });
    if (entry[1]) { picture.src = entry[1]; picture.style.display = ''; }
    else { picture.removeAttribute('src'); picture.style.display = 'none'; }
    photo.setAttribute('data-tile', i);
    photo.style.display = 'flex';
    drawOutline();
}
function close(){
    if (photo.style.display !== 'flex') return;
    photo.style.display = 'none';
    picture.removeAttribute('src');
    follow();
}
viewer.addHandler('canvas-click', function(event){
    if (!event.quick) return;
    var point = viewer.viewport.viewerElementToImageCoordinates(event.position);
    var i = tileAt(Math.floor(point.x), Math.floor(point.y));
    if (i >= 0) { event.preventDefaultAction = true; show(i); }
});
photo.addEventListener('click', close);
document.addEventListener('keydown', function(event){
    if (event.key === 'Escape' || event.key === 'Esc') close();
}, true);
window.tesraViewer = viewer;
window.tesraTileAt = tileAt;
})();
)js";

// Packs the tiles greedily, without reordering them, since the page pairs the n-th unpacked tile
// with the n-th photo number. Three 40 by 30 tiles at x 0, 40 and 80 on row 0 become 0, 0, 40, 30,
// 40, 3. An empty list gives an empty array.
QJsonArray runsOf(const QList<ZoomTiles::Tile> &tiles)
{
    QJsonArray runs;
    int i = 0;
    while (i < tiles.size()) {
        const ZoomTiles::Tile &first = tiles.at(i);
        // A tile that starts no run is written with count 1 and step 0; the step is then
        // multiplied by 0 alone.
        int count = 1;
        int step = 0;
        if (i + 1 < tiles.size()) {
            const ZoomTiles::Tile &next = tiles.at(i + 1);
            // The second tile sets the step, which has to be positive: a tile at the same x or
            // further left begins a run of its own.
            if (next.y == first.y && next.width == first.width && next.height == first.height && next.x > first.x) {
                step = next.x - first.x;
                count = 2;
                while (i + count < tiles.size()) {
                    const ZoomTiles::Tile &more = tiles.at(i + count);
                    // Each x is checked against the run's start, as the page will compute it, so
                    // uneven spacing ends a run instead of shifting tiles. With x at 0, 33 and 67
                    // the step is 33, the third tile would be due at 66, and a new run begins at
                    // 67.
                    if (more.y != first.y || more.width != first.width || more.height != first.height
                        || more.x != first.x + count * step)
                        break;
                    ++count;
                }
            }
        }
        // Six numbers per run with no nesting, in the order the script reads them from runs[r] to
        // runs[r + 5].
        for (const int value : {first.x, first.y, first.width, first.height, step, count})
            runs.append(value);
        i += count;
    }
    return runs;
}

} // namespace

// The French source text is what comes back when no installed translator has an entry for it.
QString zoomPageMissingText()
{
    return QCoreApplication::translate("ZoomPage", "%1 : cette photo n'a pas pu être incluse");
}

QByteArray scriptSafeJson(const QByteArray &json)
{
    QByteArray out;
    // Each escape adds five bytes; the extra sixteenth spares most reallocations and is not a
    // limit.
    out.reserve(json.size() + json.size() / 16);
    for (const char ch : json) {
        switch (ch) {
        case '<':
            out += "\\u003c";
            break;
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QByteArray zoomPage(const ZoomPageContent &content)
{
    QJsonObject data;
    data.insert(QStringLiteral("width"), content.size.width());
    data.insert(QStringLiteral("height"), content.size.height());
    // The viewer works out which pyramid images to request, and where they go, from the size, tile
    // size and overlap, so these must be the values the pyramid was cut with.
    data.insert(QStringLiteral("tileSize"), kDeepZoomTileSize);
    data.insert(QStringLiteral("overlap"), kDeepZoomOverlap);
    // The viewer appends level, column and row straight to this address, hence its closing slash.
    data.insert(QStringLiteral("pyramid"), content.pyramid);
    // The %1 is left in place for the script to fill when a photo is shown.
    data.insert(QStringLiteral("missing"), zoomPageMissingText());
    QJsonArray photos;
    // A pair of name and address, at the index the tiles use for that photo. value() yields an
    // empty string past the end of photoCopies, which the script treats as a missing copy.
    for (int i = 0; i < content.photoNames.size(); ++i)
        photos.append(QJsonArray{content.photoNames.at(i), content.photoCopies.value(i)});
    data.insert(QStringLiteral("photos"), photos);
    QJsonArray numbers;
    QJsonArray runs;
    // Without tiles both arrays stay empty: the mosaic still zooms, but no point finds a tile.
    if (content.tiles) {
        for (const ZoomTiles::Tile &tile : content.tiles->tiles())
            numbers.append(tile.photo);
        runs = runsOf(content.tiles->tiles());
    }
    data.insert(QStringLiteral("runs"), runs);
    // Its length is the tile count from which the script sizes its arrays and its grid: 1200 tiles
    // on 4000 by 3000 pixels give cells of 100 pixels, 40 columns by 30 rows.
    data.insert(QStringLiteral("photo"), numbers);

    QByteArray page;
    page += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // No icon: a browser would otherwise ask the server for one outside the folder's files.
    page += "<link rel=\"icon\" href=\"data:,\">\n";
    page += "<title>" + ExportWeb::escapeAttribute(content.title).toUtf8() + "</title>\n";
    if (!content.siteUrl.isEmpty())
        page += "<!-- Mosaic created with Tesra: " + ExportWeb::commentText(content.siteUrl).toUtf8() + " -->\n";
    page += "<style>" + QByteArray(kStyle) + "</style>\n</head>\n<body>\n";
    // These elements come before the scripts because the page's script looks them up as soon as it
    // runs.
    page += "<div id=\"tesra-viewer\"></div>\n<div id=\"tesra-outline\"></div>\n";
    page += "<div id=\"tesra-photo\"><img id=\"tesra-picture\" alt=\"\"><div id=\"tesra-caption\"></div></div>\n";
    // The JSON type keeps the browser from running this element; the script reads it as text.
    // Entities such as "&lt;" are not decoded inside a script element, which is why the escaping
    // is done in JSON's own form.
    page += "<script id=\"tesra-data\" type=\"application/json\">"
            + scriptSafeJson(QJsonDocument(data).toJson(QJsonDocument::Compact)) + "</script>\n";
    // Loaded without async or defer, so that OpenSeadragon exists by the time the next script
    // calls it.
    page += "<script src=\"" + ExportWeb::escapeAttribute(content.viewerScript).toUtf8() + "\"></script>\n";
    page += "<script>" + QByteArray(kScript) + "</script>\n</body>\n</html>\n";
    return page;
}
