// Counts and numbers as a French and an English desktop show them: singular and plural forms from
// the catalogues, digits grouped and decimals separated the locale's way, never in exponent form.
#include "apropos.h"

#include "appstate.h"
#include "exportweb.h"
#include "localisation.h"
#include "parampanel.h"

#include <QFile>
#include <QLabel>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

// Qt Test runs a test once per row of the function with the same name plus "_data", and runs
// cleanup after each of those runs. A language set for one row is therefore undone before the
// next, and rows can be added or reordered freely.
class TestCounts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void aboutCounter_data();
    void aboutCounter();
    void countedTexts_data();
    void countedTexts();
    void everyCountedTextHasFrenchForms();
    void megapixels_data();
    void megapixels();
    void pageTitle_data();
    void pageTitle();

private:
    // The program's set-up on a desktop of that language.
    void useLanguage(const QString &langue);

    // Both translators live as long as the test object, because an installed translator must stay
    // alive while texts are looked up. Each useLanguage call hands the same two objects over
    // again.
    QTranslator application;
    QTranslator toolkit;
};

// The default locale matters as well as the catalogues: "%L" markers are filled with the digits of
// QLocale(), which is the default set here. Call it before building the object under test, since
// texts are looked up when they are needed.
void TestCounts::useLanguage(const QString &langue)
{
    QLocale::setDefault(QLocale(langue));
    Localisation::installTranslators(langue, application, toolkit);
}

// Runs after tests that never called useLanguage too; removing a translator that is not installed
// does nothing. The C locale then keeps one test's digit grouping out of the next.
void TestCounts::cleanup()
{
    QCoreApplication::removeTranslator(&application);
    QCoreApplication::removeTranslator(&toolkit);
    QLocale::setDefault(QLocale::c());
}

void TestCounts::aboutCounter_data()
{
    QTest::addColumn<QString>("langue");
    QTest::addColumn<int>("renders");
    QTest::addColumn<QString>("sentence");

    // French takes the singular for 0 and 1.
    QTest::newRow("fr 0") << "fr" << 0 << "Vous avez réalisé 0 rendu de mosaïque.";
    QTest::newRow("fr 1") << "fr" << 1 << "Vous avez réalisé 1 rendu de mosaïque.";
    QTest::newRow("fr 2") << "fr" << 2 << "Vous avez réalisé 2 rendus de mosaïque.";
    QTest::newRow("fr 12345") << "fr" << 12345 << "Vous avez réalisé 12\u202F345 rendus de mosaïque.";
    QTest::newRow("en 0") << "en" << 0 << "You have made 0 mosaics.";
    QTest::newRow("en 1") << "en" << 1 << "You have made 1 mosaic.";
    QTest::newRow("en 2") << "en" << 2 << "You have made 2 mosaics.";
    QTest::newRow("en 12345") << "en" << 12345 << "You have made 12,345 mosaics.";
}

void TestCounts::aboutCounter()
{
    QFETCH(QString, langue);
    QFETCH(int, renders);
    useLanguage(langue);
    // The count has to be set before the dialog is built: the label is read straight after
    // construction, with nothing in between that could refresh it.
    mosaicState.nbRendu = renders;

    APropos about;
    QTEST(about.findChild<QLabel *>(QStringLiteral("label_nbRendu"))->text(), "sentence");
}

// Texts the window fills with a count, through the catalogues as the window calls them.
void TestCounts::countedTexts_data()
{
    QTest::addColumn<QString>("langue");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // The source is the plural French sentence and also the catalogue key, so it must match the
    // entry character for character. With n = 1 even the French rows need the catalogue, which
    // turns "passes soient possibles" into "passe soit possible".
    const QString fitted = QStringLiteral("La taille des carreaux a été automatiquement ajustée à %1 px "
                                          "pour que %n passes soient possibles.");
    QTest::newRow("tile size, fr, one pass")
        << "fr" << fitted << 1 << QStringList{"64"}
        << "La taille des carreaux a été automatiquement ajustée à 64 px pour que 1 passe soit possible.";
    QTest::newRow("tile size, fr, four passes")
        << "fr" << fitted << 4 << QStringList{"64"}
        << "La taille des carreaux a été automatiquement ajustée à 64 px pour que 4 passes soient possibles.";
    QTest::newRow("tile size, en, one pass")
        << "en" << fitted << 1 << QStringList{"64"}
        << "The tile size was automatically adjusted to 64 px so that 1 pass is possible.";
    QTest::newRow("tile size, en, four passes")
        << "en" << fitted << 4 << QStringList{"64"}
        << "The tile size was automatically adjusted to 64 px so that 4 passes are possible.";

    const QString cut = QStringLiteral("%n images tronquées, utilisées telles qu'elles se décodent : %1");
    QTest::newRow("cut pictures, fr, one") << "fr" << cut << 1 << QStringList{"a.jpg"}
                                           << "1 image tronquée, utilisée telle qu'elle se décode : a.jpg";
    // The file names are one argument, already joined, because the text has a single %1 for the
    // whole list.
    QTest::newRow("cut pictures, fr, two") << "fr" << cut << 2 << QStringList{"a.jpg, b.jpg"}
                                           << "2 images tronquées, utilisées telles qu'elles se décodent : a.jpg, b.jpg";
    QTest::newRow("cut pictures, en, one") << "en" << cut << 1 << QStringList{"a.jpg"}
                                           << "1 picture cut short, used as it decodes: a.jpg";
    QTest::newRow("cut pictures, en, two") << "en" << cut << 2 << QStringList{"a.jpg, b.jpg"}
                                           << "2 pictures cut short, used as they decode: a.jpg, b.jpg";

    // The analysis's progress: the counts in the locale's digits.
    const QString analysis = QStringLiteral("Analyse des images de « %1 » : %L2 / %L3");
    // An n of -1 means the text has no plural forms. The row gives only the name; countedTexts
    // supplies 1234 and 56789.
    QTest::newRow("analysis, fr") << "fr" << analysis << -1 << QStringList{"Plage"}
                                  << "Analyse des images de « Plage » : 1\u202F234 / 56\u202F789";
    QTest::newRow("analysis, en") << "en" << analysis << -1 << QStringList{"Plage"}
                                  << "Analysing the pictures of “Plage”: 1,234 / 56,789";
}

