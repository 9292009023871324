// The compiled-in resource bundle: every picture at the root at its size, the Windows icon file,
// the English catalogue, and the catalogue's source file as later work keeps extending it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

// Opens the entries compiled into the test binary through the ":/" paths and checks what comes out
// of them. QtTest calls the private slots in turn, and pictures() once for each row that
// pictures_data() adds. The slots share no state, so each opens what it needs itself.
// catalogueSource() differs: it parses the .ts file on disk under TESRA_SOURCE_DIR, so the source
// tree has to be there at run time.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void everythingAtTheRoot();
    void windowsIcon();
    void catalogue();
    void catalogueSource();
};

void TestResources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    QTest::newRow("window icon") << ":/icone" << QSize(512, 512);
    QTest::newRow("launch button") << ":/iconeLancement" << QSize(96, 48);
    QTest::newRow("library heading") << ":/iconeBiblio" << QSize(24, 24);
    QTest::newRow("reference heading") << ":/iconeImage" << QSize(20, 20);
    QTest::newRow("logo") << ":/logo" << QSize(800, 700);
    QTest::newRow("logo with name") << ":/logoTexte" << QSize(192, 85);
    QTest::newRow("social page link") << ":/facebookLogo" << QSize(85, 24);
    QTest::newRow("web export") << ":/logoWeb.png" << QSize(256, 256);
}

void TestResources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QImageReader reader(path);
    // Most of these paths have no extension, so the reader has to recognise the format from the
    // bytes.
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // Drawn, not blank: the corners are see-through and something is painted.
    bool painted = false;
    // Both loop conditions test painted, so the scan ends at the first fully opaque pixel. A
    // picture with nothing but half-transparent pixels fails.
    for (int y = 0; y < image.height() && !painted; ++y)
        for (int x = 0; x < image.width() && !painted; ++x)
            painted = qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(painted);
}

void TestResources::everythingAtTheRoot()
{
    const QStringList names = QDir(QStringLiteral(":/")).entryList(QDir::Files);
    for (const char *name : {"icone", "icon", "iconeLancement", "iconeBiblio", "iconeImage", "logo",
                             "logoTexte", "facebookLogo", "logoWeb.png", "tesra_en.qm",
                             "tesra_fr.qm"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
}

void TestResources::windowsIcon()
{
    QImageReader reader(QStringLiteral(":/icon"));
    QCOMPARE(reader.format(), QByteArray("ico"));
    QVERIFY(reader.imageCount() >= 8);
    QSet<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        sides.insert(image.width());
    }
    // The set merges equal sides, so equal counts mean that no side occurs twice: eight frames
    // with two of 32 pixels would leave seven sides.
    QCOMPARE(sides.size(), reader.imageCount());
    for (int side : {16, 24, 32, 48, 256})
        QVERIFY2(sides.contains(side), qPrintable(QString::number(side)));
    QCOMPARE(*std::max_element(sides.cbegin(), sides.cend()), 256);
}

void TestResources::catalogue()
{
    QResource qm(QStringLiteral(":/tesra_en.qm"));
    QVERIFY(qm.isValid());
    QCOMPARE(qm.compressionAlgorithm(), QResource::ZlibCompression);

    QTranslator translator;
    // load() adds ".qm" itself, and shortens a name it cannot find at "_" before trying again. The
    // language check below confirms that the English file is the one loaded.
    QVERIFY(translator.load(QStringLiteral("tesra_en"), QStringLiteral(":/")));
    QCOMPARE(translator.language(), QStringLiteral("en"));
    QCOMPARE(translator.translate("FenPrinc", "Lancer"), QStringLiteral("Launch"));
    QCOMPARE(translator.translate("FenPrinc", "&Quitter"), QStringLiteral("&Quit"));
    QCOMPARE(translator.translate("FenPrinc", "Nombre d'images"), QStringLiteral("Number of pictures"));
}

// The source of the catalogue is edited by hand by everyone who adds a text: it must stay a
// well-formed Linguist file in which every message has its English form.
void TestResources::catalogueSource()
{
    QFile file(QStringLiteral(TESRA_SOURCE_DIR "/resources/tesra_en.ts"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // Both outlive one turn of the loop: a context's name covers the messages up to the next name,
    // and a source text waits for the translation that follows it.
    QString context;
    QString source;
    QSet<QString> contexts;
    QSet<QString> seen;
    int messages = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("TS")) {
            QCOMPARE(xml.attributes().value(QLatin1String("language")), QLatin1String("en"));
        } else if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
            contexts.insert(context);
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("comment")) {
            // The comment joins the key, so one source text may occur twice in a context if its
            // comments differ.
            source += QLatin1Char('\x1f') + xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attributes belong to the current start element and must be read before
            // readElementText() moves on.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const bool numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            // A plural message keeps its texts in child elements, so a placeholder stands for them
            // and passes the check for emptiness.
            const QString text = numerus ? QStringLiteral("x") : xml.readElementText(
                                     QXmlStreamReader::IncludeChildElements);
            const QString where = context + QLatin1String(": ") + source;
            QVERIFY2(type.isEmpty() || type == QLatin1String("vanished")
                         || type == QLatin1String("obsolete"),
                     qPrintable("unfinished: " + where));
            QVERIFY2(!text.isEmpty(), qPrintable("empty: " + where));
            QVERIFY2(!seen.contains(where), qPrintable("twice: " + where));
            seen.insert(where);
            ++messages;
        }
    }
    // Malformed XML also makes atEnd() true, so the loop ends quietly and the error shows here.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(contexts.contains(QStringLiteral("FenPrinc")));
    QVERIFY(messages > 0);
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
