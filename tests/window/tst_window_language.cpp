// Every window in French and in English, on a desktop of that language, walked widget by widget:
// window titles, labels, buttons, group titles, spin-box affixes, menus, table headers, tooltips,
// the status bar, and the message boxes and progress dialogs met on the way. A text of the other
// language among them fails: a text missing from a catalogue, a catalogue entry whose source no
// longer matches, a literal that bypasses tr(), a number in the other language's format.
#include "windowfixture.h"

#include "apropos.h"
#include "appstate.h"
#include "fenexplicationexportweb.h"
#include "fenimpression.h"
#include "feninfoconnexion.h"
#include "fenmethode.h"
#include "fenpreview.h"
#include "invitenewversion.h"
#include "libraryindex.h"
#include "localisation.h"
#include "pref.h"
#include "tilelibrary.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <QtTest>

using namespace WindowTestKit;

namespace {

// "where" -> text, in the order met.
using Texts = QList<QPair<QString, QString>>;

// What a reader sees of a text: rich text as plain text, no mnemonic ampersands, no addresses,
// paths or file names (they are the user's, in no language).
QString readable(QString text)
{
    // Done first, so that tags and link targets are gone before words are counted; only what the
    // reader sees is left.
    if (Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    // A doubled ampersand stands for a visible one, so it is parked as \x01 while the single ones
    // go: "Save && &quit" becomes "Save & quit". Removing all ampersands at once would lose the
    // visible one.
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    // A run without spaces goes when a slash, backslash or dot in it has a letter somewhere after
    // it: "ref.png" and "/tmp/lib" disappear, while "29.7", "v1.2" and a closing "done." stay for
    // the number and word checks.
    static const QRegularExpression names(QStringLiteral(R"(\S*[/\\.]\S*\p{L}\S*)"));
    text.remove(names);
    return text.simplified();
}

bool hasLetters(const QString &text)
{
    for (const QChar c : text) {
        if (c.isLetter())
            return true;
    }
    return false;
}

// Words only one of the two languages uses. Accented letters count as French.
const QSet<QString> &frenchWords()
{
    // Entries must be in lower case, since the text is lowered before the lookup, and be a single
    // run of letters, since the scoring splits at apostrophes, hyphens and spaces.
    static const QSet<QString> words{
        "le", "la", "les", "des", "du", "de", "un", "une", "et", "pour", "dans", "avec", "est",
        "sont", "sur", "vous", "votre", "vos", "ce", "cette", "ces", "ne", "pas", "aucune",
        "aucun", "entre", "au", "aux", "qui", "que", "carreaux", "carreau", "dossier", "taille",
        "nombre", "largeur", "fichier", "lancer", "rendu", "rendus", "bordures", "fixe", "peu",
        "moyen", "toutes", "miroir", "ouvrir", "annuler", "oui", "non", "quitter",
        "bibliothèque", "répertoire", "paramètres", "avancés"};
    return words;
}

const QSet<QString> &englishWords()
{
    static const QSet<QString> words{
        "the", "of", "and", "with", "is", "are", "to", "your", "you", "this", "for", "from", "by",
        "was", "will", "be", "it", "its", "that", "not", "in", "all", "mosaic", "mosaics",
        "tile", "tiles", "picture", "pictures", "folder", "folders", "settings", "size", "save",
        "width", "number", "between", "none", "low", "medium", "fixed", "adaptive", "launch",
        "open", "cancel", "yes", "no", "quit", "file", "website", "advanced", "library", "about",
        "preview", "saved", "mirror", "information"};
    return words;
}

// Counts the French words of a text, repeats included. The result means something only against
// englishScore() of the same text.
int frenchScore(const QString &text)
{
    int score = 0;
    static const QRegularExpression word(QStringLiteral(R"(\p{L}+)"));
    for (const QRegularExpressionMatch &m : word.globalMatch(text.toLower())) {
        const QString w = m.captured();
        // A listed word that also has an accent, such as "bibliothèque", still counts once.
        // "Dossier à ouvrir" scores 3: two words from the list and one for its accent.
        if (frenchWords().contains(w) || w.contains(QRegularExpression(QStringLiteral("[àâçéèêëîïôûùüÿœ]"))))
            ++score;
    }
    return score;
}

// Works like frenchScore() but has only the word list to go by, as English has no letters of its
// own: "Open the folder" scores 3.
int englishScore(const QString &text)
{
    int score = 0;
    static const QRegularExpression word(QStringLiteral(R"(\p{L}+)"));
    for (const QRegularExpressionMatch &m : word.globalMatch(text.toLower())) {
        if (englishWords().contains(m.captured()))
            ++score;
    }
    return score;
}

// Texts that read the same in both languages: names, units and formats alone ("20 x 30 cm",
// "TIFF", "A3").
bool sameInBoth(const QString &text)
{
    // These must match the whole text, case included; "OK" passes here, but "OK then" goes on to
    // the word test below.
    static const QStringList same{"Tesra", "Max", "px", "N/A", "OK", "Ctrl+Z", "Format"};
    static const QSet<QString> invariant{"x", "cm", "in", "dpi", "LZW", "Deflate", "TIFF", "PNG", "JPEG",
                                         "A0", "A1", "A2", "A3", "A4"};
    static const QRegularExpression version(QStringLiteral(R"(^Tesra v[\d.]+$)"));
    // A word starts with a letter and may go on with digits, so "A3" is looked up whole, while the
    // numbers in "20 x 30 cm" are no words at all and leave only "x" and "cm" to check.
    static const QRegularExpression word(QStringLiteral(R"(\p{L}[\p{L}\d]*)"));
    if (same.contains(text) || !hasLetters(text) || version.match(text).hasMatch())
        return true;
    // One word outside the set is enough to expect a translation: "20 x 30 cm" passes, "20 x 30 cm
    // wide" does not.
    for (const QRegularExpressionMatch &m : word.globalMatch(text)) {
        if (!invariant.contains(m.captured()))
            return false;
    }
    return true;
}

// A decimal number written the other language's way: "29.7" among French texts, "29,7" among
// English ones (where "12,345" is a thousands separator).
bool foreignDecimal(const QString &text, bool english)
{
    // Version numbers ("v1.2", or "1.0" alone) are no decimals.
    static const QRegularExpression version(QStringLiteral(R"(v\d+(\.\d+)+|^\d+(\.\d+)+$)"));
    static const QRegularExpression dot(QStringLiteral(R"(\d\.\d)"));
    // One or two digits after the comma, then no further digit. In "12,345" neither ",3" nor ",34"
    // qualifies, because a digit follows; in "29,7" the match holds.
    static const QRegularExpression comma(QStringLiteral(R"(\d,\d{1,2}(?!\d))"));
    const QString numbers = QString(text).remove(version);
    // The pattern looked for is the other language's, so English texts are searched for commas and
    // French ones for dots.
    return (english ? comma : dot).match(numbers).hasMatch();
}

} // namespace

// Each row runs one window in one state twice within a single test function, first in French and
// then in English. useLanguage() sets up the locale and the catalogues, textsOf() builds the
// window, drives it into the state and gathers its texts through collect(), each under the name of
// its place. As both passes take the same path, places have the same names in both, which lets the
// test compare a text with its counterpart as well as judge it alone.
class TestWindowLanguage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noTextInTheOtherLanguage_data();
    void noTextInTheOtherLanguage();

private:
    void useLanguage(bool english);
    // Builds `window` in `state` and collects every text shown, the message boxes and progress
    // dialogs it opened included.
    Texts textsOf(const QString &window, const QString &state);
    static void collect(QWidget *window, const QString &prefix, Texts &texts);

