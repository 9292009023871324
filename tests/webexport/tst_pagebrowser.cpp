// The web page in a real browser: headless Chromium loads a generated page from disk, a script
// added to a copy of it hovers and clicks a tile, and what the page shows is read back from the
// browser's DOM. No console error, no failed load, the effect and the enlarged picture appear,
// Escape and a click close it, and the areas follow the scale of a mosaic wider than the window.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include "driver.h"
#include "exportweb.h"

namespace {

// Installed first in the head, before the page's own script: every error the page causes, thrown,
// logged or a resource that failed to load, is kept.
const char kProbe[] = R"js(<script>
window.tesraErrors = [];
window.addEventListener('error', function(e){
    window.tesraErrors.push(e.message ? e.message : 'failed to load ' + (e.target && (e.target.src || e.target.href)));
}, true);
(function(){ var original = console.error; console.error = function(){
    window.tesraErrors.push(Array.prototype.join.call(arguments, ' ')); original.apply(console, arguments); }; })();
</script>
)js";

// Added at the end of the body: after the mosaic has loaded, a hover and clicks as a user makes
// them, the page's answers written into the DOM for the test to read.
const char kScenario[] = R"js(<script>
window.addEventListener('load', function(){ setTimeout(function(){
    var r = {};
    function shown(id){ return getComputedStyle(document.getElementById(id)).display; }
    function box(id){ var s = document.getElementById(id).style; return [parseInt(s.left), parseInt(s.top), parseInt(s.width), parseInt(s.height)]; }
    var mosaic = document.getElementById('Tesra_mosaic');
    var areas = document.getElementsByTagName('area');
    var area = areas[TILE];
    r.naturalWidth = mosaic.naturalWidth;
    r.shownWidth = mosaic.clientWidth;
    r.viewport = window.innerWidth;
    r.areaCount = areas.length;
    r.written = area.getAttribute('data-coords');
    r.scaled = area.coords;
    r.effectBefore = shown('Tesra_tileMouseOverEffect');
    r.barsBefore = [shown('Tesra_boxUp'), shown('Tesra_boxBot'), shown('Tesra_boxLeft'), shown('Tesra_boxRight')];
    area.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
    r.effect = shown('Tesra_tileMouseOverEffect');
    r.effectBox = box('Tesra_tileMouseOverEffect');
    r.bars = [shown('Tesra_boxUp'), shown('Tesra_boxBot'), shown('Tesra_boxLeft'), shown('Tesra_boxRight')];
    var followed = false;
    window.addEventListener('beforeunload', function(){ followed = true; });
    area.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
    r.zoomed = shown('Tesra_tileZoomed');
    var picture = document.getElementById('Tesra_zoomedImage');
    r.zoomedSource = picture.src;
    r.href = area.href;
    document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
    r.afterEscape = shown('Tesra_tileZoomed');
    area.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
    setTimeout(function(){
        r.zoomedLoaded = picture.complete && picture.naturalWidth > 0;
        r.zoomedWidth = picture.naturalWidth;
        document.getElementById('Tesra_tileZoomed').dispatchEvent(new MouseEvent('click', {bubbles: true}));
        r.afterClick = shown('Tesra_tileZoomed');
        mosaic.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
        r.effectOffTiles = shown('Tesra_tileMouseOverEffect');
        r.followed = followed;
        r.errors = window.tesraErrors;
        var out = document.createElement('pre');
        out.id = 'tesraResult';
        out.textContent = JSON.stringify(r);
        document.body.appendChild(out);
    }, 300);
}, 50); });
</script>
)js";

QString chromium()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QImage pattern(int w, int h, QRgb a, QRgb b)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, ((x / 8) + (y / 8)) % 2 ? a : b);
    return img;
}

} // namespace

class TestPageBrowser : public QObject
{
    Q_OBJECT

private slots:
    void hoverAndClickInChromium();
};

