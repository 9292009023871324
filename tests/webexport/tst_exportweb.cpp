#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "driver.h"
#include "exportweb.h"

namespace {

const QString kSite = QStringLiteral("https://tesra.example.org");
const QString kJquery = QStringLiteral("https://cdnjs.cloudflare.com/ajax/libs/jquery/1.8.2/jquery.min.js");
const QString kService = QStringLiteral("https://service.example.org");

// The head up to the page script, as the page must begin.
QString expectedHeadStart()
{
    return QStringLiteral("<html>\n"
                          "            <head>\n"
                          "            <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
                          "           <title>Mosaic created by Tesra</title>\n\n\n"
                          "<!------------- Mosaic created with Tesra : https://tesra.example.org ------------->\n"
                          "<script src='https://cdnjs.cloudflare.com/ajax/libs/jquery/1.8.2/jquery.min.js'></script> \n"
                          "<script src='https://service.example.org/data/pluginWeb/fancyBox/jquery.easing-1.3.pack.js'></script> \n"
                          "<script type='text/javascript' src='https://service.example.org/data/pluginWeb/fancyBox/jquery.fancybox.js'></script> \n"
                          "<link rel='stylesheet' href='https://service.example.org/data/pluginWeb/fancyBox/jquery.fancybox.css' type='text/css' media='screen' /> \n\n"
                          "<script>    function O(F, Coords){");
}

// From the click function to the opening of the map.
QString expectedHeadEnd(const QString &imageUrl)
{
    return QStringLiteral(
               "function C(F, Coords){ var C=Coords;$[\"fancybox\"]({\"orig\":$(\"#Tesra_tileMouseOverEffect\"),\"padding\":0,"
               "\"href\":F,\"openEffect\":\"elastic\",\"closeEffect\":\"elastic\",\"openEasing\":\"easeOutSine\","
               "\"closeEasing\":\"easeOutSine\",\"openSpeed\":1200,\"closeSpeed\":1000,\"openOpacity\":false,"
               "\"closeOpacity\":false}); } </script>"
               "\n</head>\n"
               "<body style=\"margin: 0px;\">\n"
               " <style>  #Tesra_boxUp{ position : absolute; height : 2px; width : 10px; background-color : #FFF; } "
               "#Tesra_boxRight{ position : absolute; height : 10px; width : 2px; background-color : #FFF; } "
               "#Tesra_boxLeft{ position : absolute; height : 10px; width : 2px; background-color : #FFF; } "
               "#Tesra_boxBot{ position : absolute; height : 2px; width : 10px; background-color : #FFF; }  "
               "#Tesra_position{ position : relative; }  #Tesra_mosaic{ cursor : pointer; }  "
               "#Tesra_tileMouseOverEffect{ position : absolute; top : 0px; width : 30px; height : 30px; z-index : -5; "
               "cursor:  pointer; border : 1px solid rgba(200,200,200,0.5); box-shadow : 0px 0px 50px 25px "
               "rgba(250,250,250,0.8); }  #Tesra_tileZoomed{ z-index : 25; } </style>"
               "\n\n<!-------------- Main image, replace the path if hosted on the Internet-------------->\n"
               "<div id='Tesra_position'> <img src=\"")
           + imageUrl
           + QStringLiteral("\" border=0 usemap='#Map' id='Tesra_mosaic'>\n"
                            "<!------------------------------------------------------------------------------------>\n\n"
                            "<div id='Tesra_tileMouseOverEffect'></div> <div id='Tesra_boxUp'></div> "
                            "<div id='Tesra_boxRight'></div> <div id='Tesra_boxLeft'></div> <div id='Tesra_boxBot'></div> </div>\n\n"
                            "<map name=\"Map\">\n");
}

const QString kFoot = QStringLiteral("\n</map>\n\n\n</body>\n</html>");

QString areaLine(const QString &coords, const QString &href)
{
    return QStringLiteral("<area  onmouseover='O(this.href, this.coords);' onClick='C(this.href, this.coords);return false;' "
                          "shape=\"rect\" coords=\"%1\" href=\"%2\" target=\"_blank\">\n")
        .arg(coords, href);
}

} // namespace

class TestExportWeb : public QObject
{
    Q_OBJECT

private slots:
    // No tile drawn: the head followed directly by the foot.
    void emptyMap()
    {
        ExportWeb web(QStringLiteral("C:/photos/chat_Mosaic.jpg"), kSite, kJquery, kService);
        const QString page = web.page();
        QVERIFY(page.startsWith(expectedHeadStart()));
        QVERIFY(page.endsWith(expectedHeadEnd(QStringLiteral("file:///C:/photos/chat_Mosaic.jpg")) + kFoot));
        QCOMPARE(web.header + web.footer, page);
        QCOMPARE(web.footer, kFoot);
    }

    void areaLines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("coords");
        QTest::addColumn<QString>("href");