void TestCounts::countedTexts()
{
    QFETCH(QString, langue);
    QFETCH(QString, source);
    QFETCH(int, n);
    QFETCH(QStringList, arguments);
    useLanguage(langue);

    // translate() replaces %n itself, so only the numbered markers are left for arg().
    QString text = QCoreApplication::translate("FenPrinc", source.toUtf8().constData(), nullptr, n);
    // The test looks at the translated text, so a translation has to keep %L2 as well. Each arg()
    // fills the lowest marker left: the name goes to %1, then 1234 to %L2 and 56789 to %L3.
    if (text.contains(QLatin1String("%L2"))) {
        // As the window fills the progress label: a name, then two counts.
        text = text.arg(arguments.value(0)).arg(1234).arg(56789);
    } else {
        for (const QString &a : std::as_const(arguments))
            text = text.arg(a);
    }
    QTEST(text, "expected");
}

// A text counted in English is counted in French too: without its French forms the French
// interface would say "1 rendus".
void TestCounts::everyCountedTextHasFrenchForms()
{
    // Loaded but not installed, so it answers for the French catalogue alone. It returns an empty
    // string for an unknown text, where QCoreApplication::translate would hand back the source and
    // hide the gap.
    QTranslator french;
    QVERIFY(french.load(QStringLiteral(":/tesra_fr.qm")));
    QFile file(QStringLiteral(TESRA_SOURCE_DIR "/resources/tesra_en.ts"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString context;
    bool numerus = false;
    QStringList missing;
    int counted = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // Set anew at every message, so a plain message that follows a counted one is not
            // taken for counted.
            numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("source") && numerus) {
            const QString source = xml.readElementText();
            ++counted;
            if (french.translate(context.toUtf8().constData(), source.toUtf8().constData(), nullptr, 1)
                    .isEmpty())
                missing << context + QStringLiteral(": ") + source;
        }
    }
    // A parse error also ends the loop, so without this check a damaged file would pass on the
    // part read before the error.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Guards against passing with nothing checked, for instance if no message carried the numerus
    // attribute.
    QVERIFY(counted > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void TestCounts::megapixels_data()
{
    QTest::addColumn<double>("megapixels");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");

    QTest::newRow("small") << 0.0123 << "0,0123" << "0.0123";
    QTest::newRow("under one") << 0.602 << "0,602" << "0.602";
    QTest::newRow("one") << 1.0 << "1" << "1";
    // Below a thousand, three significant digits are kept: 1.1749 gives 1.17 and 24.83 gives 24.8.
    // From a thousand on the number is rounded to a whole one, and the half in 1234.5 goes up to
    // 1,235.
    QTest::newRow("three digits") << 1.1749 << "1,17" << "1.17";
    QTest::newRow("tens") << 24.83 << "24,8" << "24.8";
    QTest::newRow("rounds up to a hundred") << 99.96 << "100" << "100";
    QTest::newRow("hundreds") << 356.4 << "356" << "356";
    // No "1.23e+03": large images keep every digit, grouped.
    QTest::newRow("thousands") << 1234.5 << "1\u202F235" << "1,235";
    QTest::newRow("tens of thousands") << 22500.0 << "22\u202F500" << "22,500";
    QTest::newRow("nothing") << 0.0 << "0" << "0";
}

void TestCounts::megapixels()
{
    QFETCH(double, megapixels);
    // The locale is passed in, so this test needs neither useLanguage nor a catalogue.
    QTEST(megapixelNumber(megapixels, QLocale(QLocale::French, QLocale::France)), "french");
    QTEST(megapixelNumber(megapixels, QLocale(QLocale::English, QLocale::UnitedKingdom)), "english");
}

void TestCounts::pageTitle_data()
{
    QTest::addColumn<QString>("langue");
    QTest::addColumn<QString>("title");
    QTest::newRow("fr") << "fr" << "<title>Mosaïque créée avec Tesra</title>";
    QTest::newRow("en") << "en" << "<title>Mosaic created with Tesra</title>";
    // A language other than French or English is expected to fall back to English, not to the
    // French of the source texts.
    QTest::newRow("de gets English") << "de" << "<title>Mosaic created with Tesra</title>";
}

// The page's one visible text follows the interface's language.
void TestCounts::pageTitle()
{
    QFETCH(QString, langue);
    QFETCH(QString, title);
    useLanguage(langue);
    ExportWeb page(QStringLiteral("/photos/chat_Mosaic.jpg"));
    page.makeHeader();
    QVERIFY2(page.header.contains(title), qPrintable(page.header.left(400)));
}

QTEST_MAIN(TestCounts)
#include "tst_counts.moc"