    // Kept as members because an installed QTranslator has to stay alive as long as the
    // application uses it; cleanup() takes both out.
    QTranslator application;
    // Owned here, while mosaicState holds only a plain pointer to it. It has to outlive textsOf(),
    // whose window is built while that pointer is set.
    std::unique_ptr<LibraryIndex> index;
    // Its isEmpty() after the French setup tells whether the toolkit's own catalogue was found.
    QTranslator toolkit;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
};

void TestWindowLanguage::init()
{
    removeSettingsFile();
    writeSettingsFile("nbExecution=1\n");
    resetEngineState();
    installChoosers();
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    dialogs = std::make_unique<DialogWatcher>();
}

// Besides running after each row, this is called by the test between its two passes, so it has to
// leave everything ready for another init().
void TestWindowLanguage::cleanup()
{
    // Some states open further top-level windows, such as the preview or the export explanation.
    // One left visible would be found by the next pass, which searches the top-level widgets by
    // type.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->close();
    }
    QCoreApplication::removeTranslator(&application);
    QCoreApplication::removeTranslator(&toolkit);
    QLocale::setDefault(QLocale::c());
    // The order matters: the shared pointer is cleared before its object is destroyed, and the
    // index goes before the temporary directory in which its file lies.
    mosaicState.index = nullptr;
    index.reset();
    dialogs.reset();
    tmp.reset();
}

