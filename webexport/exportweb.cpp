#include "exportweb.h"

namespace {

// The mouse-over highlight: the effect box is laid over the hovered tile with its glow, and the
// four white bars mark the middle of each of its sides. None of them may catch the mouse, or the
// areas under them would stop receiving events; leaving the mosaic sends them back.
const char kMouseOver[] =
    "function O(F, Coords){\n"
    "    var c = String(Coords).split(',');\n"
    "    var left = parseInt(c[0], 10), top = parseInt(c[1], 10);\n"
    "    var right = parseInt(c[2], 10), bottom = parseInt(c[3], 10);\n"
    "    var width = right - left, height = bottom - top;\n"
    "    var middleX = left + Math.floor(width / 2), middleY = top + Math.floor(height / 2);\n"
    "    var still = {'pointer-events': 'none', 'z-index': 6};\n"
    "    $('#Tesra_tileMouseOverEffect').css(still).css({left: (left - 1) + 'px', top: (top - 1) + 'px',\n"
    "        width: width + 'px', height: height + 'px', 'z-index': 5}).show();\n"
    "    $('#Tesra_boxUp').css(still).css({left: (middleX - 5) + 'px', top: (top - 2) + 'px'}).show();\n"
    "    $('#Tesra_boxBot').css(still).css({left: (middleX - 5) + 'px', top: bottom + 'px'}).show();\n"
    "    $('#Tesra_boxLeft').css(still).css({left: (left - 2) + 'px', top: (middleY - 5) + 'px'}).show();\n"
    "    $('#Tesra_boxRight').css(still).css({left: right + 'px', top: (middleY - 5) + 'px'}).show();\n"
    "    $('#Tesra_mosaic').off('mouseleave.tesra').one('mouseleave.tesra', function(){\n"
    "        $('#Tesra_tileMouseOverEffect').css({'z-index': -5});\n"
    "        $('#Tesra_boxUp, #Tesra_boxBot, #Tesra_boxLeft, #Tesra_boxRight').hide();\n"
    "    });\n"
    "}\n"
    // The bars have no place of their own until a tile is hovered: keep them out of sight.
    "$(function(){ $('#Tesra_boxUp, #Tesra_boxBot, #Tesra_boxLeft, #Tesra_boxRight').hide(); });\n";

const char kClick[] =
    "function C(F, Coords){ var C=Coords;$[\"fancybox\"]({\"orig\":$(\"#Tesra_tileMouseOverEffect\"),"
    "\"padding\":0,\"href\":F,\"openEffect\":\"elastic\",\"closeEffect\":\"elastic\","
    "\"openEasing\":\"easeOutSine\",\"closeEasing\":\"easeOutSine\",\"openSpeed\":1200,"
    "\"closeSpeed\":1000,\"openOpacity\":false,\"closeOpacity\":false}); }";

const char kStyle[] =
    " <style>  #Tesra_boxUp{ position : absolute; height : 2px; width : 10px; background-color : #FFF; } "
    "#Tesra_boxRight{ position : absolute; height : 10px; width : 2px; background-color : #FFF; } "
    "#Tesra_boxLeft{ position : absolute; height : 10px; width : 2px; background-color : #FFF; } "
    "#Tesra_boxBot{ position : absolute; height : 2px; width : 10px; background-color : #FFF; }  "
    "#Tesra_position{ position : relative; }  #Tesra_mosaic{ cursor : pointer; }  "
    "#Tesra_tileMouseOverEffect{ position : absolute; top : 0px; width : 30px; height : 30px; "
    "z-index : -5; cursor:  pointer; border : 1px solid rgba(200,200,200,0.5); "
    "box-shadow : 0px 0px 50px 25px rgba(250,250,250,0.8); }  #Tesra_tileZoomed{ z-index : 25; } </style>";

const QString kPluginDir = QStringLiteral("/data/pluginWeb/fancyBox/");

} // namespace

ExportWeb::ExportWeb(const QString &imagePath, const QString &siteUrl, const QString &jqueryUrl,
                     const QString &serviceUrl)
    : imagePath(imagePath), siteUrl(siteUrl), jqueryUrl(jqueryUrl), serviceUrl(serviceUrl)
{
}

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
    return (path.startsWith(QLatin1Char('/')) ? QStringLiteral("file://") : QStringLiteral("file:///")) + path;
}

void ExportWeb::addArea(const QString &path, int x, int y, int width, int height)
{
    areas += QStringLiteral("<area  onmouseover='O(this.href, this.coords);' onClick='C(this.href, this.coords);return false;' shape=\"rect\" coords=\"");
    areas += QString::number(x) + QLatin1Char(',') + QString::number(y) + QLatin1Char(',')
             + QString::number(x + width) + QLatin1Char(',') + QString::number(y + height);
    areas += QStringLiteral("\" href=\"") + escapeAttribute(fileUrl(path)) + QStringLiteral("\" target=\"_blank\">\n");
}

void ExportWeb::makeHeader()
{
    header = QStringLiteral("<html>\n");
    header += QStringLiteral("            <head>\n");
    header += QStringLiteral("            <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n");
    header += QStringLiteral("           <title>Mosaic created by Tesra</title>\n\n\n");
    header += QStringLiteral("<!------------- Mosaic created with Tesra : ") + siteUrl + QStringLiteral(" ------------->\n");
    header += QStringLiteral("<script src='") + escapeAttribute(jqueryUrl) + QStringLiteral("'></script> \n");
    header += QStringLiteral("<script src='") + escapeAttribute(serviceUrl + kPluginDir + QStringLiteral("jquery.easing-1.3.pack.js"))
              + QStringLiteral("'></script> \n");
    header += QStringLiteral("<script type='text/javascript' src='")
              + escapeAttribute(serviceUrl + kPluginDir + QStringLiteral("jquery.fancybox.js")) + QStringLiteral("'></script> \n");
    header += QStringLiteral("<link rel='stylesheet' href='")
              + escapeAttribute(serviceUrl + kPluginDir + QStringLiteral("jquery.fancybox.css"))
              + QStringLiteral("' type='text/css' media='screen' /> \n\n");
    header += QStringLiteral("<script>    ") + QString::fromUtf8(kMouseOver) + QString::fromUtf8(kClick) + QStringLiteral(" </script>");
    header += QStringLiteral("\n</head>\n");
    header += QStringLiteral("<body style=\"margin: 0px;\">\n");
    header += QString::fromUtf8(kStyle);
    header += QStringLiteral("\n\n<!-------------- Main image, replace the path if hosted on the Internet-------------->\n");
    header += QStringLiteral("<div id='Tesra_position'> <img src=\"") + escapeAttribute(fileUrl(imagePath))
              + QStringLiteral("\" border=0 usemap='#Map' id='Tesra_mosaic'>\n"
                               "<!------------------------------------------------------------------------------------>\n\n");
    header += QStringLiteral("<div id='Tesra_tileMouseOverEffect'></div> <div id='Tesra_boxUp'></div> "
                             "<div id='Tesra_boxRight'></div> <div id='Tesra_boxLeft'></div> "
                             "<div id='Tesra_boxBot'></div> </div>\n\n");
    header += QStringLiteral("<map name=\"Map\">\n");
}

void ExportWeb::makeFooter()
{
    footer = QStringLiteral("\n</map>") + QStringLiteral("\n\n\n</body>") + QStringLiteral("\n</html>");
}

QString ExportWeb::page()
{
    makeHeader();
    makeFooter();
    return header + areas + footer;
}
