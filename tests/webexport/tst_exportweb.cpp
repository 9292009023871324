#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "driver.h"
#include "exportweb.h"

namespace {

const QString kSite = QStringLiteral("https://tesra.example.org");

// The head up to the page's own script, as the page must begin.
QString expectedHeadStart(const QString &site = QStringLiteral("https://tesra.example.org"))
{
    return QStringLiteral("<html>\n"
                          "            <head>\n"
                          "            <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
                          "            <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "           <title>Mosaïque créée avec Tesra</title>\n\n\n"
                          "<!------------- Mosaic created with Tesra : ")
           + site + QStringLiteral(" ------------->\n<script>\n");
}

// From the mosaic to the opening of the map.
QString expectedBodyStart(const QString &imageUrl)
{
    return QStringLiteral("<div id='Tesra_position'> <img src=\"") + imageUrl
           + QStringLiteral("\" border=0 usemap='#Map' id='Tesra_mosaic' alt=''>\n"
                            "<!------------------------------------------------------------------------------------>\n\n"
                            "<div id='Tesra_tileMouseOverEffect'></div> <div id='Tesra_boxUp'></div> "
                            "<div id='Tesra_boxRight'></div> <div id='Tesra_boxLeft'></div> <div id='Tesra_boxBot'></div> </div>\n\n"
                            "<div id='Tesra_tileZoomed'><img id='Tesra_zoomedImage' alt=''></div>\n\n"
                            "<map name=\"Map\">\n");
}

const QString kFoot = QStringLiteral("\n</map>\n\n\n</body>\n</html>");

QString areaLine(const QString &coords, const QString &href)
{
    return QStringLiteral("<area  onmouseover='O(this.href, this.coords);' onClick='C(this.href, this.coords);return false;' "
                          "shape=\"rect\" coords=\"%1\" href=\"%2\" target=\"_blank\">\n")
        .arg(coords, href);
}

// The text of a comment from "<!--" to the next "-->", as a browser reads it.
QString firstCommentAfter(const QString &page, const QString &marker)
{
    const int from = page.indexOf(marker);
    const int open = page.lastIndexOf(QLatin1String("<!--"), from);
    const int close = page.indexOf(QLatin1String("-->"), open + 4);
    return open < 0 || close < 0 ? QString() : page.mid(open, close + 3 - open);
}

} // namespace

class TestExportWeb : public QObject
{
    Q_OBJECT

private slots:
    // No tile drawn: the head followed directly by the foot.
    void emptyMap()
    {
        ExportWeb web(QStringLiteral("/photos/chat_Mosaic.jpg"), kSite);
        const QString page = web.page();
        QVERIFY(page.startsWith(expectedHeadStart()));
        QVERIFY(page.endsWith(expectedBodyStart(QStringLiteral("./chat_Mosaic.jpg")) + kFoot));
        QCOMPARE(web.header + web.footer, page);
        QCOMPARE(web.footer, kFoot);
    }

    // Every address is an encoded file: URL, escaped again for the attribute: names with "#", "?",
    // "%", tabs, "\\" or non-ASCII letters lead to the very file, and spaces keep working.
    void areaLines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("coords");
        QTest::addColumn<QString>("href");

        QTest::newRow("right and bottom one past the tile") << "/photos/a.jpg" << 110 << 0 << 50 << 50 << "110,0,160,50"
                                                            << "file:///photos/a.jpg";
        QTest::newRow("space") << "/photos/a b.jpg" << 0 << 55 << 66 << 50 << "0,55,66,105" << "file:///photos/a%20b.jpg";
        QTest::newRow("drive path") << "C:/photos/a.jpg" << 3 << 4 << 5 << 6 << "3,4,8,10" << "file:///C:/photos/a.jpg";
        QTest::newRow("quote and apostrophe") << "/p/l'été \"x\".jpg" << 0 << 0 << 1 << 1 << "0,0,1,1"
                                              << "file:///p/l&#39;%C3%A9t%C3%A9%20%22x%22.jpg";
        QTest::newRow("markup and ampersand") << "/p/<b>&amp.png" << 0 << 0 << 1 << 1 << "0,0,1,1"
                                              << "file:///p/%3Cb%3E&amp;amp.png";
        QTest::newRow("hash, percent, plus") << "/p/#1 50%+ü.gif" << 0 << 0 << 1 << 1 << "0,0,1,1"
                                             << "file:///p/%231%2050%25+%C3%BC.gif";
        QTest::newRow("question mark") << "/p/what?.jpg" << 0 << 0 << 1 << 1 << "0,0,1,1" << "file:///p/what%3F.jpg";
        QTest::newRow("tab and backslash") << "/p/a\tb\\c.jpg" << 0 << 0 << 1 << 1 << "0,0,1,1" << "file:///p/a%09b%5Cc.jpg";
        QTest::newRow("already percent-encoded name") << "/p/a%20b.jpg" << 0 << 0 << 1 << 1 << "0,0,1,1"
                                                      << "file:///p/a%2520b.jpg";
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

