// The secondary windows' texts in French and, with the program's compiled English catalogue
// installed, in English.
#include "apropos.h"
#include "fenexplicationexportweb.h"
#include "feninfoconnexion.h"
#include "fenpreview.h"
#include "invitenewversion.h"
#include "pref.h"

#include "appstate.h"
#include "config.h"
#include "dialogtestkit.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <memory>

using Texts = QMap<QString, QString>; // "objectName.property" -> text

// Checks the texts of six secondary windows by building each one by its class name, flattening its
// title, labels, buttons and group boxes into a map, and comparing the maps or single entries in
// the two languages. French is the source language and needs no catalogue, so a test reads it
// before installing the translator and then builds a new window for the English texts. All tests
// share the translator and the global mosaicState; init and cleanup put both back, so no test
// depends on the one before. The last two tests cover texts that appear only after a click: a
// placeholder, message boxes and a folder chooser.
class TestDialogTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();
    void texts_data();
    void texts();
    void previewPlaceholderIsTranslated();
    void preferenceMessages_data();
    void preferenceMessages();

private:
    // Windows have to be built after this call to come out in English. The QVERIFY here returns
    // from this helper only: a failure is recorded, but the calling test runs on.
    void english() { QVERIFY(QCoreApplication::installTranslator(&translator)); }
    static std::unique_ptr<QWidget> build(const QString &window);
    static Texts collect(QWidget *window);

    // Loaded once, then installed and removed by the tests that need English. The application does
    // not take ownership, so the object has to live as long as it may be installed.
    QTranslator translator;
};

void TestDialogTexts::initTestCase()
{
    // When this check fails, Qt Test runs none of the test functions, so a missing catalogue is
    // reported once and not as a series of French texts.
    QVERIFY2(translator.load(QStringLiteral(":/tesra_en.qm")),
             "the English catalogue is not in the program's resources");
}

void TestDialogTexts::init()
{
    // Settings left on disk by an earlier test or run must not be there when the windows are
    // built. Removing a file that does not exist only returns false, which is ignored.
    QFile::remove(Config::kFileName);
    // The "about counter" row expects this number in both sentences, "3 rendus" and "3 mosaics";
    // change them together.
    mosaicState.nbRendu = 3;
    mosaicState.autoPathSave = true;
    // preferenceMessages needs the custom folder to start empty, since the refusal it expects from
    // OK is the one for an empty path.
    mosaicState.pathSavePerso.clear();
    mosaicState.connexion = true;
}

void TestDialogTexts::cleanup()
{
    // Runs after every data row, failed ones included, so the next row starts in French. For a row
    // that never installed the translator the call changes nothing.
    QCoreApplication::removeTranslator(&translator);
}

// The names are those used in the "window" columns, so a new window needs a branch here as well as
// its rows. The caller owns the window.
std::unique_ptr<QWidget> TestDialogTexts::build(const QString &window)
{
    if (window == QLatin1String("APropos"))
        return std::make_unique<APropos>();
    if (window == QLatin1String("Pref"))
        return std::make_unique<Pref>();
    if (window == QLatin1String("FenPreview"))
        return std::make_unique<FenPreview>();
    if (window == QLatin1String("InviteNewVersion"))
        return std::make_unique<InviteNewVersion>();
    if (window == QLatin1String("FenExplicationExportWeb"))
        return std::make_unique<FenExplicationExportWeb>();
    if (window == QLatin1String("FenInfoConnexion"))
        return std::make_unique<FenInfoConnexion>();
    // qFatal does not return, so a misspelt name ends the program here and no value is needed
    // after it.
    qFatal("unknown window");
}

// Keys are the object name and the property, so a label named label_7 gives "label_7.text". Two
// widgets with the same name would share a key and the later one would win. Texts are copied, so
// the map stays valid once the window is gone.
Texts TestDialogTexts::collect(QWidget *window)
{
    Texts texts;
    texts.insert(QStringLiteral("windowTitle"), window->windowTitle());
    // The search is recursive, so widgets inside group boxes are found too.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QString name = w->objectName();
        // Without a name the key would be just ".text", and all unnamed widgets would overwrite
        // each other.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue; // the toolkit's own parts, such as the standard buttons
        // The QAbstractButton branch takes push buttons, tool buttons, radio buttons and check
        // boxes alike. Other kinds of widget, such as line edits, add nothing to the map.
        if (auto *label = qobject_cast<QLabel *>(w))
            texts.insert(name + QStringLiteral(".text"), label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts.insert(name + QStringLiteral(".text"), button->text());
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            texts.insert(name + QStringLiteral(".title"), group->title());
    }
    return texts;
}

