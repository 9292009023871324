/*
 * Builds one HTML page as three strings: a head with the script, the style and the mosaic's
 * markup, one area line per drawn tile, and a foot that closes what the head left open. Area lines
 * gather in areas through addArea(); page() then makes head and foot and joins the three, and the
 * result is returned, not written to disk. Paths and the site address pass through helpers chosen
 * by where they land: attribute value, URL or comment. Script, style and markup find each other by
 * element id, so an id must change in all of them together.
 */
#include "exportweb.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace {

// The page's own script. O() lays the effect box over the hovered tile, with the four white bars
// at the middle of its sides; none of them catches the mouse, or the areas under them would stop
// receiving events, and they go away as soon as the mouse is over anything but a tile. C() shows
// the tile's picture enlarged over the page; a click anywhere or Escape closes it. The mosaic is
// shown at the width of the window at most, and the areas' coordinates follow its scale: the
// coordinates written in the page are the mosaic's own, kept in data-coords.
const char kScript[] = R"js(
function Tesra_element(id){ return document.getElementById(id); }
function Tesra_place(id, left, top, width, height){
    var s = Tesra_element(id).style;
    s.left = left + 'px'; s.top = top + 'px';
    if (width !== undefined) { s.width = width + 'px'; s.height = height + 'px'; }
    s.display = 'block';
}
function Tesra_hide(){
    var ids = ['Tesra_tileMouseOverEffect', 'Tesra_boxUp', 'Tesra_boxBot', 'Tesra_boxLeft', 'Tesra_boxRight'];
    for (var i = 0; i < ids.length; i++) Tesra_element(ids[i]).style.display = 'none';
}
function O(F, Coords){
    var c = String(Coords).split(',');
    var left = parseInt(c[0], 10), top = parseInt(c[1], 10);
    var right = parseInt(c[2], 10), bottom = parseInt(c[3], 10);
    var width = right - left, height = bottom - top;
    var middleX = left + Math.floor(width / 2), middleY = top + Math.floor(height / 2);
    Tesra_place('Tesra_tileMouseOverEffect', left - 1, top - 1, width, height);
    Tesra_place('Tesra_boxUp', middleX - 5, top - 2);
    Tesra_place('Tesra_boxBot', middleX - 5, bottom);
    Tesra_place('Tesra_boxLeft', left - 2, middleY - 5);
    Tesra_place('Tesra_boxRight', right, middleY - 5);
}
function C(F, Coords){
    var picture = Tesra_element('Tesra_zoomedImage');
    picture.src = F;
    Tesra_element('Tesra_tileZoomed').style.display = 'flex';
}
function Tesra_close(){
    var zoomed = Tesra_element('Tesra_tileZoomed');
    if (zoomed.style.display === 'none') return;
    zoomed.style.display = 'none';
    Tesra_element('Tesra_zoomedImage').removeAttribute('src');
}
function Tesra_scale(){
    var mosaic = Tesra_element('Tesra_mosaic');
    if (!mosaic.naturalWidth) return;
    var scale = mosaic.clientWidth / mosaic.naturalWidth;
    var areas = document.getElementsByTagName('area');
    for (var i = 0; i < areas.length; i++) {
        var area = areas[i];
        if (!area.hasAttribute('data-coords')) area.setAttribute('data-coords', area.getAttribute('coords'));
        var c = area.getAttribute('data-coords').split(',');
        for (var k = 0; k < c.length; k++) c[k] = Math.round(parseInt(c[k], 10) * scale);
        area.coords = c.join(',');
    }
    Tesra_hide();
}
document.addEventListener('mouseover', function(event){
    if (!event.target || event.target.tagName !== 'AREA') Tesra_hide();
});
document.addEventListener('keydown', function(event){
    if (event.key === 'Escape' || event.key === 'Esc') Tesra_close();
});
document.addEventListener('DOMContentLoaded', function(){
    Tesra_hide();
    Tesra_element('Tesra_tileZoomed').addEventListener('click', Tesra_close);
    var mosaic = Tesra_element('Tesra_mosaic');
    if (mosaic.complete) Tesra_scale();
    mosaic.addEventListener('load', Tesra_scale);
    window.addEventListener('resize', Tesra_scale);
});
)js";