void TestPageBrowser::hoverAndClickInChromium()
{
    const QString browser = chromium();
    if (browser.isEmpty())
        QSKIP("chromium is not installed");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());

    // Names that need encoding in a URL, for the mosaic and for the pictures.
    const QString folder = tmp.filePath(QStringLiteral("sorties #1 (été)"));
    const QString library = tmp.filePath(QStringLiteral("tuiles 50% ?"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(library));
    MosaicState state;
    BaseDir dir;
    const QList<QRgb> colours = {qRgb(220, 40, 40), qRgb(40, 200, 60), qRgb(40, 60, 220), qRgb(240, 240, 240),
                                 qRgb(20, 20, 20)};
    for (int i = 0; i < colours.size(); ++i) {
        ImgBase picture;
        picture.path = library + QStringLiteral("/photo %1#.png").arg(i);
        picture.img = pattern(64, 64, colours.at(i), colours.at((i + 1) % colours.size()));
        QVERIFY(picture.img.save(picture.path));
        dir.images.append(picture);
    }
    state.baseDirs.append(dir);
    state.pathRef = tmp.filePath(QStringLiteral("ref.png"));
    QVERIFY(pattern(400, 200, qRgb(220, 40, 40), qRgb(40, 60, 220)).save(state.pathRef));
    state.refWidth = 400;
    state.refHeight = 200;
    state.pathSave = folder;
    state.ratio = 1.0f;
    state.blockSize = 20;
    state.imgBaseSize = 60;
    state.borderSize = 2;
    state.distanceMin = 0;
    state.exportWeb = true;
    state.siteUrl = QStringLiteral("https://tesra.example.org");
    const RenderReport report = calculMoz(state, nullptr, {});
    QVERIFY2(report.ok, qPrintable(report.error.debugText()));
    const EngineError saved = saveRender(state, report);
    QVERIFY2(!saved.isError(), qPrintable(saved.debugText()));
    const int naturalWidth = state.imgFinal.width(); // 20 tiles of 62 pixels: wider than the window

    // The page and its mosaic moved together still find each other.
    const QString moved = tmp.filePath(QStringLiteral("déplacées #2"));
    QVERIFY(QDir().rename(folder, moved));

    // The copy with the probe and the scenario, beside the original so that its addresses hold.
    QFile original(moved + QStringLiteral("/ref_Mosaic.html"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QString page = QString::fromUtf8(original.readAll());
    const int tile = 47; // a tile of the third row
    QVERIFY(page.contains(QLatin1String("<head>\n")));
    page.replace(QLatin1String("<head>\n"), QStringLiteral("<head>\n") + QString::fromUtf8(kProbe));
    page.replace(QLatin1String("</body>"), QString::fromUtf8(kScenario).replace(QLatin1String("TILE"), QString::number(tile))
                                               + QStringLiteral("</body>"));
    const QString testPage = moved + QStringLiteral("/scenario.html");
    QFile copy(testPage);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(page.toUtf8());
    copy.close();

    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + tmp.filePath(QStringLiteral("profile")),
                          QStringLiteral("--window-size=600,800"), QStringLiteral("--virtual-time-budget=10000"),
                          QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"), QStringLiteral("--dump-dom"),
                          QUrl::fromLocalFile(testPage).toString(QUrl::FullyEncoded)};
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox")); // the sandbox refuses to run as root
    QProcess process;
    process.start(browser, arguments);
    QVERIFY(process.waitForStarted(20000));
    if (!process.waitForFinished(90000)) {
        process.kill();
        QFAIL("chromium did not finish");
    }
    const QString dom = QString::fromUtf8(process.readAllStandardOutput());
    const QString log = QString::fromLocal8Bit(process.readAllStandardError());
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("<pre id=\"tesraResult\">(.*)</pre>")).match(dom);
    QVERIFY2(found.hasMatch(), qPrintable(QStringLiteral("no result in the page; browser log:\n") + log.right(3000)));
    QString json = found.captured(1);
    json.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    const QJsonObject r = QJsonDocument::fromJson(json.toUtf8()).object();
    QVERIFY2(!r.isEmpty(), qPrintable(json));

    // Nothing went wrong: no error from the page, nothing in the browser's console.
    QCOMPARE(r.value(QStringLiteral("errors")).toArray(), QJsonArray());
    for (const QString &line : log.split(QLatin1Char('\n')))
        QVERIFY2(!line.contains(QLatin1String(":CONSOLE")), qPrintable(line));

    // The mosaic fits the window, and the areas follow its scale.
    QCOMPARE(r.value(QStringLiteral("naturalWidth")).toInt(), naturalWidth);
    const int shownWidth = r.value(QStringLiteral("shownWidth")).toInt();
    QVERIFY2(shownWidth <= r.value(QStringLiteral("viewport")).toInt() && shownWidth < naturalWidth, qPrintable(json));
    QCOMPARE(r.value(QStringLiteral("areaCount")).toInt(), page.count(QLatin1String("<area ")));
    const QStringList written = r.value(QStringLiteral("written")).toString().split(QLatin1Char(','));
    const QStringList scaled = r.value(QStringLiteral("scaled")).toString().split(QLatin1Char(','));
    QCOMPARE(written.size(), 4);
    QCOMPARE(scaled.size(), 4);
    const double scale = double(shownWidth) / naturalWidth;
    for (int i = 0; i < 4; ++i)
        QVERIFY2(qAbs(scaled[i].toInt() - written[i].toInt() * scale) <= 1.0, qPrintable(json));

    // Hover: the effect box over the tile as shown, and its four bars.
    QCOMPARE(r.value(QStringLiteral("effectBefore")).toString(), QStringLiteral("none"));
    for (const QJsonValue &bar : r.value(QStringLiteral("barsBefore")).toArray())
        QCOMPARE(bar.toString(), QStringLiteral("none"));
    QCOMPARE(r.value(QStringLiteral("effect")).toString(), QStringLiteral("block"));
    const QJsonArray effectBox = r.value(QStringLiteral("effectBox")).toArray();
    QCOMPARE(effectBox.at(0).toInt(), scaled[0].toInt() - 1);
    QCOMPARE(effectBox.at(1).toInt(), scaled[1].toInt() - 1);
    QCOMPARE(effectBox.at(2).toInt(), scaled[2].toInt() - scaled[0].toInt());
    QCOMPARE(effectBox.at(3).toInt(), scaled[3].toInt() - scaled[1].toInt());
    for (const QJsonValue &bar : r.value(QStringLiteral("bars")).toArray())
        QCOMPARE(bar.toString(), QStringLiteral("block"));
    QCOMPARE(r.value(QStringLiteral("effectOffTiles")).toString(), QStringLiteral("none"));

    // Click: the tile's own picture, enlarged over the page, loaded from its encoded address;
    // the page stays where it is; Escape and a click close it.
    QCOMPARE(r.value(QStringLiteral("zoomed")).toString(), QStringLiteral("flex"));
    QCOMPARE(r.value(QStringLiteral("zoomedSource")).toString(), r.value(QStringLiteral("href")).toString());
    QVERIFY(QUrl(r.value(QStringLiteral("href")).toString()).toLocalFile().startsWith(library + QStringLiteral("/photo ")));
    QVERIFY2(r.value(QStringLiteral("zoomedLoaded")).toBool(), qPrintable(json));
    QCOMPARE(r.value(QStringLiteral("zoomedWidth")).toInt(), 64);
    QCOMPARE(r.value(QStringLiteral("followed")).toBool(), false);
    QCOMPARE(r.value(QStringLiteral("afterEscape")).toString(), QStringLiteral("none"));
    QCOMPARE(r.value(QStringLiteral("afterClick")).toString(), QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(TestPageBrowser)
#include "tst_pagebrowser.moc"