// The way the program sets itself up on a French or an English desktop.
void TestWindowLanguage::useLanguage(bool english)
{
    QCoreApplication::removeTranslator(&application);
    QCoreApplication::removeTranslator(&toolkit);
    // Set before any window is built, because widgets take up the default locale when constructed.
    // It decides how spin boxes write decimals: 10.5 shows with a comma in French and with a dot
    // in English.
    QLocale::setDefault(english ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                : QLocale(QLocale::French, QLocale::France));
    Localisation::installTranslators(english ? QStringLiteral("en") : QStringLiteral("fr"),
                                     application, toolkit);
}

void TestWindowLanguage::collect(QWidget *window, const QString &prefix, Texts &texts)
{
    // Texts that come out empty are dropped, so a place may be present in one language and absent
    // in the other; the comparison in the test has to allow for that.
    auto add = [&texts, &prefix](const QString &where, const QString &text) {
        const QString shown = readable(text);
        if (!shown.isEmpty())
            texts.append({prefix + where, shown});
    };
    add(QStringLiteral("windowTitle"), window->windowTitle());

    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // findChildren() leaves out the window itself, whose own tooltip and actions count too.
    widgets.prepend(window);
    // One counter per class gives unnamed widgets names such as "QLabel#0" and "QLabel#1". The
    // numbers follow the order of the children, so they pair up between the passes only as long as
    // both build the window the same way.
    QHash<QString, int> unnamed;
    for (QWidget *w : std::as_const(widgets)) {
        QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) {
            const QString kind = QString::fromLatin1(w->metaObject()->className());
            // The toolkit's own buttons, whose texts come from its catalogue.
            const bool standard = qobject_cast<QDialogButtonBox *>(w->parentWidget());
            // The word "standard " is more than a label: the test looks for it to excuse buttons
            // whose French catalogue was not found.
            name = (standard ? QStringLiteral("standard ") : QString()) + kind + QLatin1Char('#')
                + QString::number(unnamed[kind]++);
        }
        const QString at = name + QLatin1Char('.');
        add(at + QStringLiteral("toolTip"), w->toolTip());
        add(at + QStringLiteral("statusTip"), w->statusTip());
        if (auto *label = qobject_cast<QLabel *>(w))
            add(at + QStringLiteral("text"), label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(at + QStringLiteral("text"), button->text());
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            add(at + QStringLiteral("title"), group->title());
        else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
            add(at + QStringLiteral("prefix"), spin->prefix());
            add(at + QStringLiteral("suffix"), spin->suffix());
            add(at + QStringLiteral("specialValueText"), spin->specialValueText());
        } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
            add(at + QStringLiteral("prefix"), spin->prefix());
            add(at + QStringLiteral("suffix"), spin->suffix());
            add(at + QStringLiteral("specialValueText"), spin->specialValueText());
            // The whole displayed text, number included, unlike the integer box above: only here
            // can a decimal separator of the wrong language appear.
            add(at + QStringLiteral("shown"), spin->text());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                add(at + QStringLiteral("item%1").arg(i), combo->itemText(i));
        } else if (auto *edit = qobject_cast<QLineEdit *>(w))
            add(at + QStringLiteral("placeholderText"), edit->placeholderText());
        else if (auto *bar = qobject_cast<QStatusBar *>(w))
            add(at + QStringLiteral("message"), bar->currentMessage());
        else if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            for (int c = 0; c < view->model()->columnCount(); ++c)
                add(at + QStringLiteral("header%1").arg(c),
                    view->model()->headerData(c, Qt::Horizontal).toString());
        }
        // Menus and their entries, tooltips included.
        const QList<QAction *> actions = w->actions();
        for (int i = 0; i < actions.size(); ++i) {
            add(at + QStringLiteral("action%1.text").arg(i), actions[i]->text());
            // An action without a tooltip of its own returns one made from its text, so many
            // entries turn up under both places.
            add(at + QStringLiteral("action%1.toolTip").arg(i), actions[i]->toolTip());
            // Submenus are followed by recursion, and the growing prefix, such as "action0.",
            // keeps their entries apart from those of the window.
            if (QMenu *menu = actions[i]->menu())
                collect(menu, at + QStringLiteral("action%1.").arg(i), texts);
        }
    }
}

