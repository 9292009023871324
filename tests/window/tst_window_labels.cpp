// Every one-line text of every window shows whole, in French and in English, at the platform's
// default font: the labels, check boxes, radio buttons, buttons and group titles.
#include "windowtestkit.h"

#include "apropos.h"
#include "appstate.h"
#include "fenexplicationexportweb.h"
#include "fenimpression.h"
#include "feninfoconnexion.h"
#include "fenmethode.h"
#include "fenpreview.h"
#include "invitenewversion.h"
#include "pref.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using namespace WindowTestKit;

// Checks that no one-line text is cut off, by laying out real windows and measuring them. Each
// data row names a window and a language; textsShowWhole() builds that window through build(),
// shows it, and hands it to cutTexts(), which compares the width each text needs with the width
// its widget really gets. The translator is loaded once and installed only for the English rows,
// while the settings file, the temporary directory and the dialog watcher are renewed around every
// row. Layout has to be settled before anything is measured, so the order build, show, measure
// matters.
class TestWindowLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsShowWhole_data();
    void textsShowWhole();

private:
    std::unique_ptr<QWidget> build(const QString &window);
    // "object: shown width < needed width" for every text that does not fit.
    static QStringList cutTexts(QWidget *window);

    QTranslator english;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
};

void TestWindowLabels::initTestCase()
{
    QVERIFY(english.load(QStringLiteral(":/tesra_en.qm")));
}

void TestWindowLabels::init()
{
    removeSettingsFile();
    writeSettingsFile("nbExecution=1\n");
    resetEngineState();
    installChoosers();
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    dialogs = std::make_unique<DialogWatcher>();
}

void TestWindowLabels::cleanup()
{
    // A failed QVERIFY leaves textsShowWhole() early, so the translator is taken out here and not
    // there; otherwise the next French row would run in English. After a French row, where it was
    // never installed, the call does nothing.
    QCoreApplication::removeTranslator(&english);
    dialogs.reset();
    tmp.reset();
}

std::unique_ptr<QWidget> TestWindowLabels::build(const QString &window)
{
    if (window == QLatin1String("FenPrinc")) {
        std::unique_ptr<FenPrinc> main = makeWindow();
        // The information group at its longest: variable tiles on a large reference.
        addDirectoryThroughButton(*main, makeLibrary(tmp->path() + QStringLiteral("/lib"), 2, 20, 20));
        chooseReference(*main, makeReference(tmp->path() + QStringLiteral("/ref.png"), 3000, 2000));
        return main;
    }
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
    if (window == QLatin1String("FenImpression")) {
        // The window is given a pointer and leaves this function, so a plain local would be gone
        // by the time it is shown. Being static, the same object also serves the French and the
        // English row.
        static PrintChoice choice;
        return std::make_unique<FenImpression>(&choice);
    }
    if (window == QLatin1String("FenMethode")) {
        static MethodChoice choice;
        return std::make_unique<FenMethode>(&choice);
    }
    // The name is not checked here: whatever matches no branch above ends up as this window, so a
    // new row needs its own branch or it would measure the wrong one.
    return std::make_unique<FenInfoConnexion>();
}

QStringList TestWindowLabels::cutTexts(QWidget *window)
{
    QStringList cut;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(window) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        int needed = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // A wrapping label folds onto more lines instead of being cut, so its width says
            // nothing.
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            needed = label->sizeHint().width();
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            // Not the size hint: the style gives push buttons a least width whatever their text.
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            needed = button->fontMetrics().horizontalAdvance(text)
                + (button->icon().isNull() ? 0 : button->iconSize().width() + 4)
                + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            // Check boxes, radio buttons and the like. QPushButton is a QAbstractButton too, so
            // its branch has to come first; here the size hint serves, as it counts the indicator
            // beside the text.
            needed = button->sizeHint().width();
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            if (group->title().isEmpty())
                continue;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel
                | (group->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
            option.features = group->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
            const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            // The style decides how far in the title starts, so that offset is part of the need: a
            // title starting at 9 with 100 pixels of text needs a group 109 wide.
            needed = label.x() + group->fontMetrics().horizontalAdvance(group->title());
            // No button the group holds lies over its title (buttons placed on its title line).
            const QRect title(label.x(), label.y(), needed - label.x(), label.height());
            // Only direct children, because their geometry is in the group's own coordinates, like
            // the title's rectangle. A hit is reported at once, whatever the width test below
            // says.
            for (QPushButton *inside : group->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
                if (inside->isVisibleTo(window) && inside->geometry().intersects(title))
                    cut.append(QStringLiteral("%1 \"%2\": under %3").arg(group->objectName(), group->title(),
                                                                       inside->objectName()));
            }
        } else {
            continue;
        }
        // A text fits when its widget is wide enough and the widget itself lies in its parent.
        const int shown = std::min(w->width(), w->parentWidget()->width() - w->x());
        // Both limits count: a label 120 wide placed at x = 250 in a parent 300 wide shows only 50
        // pixels, so a text needing 80 is reported as "50 < 80" though the label itself is wide
        // enough.
        if (needed > shown)
            cut.append(QStringLiteral("%1 \"%2\": %3 < %4")
                           .arg(w->objectName(), w->property("text").toString().isEmpty()
                                                     ? w->property("title").toString()
                                                     : w->property("text").toString())
                           .arg(shown)
                           .arg(needed));
    }
    return cut;
}

void TestWindowLabels::textsShowWhole_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("inEnglish");
    for (const char *window : {"FenPrinc", "FenInfoConnexion", "Pref", "APropos",
                               "FenExplicationExportWeb", "InviteNewVersion", "FenPreview", "FenImpression",
                               "FenMethode"}) {
        QTest::addRow("%s, French", window) << QString::fromLatin1(window) << false;
        QTest::addRow("%s, English", window) << QString::fromLatin1(window) << true;
    }
}

void TestWindowLabels::textsShowWhole()
{
    QFETCH(QString, window);
    QFETCH(bool, inEnglish);
    if (inEnglish)
        QVERIFY(QCoreApplication::installTranslator(&english));

    // Built after the translator is installed, so that texts set in the constructors are already
    // English.
    std::unique_ptr<QWidget> w = build(window);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QStringList cut = cutTexts(w.get());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestWindowLabels)
#include "tst_window_labels.moc"