// The z-indexes stack the glow (5) under the white bars (6), and both under the enlarged picture
// (25). The boxes start hidden and are shown by the script through inline display values. The
// effect box has a 1 pixel border outside its width, which is why O() places it at left - 1 and
// top - 1: the border then runs just around the tile. max-width with height auto lets the browser
// shrink the mosaic, and Tesra_scale() has to follow that.
const char kStyle[] =
    " <style>  #Tesra_boxUp{ position : absolute; height : 2px; width : 10px; background-color : #FFF; display : none; pointer-events : none; z-index : 6; } "
    "#Tesra_boxRight{ position : absolute; height : 10px; width : 2px; background-color : #FFF; display : none; pointer-events : none; z-index : 6; } "
    "#Tesra_boxLeft{ position : absolute; height : 10px; width : 2px; background-color : #FFF; display : none; pointer-events : none; z-index : 6; } "
    "#Tesra_boxBot{ position : absolute; height : 2px; width : 10px; background-color : #FFF; display : none; pointer-events : none; z-index : 6; }  "
    "#Tesra_position{ position : relative; }  #Tesra_mosaic{ cursor : pointer; display : block; max-width : 100%; height : auto; }  "
    "#Tesra_tileMouseOverEffect{ position : absolute; top : 0px; width : 30px; height : 30px; "
    "z-index : 5; display : none; pointer-events : none; border : 1px solid rgba(200,200,200,0.5); "
    "box-shadow : 0px 0px 50px 25px rgba(250,250,250,0.8); }  "
    "#Tesra_tileZoomed{ z-index : 25; position : fixed; left : 0; top : 0; right : 0; bottom : 0; display : none; "
    "align-items : center; justify-content : center; background : rgba(0,0,0,0.8); cursor : pointer; }  "
    "#Tesra_zoomedImage{ max-width : 90%; max-height : 90%; box-shadow : 0px 0px 30px rgba(0,0,0,0.9); } </style>";

} // namespace

ExportWeb::ExportWeb(const QString &imagePath, const QString &siteUrl) : imagePath(imagePath), siteUrl(siteUrl)
{
}

// One pass over the input, so the "&" of an entity just written is not escaped again: a&b gives
// a&amp;b. A value that is already escaped would be escaped a second time, so call this once,
// last, on the raw value.
QString ExportWeb::escapeAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QString ExportWeb::fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString ExportWeb::siblingUrl(const QString &path)
{
    QUrl url;
    // DecodedMode makes a "%" in the name a literal character rather than the start of an escape:
    // "50% off.jpg" becomes ./50%25%20off.jpg.
    url.setPath(QFileInfo(path).fileName(), QUrl::DecodedMode);
    // "./" first: a name such as "a:b.jpg" would otherwise read as an address of scheme "a".
    return QStringLiteral("./") + url.toString(QUrl::FullyEncoded);
}

QString ExportWeb::commentText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        // The test looks at the output, not the input, so a whole run shrinks to its first hyphen:
        // a---b gives a-b. A control character between two hyphens becomes a space, which keeps
        // them apart.
        if (ch == QLatin1Char('-') && out.endsWith(QLatin1Char('-')))
            continue;
        if (ch == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (ch == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            out += QLatin1Char(' ');
        else
            out += ch;
    }
    return out;
}