Texts TestWindowLanguage::textsOf(const QString &window, const QString &state)
{
    Texts texts;
    std::unique_ptr<QWidget> built;
    if (window == QLatin1String("FenPrinc")) {
        std::unique_ptr<FenPrinc> main = makeWindow();
        if (state == QLatin1String("unreadable reference")) {
            // Its warning, and the reason under it.
            QFile broken(tmp->path() + QStringLiteral("/broken.png"));
            if (broken.open(QIODevice::WriteOnly))
                broken.write("not a picture");
            broken.close();
            // No library or valid reference is set in this state. The warning is not read here but
            // from the dialog watcher's records at the end of this function.
            chooseReference(*main, broken.fileName());
        } else if (state != QLatin1String("start")) {
            // Reached by every state but the two handled above, "variable tiles" included: that
            // one has no branch of its own because this setup is all it needs.
            addDirectoryThroughButton(*main, makeLibrary(tmp->path() + QStringLiteral("/lib"), 4, 20, 20));
            chooseReference(*main, makeReference(tmp->path() + QStringLiteral("/ref.png"), 3000, 2000));
        }
        if (state == QLatin1String("tile size fitted")) {
            // Variable tiles need sizes that halve evenly: the window says what it made of 61.
            child<QSpinBox>(*main, "imgBaseSize_spinBox")->setValue(61);
        } else if (state.startsWith(QLatin1String("print"))) {
            // The print window as it opens and with a print; the print line it leaves in the
            // information group, or the refusal of a print the reference cannot give.
            const bool possible = state != QLatin1String("print impossible");
            // The window is passed to the function given here, so its texts must be read inside
            // it. They are collected twice, as it opens and once filled in, under different
            // prefixes so that the second set does not replace the first in the lookup by place.
            answerFromAdvancedGroup<FenImpression>(*main, "print_pushButton", [&](FenImpression &w) {
                collect(&w, QStringLiteral("print window."), texts);
                w.findChild<QGroupBox *>(QStringLiteral("print_groupBox"))->setChecked(true);
                // Neither 10.5 here nor 0.8 below is a whole number, so the boxes have a decimal
                // separator to show.
                w.findChild<QDoubleSpinBox *>(QStringLiteral("width_spinBox"))->setValue(possible ? 10.5 : 500);
                w.findChild<QDoubleSpinBox *>(QStringLiteral("height_spinBox"))->setValue(0);
                w.findChild<QComboBox *>(QStringLiteral("dpi_comboBox"))->setCurrentText(QStringLiteral("150"));
                w.findChild<QDoubleSpinBox *>(QStringLiteral("tileCm_spinBox"))->setValue(possible ? 0.8 : 1.5);
                // Selecting by the enum's value relies on the list having its entries in the order
                // of MosaicFormat; the visible names cannot be used as freely, since they may
                // change with the language.
                w.findChild<QComboBox *>(QStringLiteral("format_comboBox"))->setCurrentIndex(int(MosaicFormat::Tiff));
                collect(&w, QStringLiteral("print window with a print."), texts);
            });
            if (!possible)
                child<QPushButton>(*main, "LancerMoz")->click();
        } else if (state == QLatin1String("likeness render")) {
            // The method window, and the likeness line a render leaves in the status bar.
            answerFromAdvancedGroup<FenMethode>(*main, "method_pushButton", [&](FenMethode &w) {
                collect(&w, QStringLiteral("method window."), texts);
                w.findChild<QComboBox *>(QStringLiteral("method_comboBox"))->setCurrentIndex(1);
                collect(&w, QStringLiteral("method window, likeness."), texts);
            });
            child<QPushButton>(*main, "LancerMoz")->click();
        } else if (state == QLatin1String("zoomable export")) {
            // The box, and the explanation it opens.
            child<QCheckBox>(*main, "exportationWebZoom_checkBox")->click();
            // The click hands back no window, so the explanation is looked for by type among the
            // top-level widgets. If none is visible, nothing is added and no failure is raised
            // here.
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<FenExplicationExportWeb *>(w) && w->isVisible())
                    collect(w, QStringLiteral("explanation."), texts);
            }
        } else if (state == QLatin1String("fixed tiles")) {
            child<QPushButton>(*main, "tileFixe_button")->click();
        } else if (state == QLatin1String("after a render")) {
            child<QPushButton>(*main, "LancerMoz")->click();
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<FenPreview *>(w) && w->isVisible()) {
                    // The earlier mosaic, which a first render does not have.
                    w->findChild<QPushButton *>(QStringLiteral("button_ancienRendu"))->click();
                    collect(w, QStringLiteral("preview."), texts);
                }
            }
        }
        // Handed over only now, once the state is reached, so that the collection at the end also
        // reads what the steps above left in the main window, such as its status bar.
        built = std::move(main);
    } else if (window == QLatin1String("APropos")) {
        // Set before the window is built, so that its constructor already finds the count. The
        // values 1 and 12345 give room for a singular, a plural and a thousands separator.
        mosaicState.nbRendu = state == QLatin1String("one render") ? 1 : 12345;
        built = std::make_unique<APropos>();
    } else if (window == QLatin1String("Pref")) {
        if (state.startsWith(QLatin1String("index"))) {
            // An index holding the pictures of two tile sizes.
            const QString lib = makeLibrary(tmp->path() + QStringLiteral("/lib"), 3, 30, 30);
            index = std::make_unique<LibraryIndex>(tmp->path() + QStringLiteral("/cache/index.sqlite"));
            mosaicState.index = index.get();
            mosaicState.ratio = 1.0f;
            // The same pictures are analysed twice, at 20 and then at 40 pixels, so that the index
            // holds both sizes. Clearing baseDirs after each turn starts the next one with an
            // empty list.
            for (int tile : {20, 40}) {
                mosaicState.indexTileSizes = {QSize(tile, tile)};
                // QVERIFY returns without a value when it fails, which a function returning Texts
                // cannot do, so it is wrapped in a lambda. A failure is still recorded, but the
                // loop goes on.
                [&] { QVERIFY(analyseBaseDir(mosaicState, QDir(lib), {})); }();
                mosaicState.baseDirs.clear();
            }
        }
        auto pref = std::make_unique<Pref>();
        // The answer is queued before the click that raises the question. It is looked up in the
        // toolkit's catalogue, because the button reads as that catalogue has it: the French word
        // when it is loaded, "&Yes" when it is not.
        if (state == QLatin1String("index emptied")) {
            // Its question, and the lines of an empty index.
            dialogs->answers = {QCoreApplication::translate("QPlatformTheme", "&Yes")};
            pref->show();
            pref->findChild<QPushButton *>(QStringLiteral("clearIndex_pushButton"))->click();
        }
        if (state == QLatin1String("custom folder left empty")) {
            // OK refuses the custom choice without a folder, in a message box.
            pref->show();
            pref->findChild<QAbstractButton *>(QStringLiteral("radioButton_2"))->click();
            // The button is fetched by its role and not by its text, so this works in either
            // language.
            pref->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        }
        built = std::move(pref);
    } else if (window == QLatin1String("FenPreview")) {
        auto preview = std::make_unique<FenPreview>();
        QImage mosaic(40, 30, QImage::Format_RGB32);
        mosaic.fill(Qt::darkCyan);
        preview->NouveauRendu(mosaic);
        // The earlier mosaic, which a first render does not have.
        preview->findChild<QPushButton *>(QStringLiteral("button_ancienRendu"))->click();
        built = std::move(preview);
    } else if (window == QLatin1String("InviteNewVersion")) {
        built = std::make_unique<InviteNewVersion>();
    } else if (window == QLatin1String("FenExplicationExportWeb")) {
        built = std::make_unique<FenExplicationExportWeb>();
    } else {
        built = std::make_unique<FenInfoConnexion>();
    }
    // Shown, if it was not yet, and read after all the steps above, so the texts describe the
    // state reached and not the window as first built.
    built->show();
    collect(built.get(), QString(), texts);

    for (int i = 0; i < dialogs->messages.size(); ++i) {
        const MessageRecord &m = dialogs->messages[i];
        const QString at = QStringLiteral("message%1.").arg(i);
        // Appended directly, without the filter for empty texts in collect(). An empty one does no
        // harm: it scores 0 in both languages and sameInBoth() accepts it, having no letters.
        texts.append({at + QStringLiteral("title"), readable(m.title)});
        texts.append({at + QStringLiteral("text"), readable(m.text)});
        texts.append({at + QStringLiteral("informativeText"), readable(m.informativeText)});
        // The name contains "standard " on purpose, so that these buttons get the same excuse as
        // those of a button box when the toolkit has no French catalogue.
        for (int b = 0; b < m.buttons.size(); ++b)
            texts.append({at + QStringLiteral("standard button%1").arg(b), readable(m.buttons[b])});
    }
    for (int i = 0; i < dialogs->progress.size(); ++i)
        texts.append({QStringLiteral("progress%1.label").arg(i), readable(dialogs->progress[i].label)});
    dialogs->messages.clear();
    dialogs->progress.clear();
    return texts;
}