void TestDialogTexts::everyTextIsTranslated_data()
{
    QTest::addColumn<QString>("window");
    // The window's name is also the row's tag, so a failure tells which window it came from.
    for (const char *w : {"APropos", "Pref", "FenPreview", "InviteNewVersion",
                          "FenExplicationExportWeb", "FenInfoConnexion"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

// A text missing from the catalogue, or whose source there no longer matches the window's, would
// stay French in the English interface.
void TestDialogTexts::everyTextIsTranslated()
{
    QFETCH(QString, window);
    // Texts that read the same in both languages, or that the window fills itself.
    const QStringList same = {QStringLiteral("OK"), QStringLiteral("Tesra v1.0"),
                              QStringLiteral("1.0"), QStringLiteral("TextLabel"),
                              QStringLiteral("...")};

    // The temporary window lives until the end of this statement, long enough for collect to read
    // it. This has to come before english(), or both maps would be English.
    const Texts french = collect(build(window).get());
    english();
    const Texts inEnglish = collect(build(window).get());

    // With equal keys, the lookup below cannot fall back to an empty string, which would differ
    // from the French and pass as a translation. QMap keeps its keys sorted, so the two lists can
    // be compared directly.
    QCOMPARE(inEnglish.keys(), french.keys());
    int checked = 0;
    for (auto it = french.cbegin(); it != french.cend(); ++it) {
        const QString fr = it.value();
        const QString en = inEnglish.value(it.key());
        if (fr.isEmpty() || same.contains(fr))
            continue;
        // Logos and links: markup around a picture or an address.
        if (fr.startsWith(QLatin1Char('<')) && !fr.contains(QLatin1String("Un exemple")))
            continue;
        // The message gives key and text, for example "label_7.text: Site :", enough to find the
        // entry in the catalogue.
        QVERIFY2(en != fr, qPrintable(it.key() + QStringLiteral(": ") + fr));
        ++checked;
    }
    // A window whose texts were all skipped would otherwise pass without a single comparison.
    QVERIFY(checked > 0);
}

void TestDialogTexts::texts_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");

    QTest::newRow("about title") << "APropos" << "windowTitle" << "À propos de Tesra" << "About Tesra";
    QTest::newRow("about counter") << "APropos" << "label_nbRendu.text"
                                   << "Vous avez réalisé 3 rendus de mosaïque."
                                   << "You have made 3 mosaics.";
    QTest::newRow("about website") << "APropos" << "label_7.text" << "Site :" << "Website:";
    QTest::newRow("about social page") << "APropos" << "label_8.text" << "Page Facebook :"
                                       << "Facebook page:";
    QTest::newRow("preferences title") << "Pref" << "windowTitle" << "Préférences" << "Preferences";
    QTest::newRow("preferences group") << "Pref" << "groupBox.title"
                                       << "Emplacement de sauvegarde de l'image finale"
                                       << "Where to save the final image";
    QTest::newRow("preferences custom") << "Pref" << "radioButton_2.text"
                                        << "Sauvegarder dans un dossier personnalisé :"
                                        << "Save in another folder:";
    QTest::newRow("preferences statistics")
        << "Pref" << "connexion_checkBox.text"
        << "Autoriser l'envoi de statistiques d'utilisation anonymes"
        << "Allow sending anonymous usage statistics";
    QTest::newRow("preview title") << "FenPreview" << "windowTitle" << "Visualisation de la mosaïque"
                                   << "Mosaic preview";
    // The ampersand marks the mnemonic and is part of what text() returns, so both columns must
    // carry it.
    QTest::newRow("preview button") << "FenPreview" << "button_ancienRendu.text"
                                    << "&Comparer avec le rendu de mosaïque précédent"
                                    << "&Compare with the previous mosaic";
    QTest::newRow("invitation title") << "InviteNewVersion" << "windowTitle"
                                      << "Téléchargez la nouvelle version de Tesra"
                                      << "Download the new version of Tesra";
    QTest::newRow("invitation version") << "InviteNewVersion" << "label.text" << "Version actuelle :"
                                        << "Current version:";
    QTest::newRow("explanation title") << "FenExplicationExportWeb" << "windowTitle"
                                       << "Présentation de l'exportation web"
                                       << "Overview of the web export";
    QTest::newRow("connection title") << "FenInfoConnexion" << "windowTitle"
                                      << "Autorisation de connexion" << "Connection approval";
    QTest::newRow("connection box") << "FenInfoConnexion" << "connexion_checkBox.text"
                                    << "Autoriser l'envoi de statistiques anonymes"
                                    << "Allow sending anonymous statistics";
}

void TestDialogTexts::texts()
{
    QFETCH(QString, window);
    QFETCH(QString, key);
    QFETCH(QString, french);
    QFETCH(QString, english);

    // An unknown key yields an empty string, so a renamed widget fails here against the French
    // text.
    QCOMPARE(collect(build(window).get()).value(key), french);
    // QFETCH has declared a local string named english, which hides the method; hence the explicit
    // this.
    this->english();
    QCOMPARE(collect(build(window).get()).value(key), english);
}

void TestDialogTexts::previewPlaceholderIsTranslated()
{
    english();
    FenPreview preview;
    auto *button = preview.findChild<QPushButton *>(QStringLiteral("button_ancienRendu"));
    // Setting a button text that holds an ampersand replaces the button's shortcut with the
    // mnemonic. Ctrl+Z therefore survives only if it is set after the translated text.
    QCOMPARE(button->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    // This is the first picture the window gets, so there is no earlier one to compare with and
    // the click must show the placeholder.
    preview.NouveauRendu(img);
    button->click();
    QCOMPARE(preview.findChild<QLabel *>(QStringLiteral("label_img"))->text(),
             QStringLiteral("No picture"));
}

void TestDialogTexts::preferenceMessages_data()
{
    QTest::addColumn<bool>("inEnglish");
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("warningTitle");
    QTest::addColumn<QString>("warningText");
    QTest::addColumn<QString>("criticalTitle");
    QTest::addColumn<QString>("criticalText");
    QTest::newRow("French") << false << "Sélectionner un dossier" << "Modifications annulées"
                            << "Vos modifications ne seront pas prises en compte." << "Chemin vide"
                            << "Le chemin spécifié est vide.";
    QTest::newRow("English") << true << "Select a folder" << "Changes cancelled"
                             << "Your changes will not be applied." << "Empty path"
                             << "The path given is empty.";
}

// The clicks below open modal windows and return only once these are closed, so whatever answers
// them has to be in place before each click.
void TestDialogTexts::preferenceMessages()
{
    QFETCH(bool, inEnglish);
    QFETCH(QString, chooser);
    QFETCH(QString, warningTitle);
    QFETCH(QString, warningText);
    QFETCH(QString, criticalTitle);
    QFETCH(QString, criticalText);
    if (inEnglish)
        english();

    Pref pref;
    pref.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pref));
    auto *buttons = pref.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // Declared before the first click because its timer closes the boxes from inside their own
    // event loops.
    MessageBoxCloser boxes;

    // The custom choice without a folder: OK refuses it.
    pref.findChild<QRadioButton *>(QStringLiteral("radioButton_2"))->click();
    buttons->button(QDialogButtonBox::Ok)->click();

    // A folder "chosen" (the chooser cancelled gives "/Out"), then Cancel: the choice is dropped.
    QString chooserTitle;
    whenModal<QFileDialog>([&chooserTitle](QFileDialog *dialog) {
        chooserTitle = dialog->windowTitle();
        dialog->reject();
    });
    // Returns after the chooser has been rejected, so chooserTitle, captured by reference, is
    // filled in by then.
    pref.findChild<QToolButton *>(QStringLiteral("save_toolButton"))->click();
    buttons->button(QDialogButtonBox::Cancel)->click();

    QCOMPARE(chooserTitle, chooser);
    // Checked before the indexing below: a failed comparison leaves the test, so entries 0 and 1
    // exist from here on.
    QCOMPARE(boxes.boxes.size(), 2);
    // Boxes are recorded in the order they open: the critical one from OK, then the warning from
    // Cancel.
    QCOMPARE(boxes.boxes[0].title, criticalTitle);
    QCOMPARE(boxes.boxes[0].text, criticalText);
    QCOMPARE(boxes.boxes[1].title, warningTitle);
    QCOMPARE(boxes.boxes[1].text, warningText);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestDialogTexts)
#include "tst_dialogtexts.moc"