        ExportWeb web(QStringLiteral("/out/m.jpg"), kSite);
        web.addArea(path, x, y, w, h);
        QCOMPARE(web.areas, areaLine(coords, href));
        // The last area line is followed directly by the foot: an empty line before </map>.
        QVERIFY(web.page().endsWith(areaLine(coords, href) + kFoot));
        // Read back as a browser does, the address is the file again.
        QString unescaped = href;
        unescaped.replace(QLatin1String("&#39;"), QLatin1String("'")).replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (path.startsWith(QLatin1Char('/')))
            QCOMPARE(QUrl(unescaped).toLocalFile(), path);
    }

    void imageAddressIsEncodedAndEscaped()
    {
        ExportWeb web(QStringLiteral("/home/o'neil/m <1>#.jpg"), kSite);
        // By its name alone: the page sits beside its mosaic.
        QVERIFY(web.page().contains(QLatin1String("<img src=\"./m%20%3C1%3E%23.jpg\" border=0")));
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

    // Whatever siteUrl holds, the head comment ends where the page ends it: nothing of the text
    // becomes markup or script.
    void siteAddressCannotLeaveItsComment_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain address") << "https://tesra.example.org" << "https://tesra.example.org";
        QTest::newRow("hyphens kept") << "https://my-site.example.org/a-b" << "https://my-site.example.org/a-b";
        QTest::newRow("comment end and a script") << "x --><script>alert(1)</script>"
                                                  << "x -&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
        QTest::newRow("dashes and a bang") << "a --!> b" << "a -!&gt; b";
        QTest::newRow("long run of dashes") << "a ------> b" << "a -&gt; b";
        QTest::newRow("line breaks") << "a\n--\r\n>b" << "a -  &gt;b";
        QTest::newRow("opening of a comment") << "<!-- x" << "&lt;!- x";
    }

    void siteAddressCannotLeaveItsComment()
    {
        QFETCH(QString, site);
        QFETCH(QString, shown);
        ExportWeb web(QStringLiteral("/m.jpg"), site);
        const QString page = web.page();
        QVERIFY2(page.startsWith(expectedHeadStart(shown)), qPrintable(page.left(400)));
        const QString comment = firstCommentAfter(page, QStringLiteral("Mosaic created with Tesra : "));
        QCOMPARE(comment, QStringLiteral("<!------------- Mosaic created with Tesra : ") + shown + QStringLiteral(" ------------->"));
        QVERIFY(!comment.mid(4, comment.size() - 7).contains(QLatin1String("--!>")));
        QCOMPARE(page.count(QLatin1String("<script")), 1);
    }

    // The page needs nothing from the network or beside it: one script and one style of its own,
    // no linked script or stylesheet, no address but the mosaic's, the pictures' and the comment's.
    void selfContained()
    {
        ExportWeb web(QStringLiteral("/out/m.jpg"), kSite);
        web.addArea(QStringLiteral("/lib/a.jpg"), 0, 0, 10, 10);
        const QString page = web.page();
        QCOMPARE(page.count(QLatin1String("<script")), 1);
        QVERIFY(page.contains(QLatin1String("<script>\n")));
        QCOMPARE(page.count(QLatin1String("<style>")), 1);
        QVERIFY(!page.contains(QLatin1String("<link")));
        QVERIFY(!page.contains(QLatin1String("src='")));
        QCOMPARE(page.count(QRegularExpression(QStringLiteral("https?:"))), 1); // the site in the comment
        for (const char *name : {"function O(F, Coords)", "function C(F, Coords)"})
            QVERIFY2(page.contains(QLatin1String(name)), name);
        QVERIFY(!page.contains(QLatin1Char('$')));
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
        const RenderReport report = calculMoz(state, nullptr, {});
        QVERIFY2(report.ok, qPrintable(report.error.debugText()));
        const EngineError saved = saveRender(state, report);
        QVERIFY2(!saved.isError(), qPrintable(saved.debugText()));

        QFile file(tmp.filePath(QStringLiteral("ref_Mosaic.html")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        QVERIFY(page.startsWith(expectedHeadStart()));
        QVERIFY(page.contains(expectedBodyStart(QStringLiteral("./ref_Mosaic.jpg"))));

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