void TestWindowLanguage::noTextInTheOtherLanguage_data()
{
    // The state has to be spelled exactly as textsOf() compares it. An unknown one is not refused:
    // the window simply stays in its basic setup, as the empty state of the simpler windows does.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("state");
    QTest::newRow("main window at start") << "FenPrinc" << "start";
    QTest::newRow("main window, reference and library") << "FenPrinc" << "variable tiles";
    QTest::newRow("main window, tile size fitted") << "FenPrinc" << "tile size fitted";
    QTest::newRow("main window, fixed tiles") << "FenPrinc" << "fixed tiles";
    QTest::newRow("main window after a render") << "FenPrinc" << "after a render";
    QTest::newRow("main window, unreadable reference") << "FenPrinc" << "unreadable reference";
    QTest::newRow("print window and print line") << "FenPrinc" << "print";
    QTest::newRow("print window, print impossible") << "FenPrinc" << "print impossible";
    QTest::newRow("method window and likeness render") << "FenPrinc" << "likeness render";
    QTest::newRow("main window, zoomable export") << "FenPrinc" << "zoomable export";
    QTest::newRow("about, one render") << "APropos" << "one render";
    QTest::newRow("about, many renders") << "APropos" << "many renders";
    QTest::newRow("preferences") << "Pref" << "";
    QTest::newRow("preferences, custom folder left empty") << "Pref" << "custom folder left empty";
    QTest::newRow("preferences, library index") << "Pref" << "index";
    QTest::newRow("preferences, library index emptied") << "Pref" << "index emptied";
    QTest::newRow("preview without an earlier mosaic") << "FenPreview" << "";
    QTest::newRow("new version") << "InviteNewVersion" << "";
    QTest::newRow("web export explanation") << "FenExplicationExportWeb" << "";
    QTest::newRow("connection information") << "FenInfoConnexion" << "";
}