        QTest::newRow("right and bottom one past the tile") << "C:/photos/a.jpg" << 110 << 0 << 50 << 50 << "110,0,160,50"
                                                            << "file:///C:/photos/a.jpg";
        QTest::newRow("a space stays a space") << "C:/photos/a b.jpg" << 0 << 55 << 66 << 50 << "0,55,66,105"
                                               << "file:///C:/photos/a b.jpg";
        QTest::newRow("absolute unix path") << "/home/me/a.jpg" << 3 << 4 << 5 << 6 << "3,4,8,10" << "file:///home/me/a.jpg";
        QTest::newRow("quote and apostrophe") << "/p/l'été \"x\".jpg" << 0 << 0 << 1 << 1 << "0,0,1,1"
                                              << "file:///p/l&#39;été &quot;x&quot;.jpg";
        QTest::newRow("markup and ampersand") << "/p/<b>&amp.png" << 0 << 0 << 1 << 1 << "0,0,1,1"
                                              << "file:///p/&lt;b&gt;&amp;amp.png";
        QTest::newRow("other characters untouched") << "/p/#1 50%+ü.gif" << 0 << 0 << 1 << 1 << "0,0,1,1"
                                                    << "file:///p/#1 50%+ü.gif";
    }

    void areaLines()
    {
        QFETCH(QString, path);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, coords);
        QFETCH(QString, href);

        ExportWeb web(QStringLiteral("/out/m.jpg"), kSite, kJquery, kService);
        web.addArea(path, x, y, w, h);
        QCOMPARE(web.areas, areaLine(coords, href));
        // The last area line is followed directly by the foot: an empty line before </map>.
        QVERIFY(web.page().endsWith(areaLine(coords, href) + kFoot));
    }

    void imageAddressIsEscapedToo()
    {
        ExportWeb web(QStringLiteral("/home/o'neil/m <1>.jpg"), kSite, kJquery, kService);
        QVERIFY(web.page().contains(QLatin1String("<img src=\"file:///home/o&#39;neil/m &lt;1&gt;.jpg\" border=0")));
    }

    void areasKeepTheirOrder()
    {
        ExportWeb web(QStringLiteral("/m.jpg"));
        web.addArea(QStringLiteral("/b.jpg"), 0, 0, 2, 2);
        web.addArea(QStringLiteral("/a.jpg"), 2, 0, 2, 2);
        QCOMPARE(web.areas, areaLine(QStringLiteral("0,0,2,2"), QStringLiteral("file:///b.jpg"))
                                + areaLine(QStringLiteral("2,0,4,2"), QStringLiteral("file:///a.jpg")));
        QCOMPARE(web.page(), web.page()); // asking twice gives the same page
    }

    // The highlight works on the page's own elements: the effect box and the four bars.
    void mouseOverUsesTheEffectBoxAndBars()
    {
        ExportWeb web(QStringLiteral("/m.jpg"), kSite, kJquery, kService);
        const QString page = web.page();
        const int start = page.indexOf(QLatin1String("function O(F, Coords){"));
        const int end = page.indexOf(QLatin1String("function C(F, Coords)"));
        QVERIFY(start > 0 && end > start);
        const QString body = page.mid(start, end - start);
        for (const char *id : {"#Tesra_tileMouseOverEffect", "#Tesra_boxUp", "#Tesra_boxRight", "#Tesra_boxLeft", "#Tesra_boxBot"})
            QVERIFY2(body.contains(QLatin1String(id)), id);
        QVERIFY(body.contains(QLatin1String("Coords")));
        QCOMPARE(body.count(QLatin1Char('{')), body.count(QLatin1Char('}')));
        QCOMPARE(body.count(QLatin1Char('(')), body.count(QLatin1Char(')')));
    }

    // Passes in order; within a pass rows from the top, columns from the left, each area with its
    // pass's tile size.
    void areasOfAVariableRender()
    {
        QTemporaryDir tmp;
        QImage ref(160, 80, QImage::Format_RGB32);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x)
                ref.setPixel(x, y, x < 80 ? qRgb(20, 120, 220) : (((x / 10) + (y / 10)) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0)));
        MosaicState state;
        state.pathRef = tmp.filePath(QStringLiteral("ref.png"));
        QVERIFY(ref.save(state.pathRef));
        state.refWidth = 160;
        state.refHeight = 80;
        state.pathSave = tmp.path();
        BaseDir lib;
        for (const QRgb c : {qRgb(20, 120, 220), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)}) {
            ImgBase p;
            p.path = QStringLiteral("/lib/%1.png").arg(c, 0, 16);
            p.img = QImage(30, 30, QImage::Format_RGB32);
            p.img.fill(c);
            lib.images.append(p);
        }
        state.baseDirs.append(lib);
        state.ratio = 1.0f;
        state.tileVariable = true;
        state.nbPasse = 2;
        state.blockSize = 40;
        state.imgBaseSize = 20;
        state.borderSize = 2;
        state.exportWeb = true;
        state.siteUrl = kSite;
        state.jqueryUrl = kJquery;
        state.serviceUrl = kService;
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        const EngineError saved = saveRender(state, report);
        QVERIFY2(!saved.isError(), qPrintable(saved.debugText()));

        QFile file(tmp.filePath(QStringLiteral("ref_Mosaic.html")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        QVERIFY(page.startsWith(expectedHeadStart()));
        QVERIFY(page.contains(expectedHeadEnd(QStringLiteral("file://") + tmp.path() + QStringLiteral("/ref_Mosaic.jpg"))));

        const QRegularExpression coords(QStringLiteral("coords=\"(\\d+),(\\d+),(\\d+),(\\d+)\""));
        QList<QList<int>> areas;
        for (auto it = coords.globalMatch(page); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            areas.append({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()});
        }
        // Pass 0: the four plain blocks of the left half, tiles 20 x 20 with a pitch of 22, row
        // by row. Pass 1: the busy right half in tiles 10 x 10 with a pitch of 11.
        QList<QList<int>> expected = {{0, 0, 20, 20}, {22, 0, 42, 20}, {0, 22, 20, 42}, {22, 22, 42, 42}};
        for (int r = 0; r < 4; ++r)
            for (int c = 4; c < 8; ++c)
                expected.append({c * 11, r * 11, c * 11 + 10, r * 11 + 10});
        QCOMPARE(areas, expected);
    }
};

QTEST_GUILESS_MAIN(TestExportWeb)
#include "tst_exportweb.moc"