void ExportWeb::addArea(const QString &path, int x, int y, int width, int height)
{
    // The coords value opened here is closed by the piece that starts the href below. The handlers
    // pass this.coords, read at the time of the event, so O() gets the coordinates as last scaled
    // by the script.
    areas += QStringLiteral("<area  onmouseover='O(this.href, this.coords);' onClick='C(this.href, this.coords);return false;' shape=\"rect\" coords=\"");
    // An area wants two corners, not a size: a 30 x 30 tile at (60, 30) is written as 60,30,90,60,
    // and O() subtracts them to get the 30 back.
    areas += QString::number(x) + QLatin1Char(',') + QString::number(y) + QLatin1Char(',')
             + QString::number(x + width) + QLatin1Char(',') + QString::number(y + height);
    // URL encoding comes first and attribute escaping second, since a "&" may stand unencoded in a
    // URL path. With the script running, onClick returns false and the link is not followed;
    // without it, the link opens the picture in a new tab.
    areas += QStringLiteral("\" href=\"") + escapeAttribute(fileUrl(path)) + QStringLiteral("\" target=\"_blank\">\n");
}

// Starts with an assignment, so a second call rebuilds the head instead of doubling it. It leaves
// html, body and map open for the area lines and makeFooter().
void ExportWeb::makeHeader()
{
    header = QStringLiteral("<html>\n");
    header += QStringLiteral("            <head>\n");
    header += QStringLiteral("            <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n");
    header += QStringLiteral("            <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    // The title is the one visible text of the page: it speaks the interface's language.
    header += QStringLiteral("           <title>")
              + QCoreApplication::translate("ExportWeb", "Mosaïque créée avec Tesra").toHtmlEscaped()
              + QStringLiteral("</title>\n\n\n");
    // The address goes through commentText() because a "--" or ">" in it could end the comment
    // early and spill the rest into the page.
    header += QStringLiteral("<!------------- Mosaic created with Tesra : ") + commentText(siteUrl) + QStringLiteral(" ------------->\n");
    // The script goes in unescaped, so its text must never contain a closing script tag. It runs
    // before the body exists, which is why it does its setup on DOMContentLoaded.
    header += QStringLiteral("<script>") + QString::fromUtf8(kScript) + QStringLiteral("</script>");
    header += QStringLiteral("\n</head>\n");
    header += QStringLiteral("<body style=\"margin: 0px;\">\n");
    header += QString::fromUtf8(kStyle);
    header += QStringLiteral("\n\n<!-------------- Main image, replace the path if hosted on the Internet-------------->\n");
    // The image is addressed by file name alone, so the page has to be saved in the mosaic's
    // folder. usemap must match the name of the map opened at the end of the head.
    header += QStringLiteral("<div id='Tesra_position'> <img src=\"") + escapeAttribute(siblingUrl(imagePath))
              + QStringLiteral("\" border=0 usemap='#Map' id='Tesra_mosaic' alt=''>\n"
                               "<!------------------------------------------------------------------------------------>\n\n");
    // These boxes sit inside Tesra_position, which is positioned relative, so the left and top set
    // by the script count from the mosaic's corner and not from the page's.
    header += QStringLiteral("<div id='Tesra_tileMouseOverEffect'></div> <div id='Tesra_boxUp'></div> "
                             "<div id='Tesra_boxRight'></div> <div id='Tesra_boxLeft'></div> "
                             "<div id='Tesra_boxBot'></div> </div>\n\n");
    // Kept outside Tesra_position: it covers the window, not the mosaic.
    header += QStringLiteral("<div id='Tesra_tileZoomed'><img id='Tesra_zoomedImage' alt=''></div>\n\n");
    header += QStringLiteral("<map name=\"Map\">\n");
}

void ExportWeb::makeFooter()
{
    footer = QStringLiteral("\n</map>") + QStringLiteral("\n\n\n</body>") + QStringLiteral("\n</html>");
}

// Head and foot are made afresh on each call, replacing whatever the public header and footer
// held, while areas is kept. With no area added the page is still complete, with an empty map.
QString ExportWeb::page()
{
    makeHeader();
    makeFooter();
    return header + areas + footer;
}