void TestWindowLanguage::noTextInTheOtherLanguage()
{
    QFETCH(QString, window);
    QFETCH(QString, state);

    useLanguage(false);
    const Texts french = textsOf(window, state);
    // Read now, since cleanup() and the English setup below reuse the same translator and the
    // answer for French would be lost.
    const bool toolkitFrench = !toolkit.isEmpty();
    // A full teardown and setup by hand, so the English pass starts from new settings, a new
    // directory and a new dialog watcher instead of what the French pass left.
    cleanup();
    init();
    useLanguage(true);
    const Texts english = textsOf(window, state);

    QStringList faults;
    QHash<QString, QString> englishAt;
    for (const auto &[where, text] : english) {
        englishAt.insert(where, text);
        // Only a strict majority is a fault, so a text with no listed word, such as "OK" with 0
        // against 0, passes. Each text gets one fault at most, as the checks are chained.
        if (frenchScore(text) > englishScore(text))
            faults << QStringLiteral("French in English: %1 \"%2\"").arg(where, text);
        else if (foreignDecimal(text, true))
            faults << QStringLiteral("a French number in English: %1 \"%2\"").arg(where, text);
    }
    for (const auto &[where, text] : french) {
        // Without the toolkit's French catalogue its standard buttons stay English.
        if (!toolkitFrench && where.contains(QLatin1String("standard ")))
            continue;
        // The second check catches what the scores cannot: "Zoom" is in neither list and scores 0
        // to 0, but standing unchanged at the same place in both languages it is reported, unless
        // sameInBoth() accepts it. A place absent from the English texts looks up as empty and so
        // never equals a French text that has content.
        if (englishScore(text) > frenchScore(text))
            faults << QStringLiteral("English in French: %1 \"%2\"").arg(where, text);
        else if (englishAt.value(where) == text && !sameInBoth(text))
            faults << QStringLiteral("the same in both languages: %1 \"%2\"").arg(where, text);
        else if (foreignDecimal(text, false))
            faults << QStringLiteral("an English number in French: %1 \"%2\"").arg(where, text);
    }
    // Without this, a collection that found nothing would have no faults and the row would pass.
    QVERIFY2(!french.isEmpty() && !english.isEmpty(), "no text found");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWindowLanguage)
#include "tst_window_language.moc"
