// The interface language from the system locale, and the two translators.
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTranslator>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "localisation.h"

namespace {
// The test program starts itself again with this argument: languageFromEnvironment() passes it to
// the child and main() looks for it in argv[1], so both must go on using this one constant.
const char kPrintLanguage[] = "--print-system-language";
}

// Qt Test runs each slot once per row of the slot with the same name plus "_data". Columns are
// fetched by name and type, so a QFETCH has to match its addColumn exactly.
class TestLocalisation : public QObject
{
    Q_OBJECT

private slots:
    void languageFromLocaleName_data();
    void languageFromLocaleName();
    void languageFromEnvironment_data();
    void languageFromEnvironment();
    void translators_data();
    void translators();
};

void TestLocalisation::languageFromLocaleName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("langue");

    QTest::newRow("fr_FR") << "fr_FR" << "fr";
    QTest::newRow("fr_BE") << "fr_BE" << "fr";
    QTest::newRow("fr_CA") << "fr_CA" << "fr";
    QTest::newRow("en_US") << "en_US" << "en";
    QTest::newRow("en_GB") << "en_GB" << "en";
    QTest::newRow("de_DE") << "de_DE" << "de";
    QTest::newRow("it_IT") << "it_IT" << "it";
    // The cut is at the first underscore: "sr_Cyrl_RS" must give "sr", not "sr_Cyrl".
    QTest::newRow("script part") << "sr_Cyrl_RS" << "sr";
    QTest::newRow("C, no separator") << "C" << "C";
    QTest::newRow("empty") << "" << "";
}

void TestLocalisation::languageFromLocaleName()
{
    QFETCH(QString, name);
    QFETCH(QString, langue);
    QCOMPARE(Localisation::languageFromLocaleName(name), langue);
}

void TestLocalisation::languageFromEnvironment_data()
{
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("langue");

    QTest::newRow("French") << "fr_FR.UTF-8" << "fr";
    QTest::newRow("Canadian French") << "fr_CA.UTF-8" << "fr";
    QTest::newRow("American English") << "en_US.UTF-8" << "en";
    QTest::newRow("German") << "de_DE" << "de";
    QTest::newRow("C") << "C" << "C";
}

// The whole way from the process environment, in a child process since the system locale is read
// once per process.
void TestLocalisation::languageFromEnvironment()
{
    QFETCH(QString, lcAll);
    QFETCH(QString, langue);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), lcAll);
    env.insert(QStringLiteral("LANG"), lcAll);
    // LANGUAGE can hold a list of preferred languages inherited from the session, which could
    // outweigh the two variables set above.
    env.remove(QStringLiteral("LANGUAGE"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPrintLanguage)});
    // This is also false when the child could not start. The exit code and output below mean
    // something only once the child has finished.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // Trimming drops the line end that main() prints after the language.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), langue);
}

void TestLocalisation::translators_data()
{
    QTest::addColumn<QString>("langue");
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QString>("catalogue");

    // French keeps its source texts; its catalogue only gives the singular and plural forms.
    QTest::newRow("fr stays French") << "fr" << "Lancer" << ":/tesra_fr.qm";
    QTest::newRow("en") << "en" << "Launch" << ":/tesra_en.qm";
    QTest::newRow("de gets the English interface") << "de" << "Launch" << ":/tesra_en.qm";
    QTest::newRow("it") << "it" << "Launch" << ":/tesra_en.qm";
    QTest::newRow("C") << "C" << "Launch" << ":/tesra_en.qm";
    // Exact comparison: only "fr" keeps the French texts.
    QTest::newRow("FR") << "FR" << "Launch" << ":/tesra_en.qm";
}

void TestLocalisation::translators()
{
    QFETCH(QString, langue);
    QFETCH(QString, launch);
    QFETCH(QString, catalogue);

    QTranslator application;
    QTranslator toolkit;
    Localisation::installTranslators(langue, application, toolkit);

    QVERIFY(!application.isEmpty());
    // For "fr" the expected text equals the source text, which translate() also returns when
    // nothing is found. The path is what proves that the right catalogue was loaded.
    QCOMPARE(application.filePath(), catalogue);
    QCOMPARE(QCoreApplication::translate("FenPrinc", "Lancer"), launch);

    // The toolkit's catalogue for the system language, French included, when the toolkit has one
    // (the translations package may be missing: then the toolkit's texts stay English).
    const QString toolkitFile = QLibraryInfo::path(QLibraryInfo::TranslationsPath)
        + QStringLiteral("/qt_") + langue + QStringLiteral(".qm");
    if (QFile::exists(toolkitFile))
        QCOMPARE(toolkit.filePath(), toolkitFile);
    if (langue == QLatin1String("fr")) {
        const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        QCOMPARE(cancel, QFile::exists(toolkitFile) ? QStringLiteral("Annuler")
                                                    : QStringLiteral("Cancel"));
    }

    // An installed translator stays in force for the whole application, so both are taken out
    // before the next row. The last check shows it: with no catalogue left, "Lancer" comes back as
    // its own source text, even after the rows that gave "Launch".
    QCoreApplication::removeTranslator(&application);
    QCoreApplication::removeTranslator(&toolkit);
    QCOMPARE(QCoreApplication::translate("FenPrinc", "Lancer"), QStringLiteral("Lancer"));
}

int main(int argc, char *argv[])
{
    // This has to come before qExec(), which would try to read the argument as one of its own
    // options. The child prints the language and nothing else, since the parent compares its whole
    // output.
    if (argc > 1 && std::strcmp(argv[1], kPrintLanguage) == 0) {
        QCoreApplication app(argc, argv);
        std::printf("%s\n", qPrintable(Localisation::systemLanguage()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLocalisation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localisation.moc"
