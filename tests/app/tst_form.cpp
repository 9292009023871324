// The main window's form on its own: built on a plain QMainWindow, so that no handler of the
// window runs and every value is the form's own start value.
#include <QAbstractSlider>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <QtTest>

#include "localisation.h"
#include "ui_fenprinc.h"

namespace {

// The declarations of one style-sheet rule, by property.
using Rule = QMap<QString, QString>;

// Cuts the sheet at each closing brace, then each block at its opening brace: "QGroupBox {
// margin-top: 1ex; }" gives the key "QGroupBox" with "margin-top" mapped to "1ex". It suits flat
// sheets only, with no nested braces and no comments. A list of selectors stays one key, and a
// second rule for the same selector replaces the first.
QMap<QString, Rule> parseStyleSheet(const QString &sheet)
{
    QMap<QString, Rule> rules;
    const QStringList blocks = sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts);
    for (const QString &block : blocks) {
        const int brace = block.indexOf(QLatin1Char('{'));
        // Whatever follows the last closing brace, such as a line break, arrives here as a block
        // without an opening brace.
        if (brace < 0)
            continue;
        const QString selector = block.left(brace).trimmed();
        Rule rule;
        for (const QString &decl : block.mid(brace + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Only the first colon separates property from value. The gradient's value has colons
            // of its own, as in "spread:pad", and they must stay in it.
            const int colon = decl.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            rule.insert(decl.left(colon).trimmed(), decl.mid(colon + 1).trimmed());
        }
        rules.insert(selector, rule);
    }
    return rules;
}

// Drops the markup and keeps the paragraph breaks as line feeds, so that a tooltip can be compared
// with a plain string: two paragraphs "a" and "b" give "a\nb".
QString plainText(const QString &richText)
{
    return QTextDocumentFragment::fromHtml(richText).toPlainText();
}

} // namespace

// Every test function, and every row of a data-driven one, gets its own form: init builds it and
// cleanup destroys it. Tests may therefore check the group, move sliders or switch language
// without undoing it. Widgets are mostly found by object name, so renaming one in the form means
// changing the tables here.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rangesAndStartValues_data();
    void rangesAndStartValues();
    void sliderAppearance();
    void checkStates();
    void geometry_data();
    void geometry();
    void window();
    void styleSheetRules();
    void styleSheetIsApplied();
    void couplings_data();
    void couplings();
    void spinBoxBeyondItsSlider_data();
    void spinBoxBeyondItsSlider();
    void texts_data();
    void texts();
    void toolTips_data();
    void toolTips();
    void everyTranslatableTextHasAnEnglishForm();

private:
    template<typename T> T *widget(const char *name) const
    {
        T *w = host->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qWarning("no widget %s", name);
        return w;
    }
    void retranslate(const QString &langue);

    // host owns the widgets through Qt's parent links; ui only holds pointers to them.
    QMainWindow *host = nullptr;
    Ui::FenPrinc *ui = nullptr;
    // Null until retranslate is called, so a test that never calls it sees the form's source
    // texts. The fixture owns both objects and deletes them in cleanup or at the next change of
    // language.
    QTranslator *application = nullptr;
    QTranslator *toolkit = nullptr;
};

// No translator of the fixture is installed at this point, so setupUi fills the form with its
// French source texts.
void TestForm::init()
{
    host = new QMainWindow;
    ui = new Ui::FenPrinc;
    ui->setupUi(host);
}

// Also runs when a test has failed, so it must cope with any state a test can stop in, including
// translators that were never created. Deleting ui frees only the structure of pointers; the
// widgets go with host.
void TestForm::cleanup()
{
    delete ui;
    ui = nullptr;
    delete host;
    host = nullptr;
    for (QTranslator *t : {application, toolkit}) {
        if (t) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    // The loop works on copies of the two pointers, so the members have to be cleared by hand.
    // Otherwise the next cleanup or retranslate would delete the same objects again.
    application = toolkit = nullptr;
}

// Can be called several times in one test: the former pair is removed and deleted before a new one
// is installed, so two languages are never active together.
void TestForm::retranslate(const QString &langue)
{
    for (QTranslator *t : {application, toolkit}) {
        if (t) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    application = new QTranslator;
    toolkit = new QTranslator;
    Localisation::installTranslators(langue, *application, *toolkit);
    // Needed because a plain QMainWindow does not react to a change of language by refilling the
    // form. It comes last, since the texts are looked up during this call. The widgets stay the
    // same objects, so pointers taken earlier remain valid.
    ui->retranslateUi(host);
}

void TestForm::rangesAndStartValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    // With "Paramètres avancés" checked: the three sliders the automatic parameters drive stay
    // disabled until the window's own handler enables them.
    QTest::addColumn<bool>("enabledInCheckedGroup");

    QTest::newRow("block size slider") << "blockSize_slider" << 6 << 1000 << 50 << false;
    // The pass slider starts at 4 and its spin box at 5, the one pair here with different start
    // values. The couplings test relies on that difference of 1.
    QTest::newRow("pass slider") << "nbPasse_slider" << 2 << 7 << 4 << false;
    QTest::newRow("pass spin box") << "nbPasse_spinBox" << 2 << 7 << 5 << true;
    QTest::newRow("tile size slider") << "imgBaseSize_slider" << 20 << 256 << 60 << false;
    // The spin box reaches further than its slider at both ends, 4 to 1024 against 20 to 256.
    // Slider limits from this table are used again in spinBoxBeyondItsSlider_data, so change the
    // two together.
    QTest::newRow("tile size spin box") << "imgBaseSize_spinBox" << 4 << 1024 << 60 << true;
    QTest::newRow("border slider") << "borderSize_slider" << 0 << 20 << 5 << true;
    QTest::newRow("border spin box") << "borderSize_spinBox" << 0 << 100 << 5 << true;
    QTest::newRow("distance slider") << "distanceMin_slider" << 0 << 15 << 1 << true;
    QTest::newRow("distance spin box") << "distanceMin_spinBox" << 0 << 100 << 1 << true;
    QTest::newRow("ratio slider") << "horizontalSlider_ratio" << 0 << 5 << 2 << true;
    QTest::newRow("colour slider") << "horizontalSlider_couleur" << 0 << 3 << 0 << true;
}

void TestForm::rangesAndStartValues()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(bool, enabledInCheckedGroup);

    QWidget *w = host->findChild<QWidget *>(name);
    QVERIFY(w);
    // Read through the property system so that sliders and spin boxes, which share no class with
    // these getters, fit one table. A property that does not exist would read as 0.
    QCOMPARE(w->property("minimum").toInt(), minimum);
    QCOMPARE(w->property("maximum").toInt(), maximum);
    QCOMPARE(w->property("value").toInt(), value);

    // The group starts unchecked, so nothing inside it is usable yet.
    QVERIFY(!ui->groupBox->isChecked());
    QVERIFY(!w->isEnabled());
    // Checking the group enables its children, except those that were disabled in their own right.
    // So blockSize_slider stays disabled while borderSize_slider becomes usable.
    ui->groupBox->setChecked(true);
    QCOMPARE(w->isEnabled(), enabledInCheckedGroup);
}

void TestForm::sliderAppearance()
{
    QCOMPARE(ui->blockSize_slider->singleStep(), 1);
    QCOMPARE(ui->blockSize_slider->pageStep(), 10);
    // Large blocks on the left: moving right gives more, smaller tiles.
    QVERIFY(ui->blockSize_slider->invertedAppearance());
    QCOMPARE(ui->blockSize_slider->tickPosition(), QSlider::NoTicks);
    QCOMPARE(ui->nbPasse_slider->tickPosition(), QSlider::TicksAbove);
    QCOMPARE(ui->nbPasse_slider->tickInterval(), 1);
    QCOMPARE(ui->horizontalSlider_ratio->tickPosition(), QSlider::TicksAbove);
    QCOMPARE(ui->horizontalSlider_couleur->tickPosition(), QSlider::TicksAbove);
    // Covers every slider of the form, including one added later.
    for (QSlider *s : host->findChildren<QSlider *>())
        QCOMPARE(s->orientation(), Qt::Horizontal);
    QCOMPARE(ui->imgBaseSize_spinBox->suffix(), QStringLiteral(" px"));
    QCOMPARE(ui->borderSize_spinBox->suffix(), QStringLiteral(" px"));
    // Passes and tile distance are plain numbers without a unit. A null QString compares equal to
    // an empty one.
    QCOMPARE(ui->nbPasse_spinBox->suffix(), QString());
    QCOMPARE(ui->distanceMin_spinBox->suffix(), QString());
}

void TestForm::checkStates()
{
    QVERIFY(ui->tileFixe_button->isCheckable());
    QVERIFY(!ui->tileFixe_button->isChecked());
    QVERIFY(ui->tileVariable_button->isCheckable());
    // The form starts in variable mode, with the advanced group closed and no tile transformation
    // chosen ("Aucune" is radioButton's text).
    QVERIFY(ui->tileVariable_button->isChecked());
    QVERIFY(ui->groupBox->isCheckable());
    QVERIFY(!ui->groupBox->isChecked());
    QVERIFY(ui->groupBox_2->isFlat());
    QVERIFY(ui->groupBox_6->isFlat());
    QVERIFY(ui->radioButton->isChecked());
    QVERIFY(!ui->radioButton_2->isChecked());
    QVERIFY(!ui->radioButton_3->isChecked());
    QVERIFY(!ui->exportationWeb_checkBox->isChecked());
    QVERIFY(ui->pathRef_lineEdit->isReadOnly());
    QVERIFY(ui->label_2->wordWrap());
    QVERIFY(ui->label_13->wordWrap());
    QCOMPARE(ui->label->alignment(), Qt::AlignCenter);
    QCOMPARE(ui->label_16->alignment(), Qt::AlignCenter);

    // The launch button starts disabled, so the form alone offers no way to start a run.
    QVERIFY(!ui->LancerMoz->isEnabled());
    // Key_Return is the main Enter key; Qt reports the one on the numeric keypad as Key_Enter.
    QCOMPARE(ui->LancerMoz->shortcut(), QKeySequence(Qt::Key_Return));
    QCOMPARE(ui->LancerMoz->iconSize(), QSize(32, 32));
    // An icon or pixmap whose resource cannot be loaded is null, so these three checks also show
    // that the pictures are built into the program.
    QVERIFY(!ui->LancerMoz->icon().isNull());
    QVERIFY(!ui->label_15->pixmap().isNull());
    QVERIFY(!ui->label_4->pixmap().isNull());
}

// Rectangles are x, y, width, height in the coordinates of the widget's own parent. The colour
// slider at (70, 20) is measured from the corner of groupBox_4, not from the window.
void TestForm::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("reference picture") << "label_15" << QRect(24, 4, 31, 31);
    QTest::newRow("reference path") << "pathRef_lineEdit" << QRect(20, 30, 281, 31);
    QTest::newRow("reference button") << "toolButton" << QRect(310, 30, 41, 31);
    QTest::newRow("fixed mode") << "tileFixe_button" << QRect(531, 20, 101, 23);
    QTest::newRow("variable mode") << "tileVariable_button" << QRect(629, 20, 101, 23);
    QTest::newRow("library group") << "groupBox_7" << QRect(10, 70, 351, 321);
    QTest::newRow("library picture") << "label_4" << QRect(23, 60, 31, 31);
    QTest::newRow("information group") << "groupBox_3" << QRect(10, 400, 351, 71);
    QTest::newRow("advanced group") << "groupBox" << QRect(380, 50, 383, 391);
    QTest::newRow("launch") << "LancerMoz" << QRect(10, 479, 751, 61);
    QTest::newRow("mosaic settings") << "groupBox_2" << QRect(10, 20, 365, 211);
    QTest::newRow("tile changes") << "groupBox_6" << QRect(10, 230, 365, 151);
    QTest::newRow("colour slider") << "horizontalSlider_couleur" << QRect(70, 20, 231, 29);
}

void TestForm::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QWidget *w = host->findChild<QWidget *>(name);
    QVERIFY(w);
    // The window is never shown here. That works for widgets with a fixed geometry; one placed by
    // a layout has its final rectangle only after the layout has run, which is why window() shows
    // the host first.
    QCOMPARE(w->geometry(), rect);
}

// Shows the form before measuring, so that layouts have run and the window has its real size. It
// then goes from the window itself to loose positions, the settings grid, the parents of the
// widgets, and last a check that everything fits its container.
void TestForm::window()
{
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QCOMPARE(host->windowTitle(), QStringLiteral("Tesra"));
    QVERIFY(!host->windowIcon().isNull());
    QCOMPARE(host->size(), QSize(775, 583));
    // Free to grow and to be maximised; the main window lays the form out.
    QVERIFY(host->minimumSize().width() < 775);
    // QWIDGETSIZE_MAX is Qt's default, meaning that no upper limit has been set.
    QCOMPARE(host->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // QMainWindow creates a status bar or menu bar on request if it has none, so a mere null check
    // would prove nothing. The object name shows that the bar is the form's own.
    QCOMPARE(host->statusBar()->objectName(), QStringLiteral("statusBar"));
    QVERIFY(!host->statusBar()->isSizeGripEnabled());
    QCOMPARE(host->menuBar()->objectName(), QStringLiteral("menuBar"));

    // The positions that are only given as a point.
    QCOMPARE(ui->label_5->pos(), QPoint(50, 10));
    QCOMPARE(ui->label_16->pos(), QPoint(401, 25));
    QCOMPARE(ui->exportationWeb_checkBox->pos(), QPoint(390, 447));
    // The four captions under the colour slider are 75 pixels apart: x is 35, 110, 185 and 260.
    // The slider has four positions as well, 0 to 3.
    const QList<QLabel *> levels{ui->label_17, ui->label_18, ui->label_19, ui->label_20};
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(levels[i]->pos(), QPoint(35 + 75 * i, 52));

    // The grid of the mosaic settings: label, slider, third column; row 4 left empty.
    QGridLayout *grid = ui->gridLayout;
    QCOMPARE(grid->horizontalSpacing(), 4);
    QCOMPARE(grid->verticalSpacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins());
    // itemAtPosition gives null for an empty cell, which the lambda passes on, so an empty cell
    // can be compared with nullptr like any other.
    auto cell = [grid](int row, int column) -> QWidget * {
        QLayoutItem *item = grid->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    };
    QCOMPARE(cell(0, 0), ui->label);
    QCOMPARE(cell(0, 1), ui->blockSize_slider);
    // The grid returns the same item for each cell it covers, so a widget that spans two columns
    // is found at both positions.
    QCOMPARE(cell(0, 2), ui->blockSize_slider); // spans the third column
    QCOMPARE(cell(1, 0), ui->nbPasse_label);
    QCOMPARE(cell(1, 1), ui->nbPasse_slider);
    QCOMPARE(cell(1, 2), ui->nbPasse_spinBox);
    QCOMPARE(cell(2, 0), ui->label_2);
    QCOMPARE(cell(2, 1), ui->imgBaseSize_slider);
    QCOMPARE(cell(2, 2), ui->imgBaseSize_spinBox);
    QCOMPARE(cell(3, 0), ui->label_3);
    QCOMPARE(cell(3, 1), ui->borderSize_slider);
    QCOMPARE(cell(3, 2), ui->borderSize_spinBox);
    QCOMPARE(cell(4, 0), nullptr);
    QCOMPARE(cell(5, 0), ui->label_13);
    QCOMPARE(cell(5, 1), ui->distanceMin_slider);
    QCOMPARE(cell(5, 2), ui->distanceMin_spinBox);
    QCOMPARE(cell(6, 0), ui->label_14);
    QCOMPARE(cell(6, 1), ui->horizontalSlider_ratio);
    QCOMPARE(cell(6, 2), ui->label_ratio);

    // The orientation buttons sit left to right in their group.
    QCOMPARE(ui->radioButton->parentWidget(), ui->groupBox_5);
    QVERIFY(ui->radioButton->x() < ui->radioButton_2->x());
    QVERIFY(ui->radioButton_2->x() < ui->radioButton_3->x());
    QCOMPARE(ui->horizontalSlider_couleur->parentWidget(), ui->groupBox_4);
    QCOMPARE(ui->baseDir_tableView->parentWidget(), ui->groupBox_7);
    QCOMPARE(ui->addBaseDir_button->parentWidget(), ui->groupBox_7);
    QCOMPARE(ui->delBaseDir_button->parentWidget(), ui->groupBox_7);
    for (QLabel *l : {ui->label_6, ui->label_7, ui->label_8, ui->label_9})
        QCOMPARE(l->parentWidget(), ui->groupBox_3);
    // The web export is no parameter of the mosaic: it stays usable with the advanced group off.
    QCOMPARE(ui->exportationWeb_checkBox->parentWidget(), host->centralWidget());
    // Both export boxes belong to the central widget and share one line, the zoomable one to the
    // right. A y changed for one has to be changed for the other.
    QCOMPARE(ui->exportationWebZoom_checkBox->parentWidget(), host->centralWidget());
    QCOMPARE(ui->exportationWebZoom_checkBox->y(), ui->exportationWeb_checkBox->y());
    QVERIFY(ui->exportationWebZoom_checkBox->x() > ui->exportationWeb_checkBox->x());
    QVERIFY(!ui->exportationWebZoom_checkBox->isChecked());
    // Every widget placed by position lies inside its parent.
    const QList<QWidget *> containers{host->centralWidget(), ui->groupBox_7, ui->groupBox_3,
                                      ui->groupBox,          ui->groupBox_2, ui->groupBox_6,
                                      ui->groupBox_5,        ui->groupBox_4};
    for (QWidget *container : containers) {
        // Only direct children, because a widget's geometry is relative to its own parent; a
        // grandchild's rectangle would be compared in the wrong coordinates. Each nested group is
        // in the list of containers for that reason.
        for (QWidget *w : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // Names starting with "qt_" belong to helper widgets that Qt creates itself, which are
            // not part of the form.
            if (w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // A widget may touch the edge of its container, but a single pixel beyond it fails.
            // The message names the widget, since the loop would not tell which one it was.
            QVERIFY2(container->rect().contains(w->geometry()), qPrintable(w->objectName()));
        }
    }
}

void TestForm::styleSheetRules()
{
    const QMap<QString, Rule> rules = parseStyleSheet(host->styleSheet());
    // A QMap returns its keys sorted, so this list is alphabetical whatever the order in the
    // sheet. It is compared as a whole: an added rule fails here until it is listed.
    QCOMPARE(rules.keys(), (QStringList{"QGroupBox", "QGroupBox::title", "QMainWindow"}));
    // Values are compared as text, with only the outer blanks trimmed. Changing the spacing inside
    // the gradient fails the test even though it looks the same on screen.
    QCOMPARE(rules.value("QMainWindow"),
             (Rule{{"background-color",
                    "qlineargradient(spread:pad, x1:0.508, y1:1, x2:0.492, y2:0, "
                    "stop:0 rgba(208, 219, 231, 255), stop:1 rgba(237, 242, 250, 255))"}}));
    QCOMPARE(rules.value("QGroupBox"), (Rule{{"background-color", "#f3f6fb"},
                                              {"border", "1px solid #afb1b5"},
                                              {"border-radius", "5px"},
                                              {"margin-top", "1ex"}}));
    QCOMPARE(rules.value("QGroupBox::title"),
             (Rule{{"margin-bottom", "5px"}, {"margin-left", "5px"}}));
}

// The toolkit ignores a style sheet it cannot parse without a word, so look at the pixels.
void TestForm::styleSheetIsApplied()
{
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
    const QImage shot = host->grab().toImage();
    // Inside the information group, under its labels and clear of its rounded corners.
    const QPoint inGroup = ui->groupBox_3->mapTo(host, QPoint(300, 62));
    QCOMPARE(QColor(shot.pixel(inGroup)), QColor("#f3f6fb"));
    // The window's own background, between the two columns: a pale blue between the two stops.
    const QColor background(shot.pixel(host->centralWidget()->mapTo(host, QPoint(370, 300))));
    // The exact shade depends on the height within the gradient, so only the limits are checked:
    // red runs from 208 to 237 and blue from 231 to 250 between its two stops.
    QVERIFY2(background.red() >= 208 && background.red() <= 237, qPrintable(background.name()));
    QVERIFY2(background.blue() >= 231 && background.blue() <= 250, qPrintable(background.name()));
}

// Each value lies within the range of both widgets and differs from the start value of both. The
// first keeps either side from clamping it; the second makes sure there is a change to pass on,
// since setting a value already held sends no signal.
void TestForm::couplings_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("value");

    QTest::newRow("border slider to spin box") << "borderSize_slider" << "borderSize_spinBox" << 12;
    QTest::newRow("border spin box to slider") << "borderSize_spinBox" << "borderSize_slider" << 17;
    QTest::newRow("distance spin box to slider") << "distanceMin_spinBox" << "distanceMin_slider" << 9;
    QTest::newRow("distance slider to spin box") << "distanceMin_slider" << "distanceMin_spinBox" << 0;
    QTest::newRow("tile size spin box to slider") << "imgBaseSize_spinBox" << "imgBaseSize_slider" << 200;
    QTest::newRow("tile size slider to spin box") << "imgBaseSize_slider" << "imgBaseSize_spinBox" << 21;
    QTest::newRow("pass slider to spin box") << "nbPasse_slider" << "nbPasse_spinBox" << 7;
    QTest::newRow("pass spin box to slider") << "nbPasse_spinBox" << "nbPasse_slider" << 3;
}

void TestForm::couplings()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, value);
    QWidget *from = host->findChild<QWidget *>(source);
    QWidget *to = host->findChild<QWidget *>(target);
    QVERIFY(from && to);
    // The pass pair starts apart (5 and 4): the coupling exists only from the first change on.
    if (source.startsWith(QLatin1String("nbPasse")))
        QCOMPARE(ui->nbPasse_spinBox->value() - ui->nbPasse_slider->value(), 1);
    // The advanced group is still unchecked, so the widgets are disabled. That blocks the user's
    // input, not values set from code, and the coupling works all the same.
    QVERIFY(from->setProperty("value", value));
    QCOMPARE(to->property("value").toInt(), value);
    // Reads the source again, because the target answers through the opposite coupling and must
    // not have moved it.
    QCOMPARE(from->property("value").toInt(), value);
}

// The spin boxes allow more than their sliders; a slider already at its end stays there while the
// spin box goes further.
void TestForm::spinBoxBeyondItsSlider_data()
{
    QTest::addColumn<QString>("spinBox");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("sliderEnd");
    QTest::addColumn<int>("beyond");

    QTest::newRow("border") << "borderSize_spinBox" << "borderSize_slider" << 20 << 100;
    QTest::newRow("distance") << "distanceMin_spinBox" << "distanceMin_slider" << 15 << 40;
    // This pair appears twice because its spin box goes past the slider at both ends; the other
    // two share the slider's minimum of 0.
    QTest::newRow("tile size, large") << "imgBaseSize_spinBox" << "imgBaseSize_slider" << 256 << 1024;
    QTest::newRow("tile size, small") << "imgBaseSize_spinBox" << "imgBaseSize_slider" << 20 << 4;
}

void TestForm::spinBoxBeyondItsSlider()
{
    QFETCH(QString, spinBox);
    QFETCH(QString, slider);
    QFETCH(int, sliderEnd);
    QFETCH(int, beyond);
    auto *spin = host->findChild<QSpinBox *>(spinBox);
    auto *bar = host->findChild<QAbstractSlider *>(slider);
    QVERIFY(spin && bar);
    // Brings the slider to its end first. When the spin box then goes from 256 to 1024, the slider
    // clamps the value to 256, sees no change and sends nothing back, so the spin box keeps 1024.
    // A slider that still had to move would signal its new value.
    spin->setValue(sliderEnd);
    QCOMPARE(bar->value(), sliderEnd);
    spin->setValue(beyond);
    QCOMPARE(spin->value(), beyond);
    QCOMPARE(bar->value(), sliderEnd);
}

void TestForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");

    // The ten leading blanks are part of the group's title, and so of the text that the catalogue
    // is searched for. Both languages must keep them.
    const QString tenSpaces(10, QLatin1Char(' '));
    struct Row {
        const char *name;
        QString french, english;
    };
    const Row rows[] = {
        {"label_5", "Image à transformer :", "Picture to turn into a mosaic:"},
        {"toolButton", "...", "..."},
        {"label_16", "Tailles des carreaux :", "Tile sizes:"},
        {"tileFixe_button", "Fixe", "Fixed"},
        {"tileVariable_button", "Variable", "Adaptive"},
        {"groupBox_7", tenSpaces + "Bibliothèque des carreaux de mosaïque",
         tenSpaces + "Library of mosaic tiles"},
        {"addBaseDir_button", "Ajouter un répertoire", "Add folder"},
        {"delBaseDir_button", "Supprimer un répertoire", "Remove folder"},
        {"groupBox_3", "Informations", "Information"},
        {"label_6", "Résolution de l'image finale :", "Final image resolution:"},
        {"label_8", "N/A", "N/A"},
        {"label_7", "Nombre de carreaux :", "Number of tiles:"},
        {"label_9", "N/A", "N/A"},
        {"groupBox", "Paramètres avancés", "Advanced settings"},
        {"groupBox_2", "Configuration de la mosaïque", "Mosaic settings"},
        {"label", "Taille des blocs", "Block size"},
        {"nbPasse_label", "Nombre de passes", "Number of passes"},
        {"label_2", "Taille des carreaux", "Tile size"},
        {"label_3", "Largeur des bordures", "Border width"},
        {"label_13", "Distance minimale entre deux carreaux identiques",
         "Minimum distance between two identical tiles"},
        {"label_14", "Ratio des carreaux", "Tile aspect ratio"},
        {"label_ratio", "1/1", "1/1"},
        {"groupBox_6", "Modification des carreaux", "Tile adjustments"},
        {"groupBox_5", "Ajustement de l'orientation des carreaux", "Tile orientation"},
        {"radioButton", "Aucune", "None"},
        {"radioButton_2", "Miroir", "Mirror"},
        {"radioButton_3", "Toutes", "All"},
        {"groupBox_4", "Modification des couleurs des carreaux", "Tile colour adjustment"},
        {"label_17", "Aucune", "None"},
        {"label_18", "Peu", "Low"},
        {"label_19", "Moyen", "Medium"},
        {"label_20", "Max", "Max"},
        {"exportationWeb_checkBox", "Exportation web", "Web export"},
        {"exportationWebZoom_checkBox", "Exportation web zoomable", "Zoomable web export"},
        {"LancerMoz", "Lancer", "Launch"},
    };
    // The widget's name is also the row's name, so a failure says at once which widget is
    // concerned. Each widget can therefore have just one row.
    for (const Row &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.french << r.english;
}

// A label's, button's or group's visible text, in the French source and through the English
// catalogue.
void TestForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, french);
    QFETCH(QString, english);
    QWidget *w = host->findChild<QWidget *>(name);
    QVERIFY(w);
    // A group box shows its text through "title"; the labels and buttons in the table use "text".
    const char *property = qobject_cast<QGroupBox *>(w) ? "title" : "text";

    // French comes first and English replaces it on the same form, so the test also shows that a
    // change of language reaches widgets already filled.
    retranslate(QStringLiteral("fr"));
    QCOMPARE(w->property(property).toString(), french);
    retranslate(QStringLiteral("en"));
    QCOMPARE(w->property(property).toString(), english);
}

// A row lists all the widgets that must carry the same tooltip, normally a caption and its
// controls. A line feed in the expected text stands for a new paragraph in the rich text.
void TestForm::toolTips_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");

    QTest::newRow("block size")
        << QStringList{"label", "blockSize_slider"}
        << "Permet de fixer la taille des blocs qui seront analysés dans l'image de référence.\n"
           "Plus cette valeur est petite, plus l'image finale sera précise (et grande)."
        << "Sets the size of the blocks that are analysed in the reference picture.\n"
           "The smaller this value, the more detailed (and larger) the final image.";
    QTest::newRow("passes")
        << QStringList{"nbPasse_label", "nbPasse_slider", "nbPasse_spinBox"}
        << "Fixe le nombre de passes. Ceci détermine le nombre de tailles de carreaux différentes "
           "au sein d'une même mosaïque."
        << "Sets the number of passes, that is the number of different tile sizes within one "
           "mosaic.";
    QTest::newRow("tile size")
        << QStringList{"label_2", "imgBaseSize_slider", "imgBaseSize_spinBox"}
        << "Redimensionne les carreaux de mosaïque constituant l'image finale.\n"
           "Baisser cette valeur permet d'obtenir une image finale moins grande et de réduire le "
           "temps de traitement."
        << "Resizes the mosaic tiles that make up the final image.\n"
           "Lowering this value gives a smaller final image and a shorter processing time.";
    QTest::newRow("border")
        << QStringList{"label_3", "borderSize_spinBox", "borderSize_slider"}
        << "Permet de fixer la dimension des bordures, c'est-à-dire l'espace séparant deux "
           "carreaux de mosaïque."
        << "Sets the width of the borders, that is the space between two mosaic tiles.";
    QTest::newRow("distance")
        << QStringList{"label_13", "distanceMin_slider", "distanceMin_spinBox"}
        << "Permet de fixer la distance minimale séparant deux carreaux identiques."
        << "Sets the minimum distance between two identical tiles.";
    QTest::newRow("ratio")
        << QStringList{"label_14", "horizontalSlider_ratio"}
        << "Permet de fixer le ratio des dimensions des carreaux. Ceci correspond au rapport entre "
           "la largeur et la hauteur des carreaux."
        << "Sets the aspect ratio of the tiles, that is the ratio of their width to their height.";
    QTest::newRow("orientation")
        << QStringList{"groupBox_5", "radioButton", "radioButton_2", "radioButton_3"}
        << "Vous pouvez choisir quels types de transformation (symétrie, rotation) seront appliqués "
           "aux carreaux de mosaïque afin de correspondre davantage à l'image de référence."
        << "You can choose which kinds of transformation (mirroring, rotation) are applied to the "
           "mosaic tiles so that they match the reference picture more closely.";
    QTest::newRow("colour")
        << QStringList{"horizontalSlider_couleur"}
        << "Vous pouvez choisir à quel niveau les couleurs des carreaux de mosaïque pourront être "
           "modifiées afin de correspondre davantage à l'image de référence."
        << "You can choose how far the colours of the mosaic tiles may be changed so that they "
           "match the reference picture more closely.";
    QTest::newRow("mode")
        << QStringList{"label_16", "tileFixe_button", "tileVariable_button"}
        << "Deux modes de mosaïque sont disponibles :\n"
           "Fixe : les carreaux ont tous la même taille ;\n"
           "Variable : il y a autant de tailles de carreaux que de passes."
        << "Two mosaic modes are available:\n"
           "Fixed: all the tiles have the same size;\n"
           "Adaptive: there are as many tile sizes as passes.";
    QTest::newRow("resolution")
        << QStringList{"label_6", "label_8"}
        << "Résolution de l'image finale en mégapixels. C'est aussi une indication du temps de "
           "calcul : plus la résolution est grande, plus les calculs seront longs.\n"
           "Une résolution entre 1 Mpx et 100 Mpx semble adaptée à la plupart des cas."
        << "Resolution of the final image in megapixels. It also gives an idea of the computing "
           "time: the higher the resolution, the longer the computation.\n"
           "A resolution between 1 MP and 100 MP seems right for most cases.";
}

// The tooltips are rich text; their paragraphs (one per line of the plain text) are the program's.
void TestForm::toolTips()
{
    QFETCH(QStringList, names);
    QFETCH(QString, french);
    QFETCH(QString, english);
    // The language is the outer loop, so the form is refilled twice per row and not once for each
    // widget.
    for (const QString &langue : {QStringLiteral("fr"), QStringLiteral("en")}) {
        retranslate(langue);
        for (const QString &name : names) {
            QWidget *w = host->findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            // Qt wraps a tooltip over several lines only if it is rich text; a plain one of this
            // length would be a single very wide line. The comparison below cannot notice this, as
            // it strips the markup.
            QVERIFY2(Qt::mightBeRichText(w->toolTip()), qPrintable(name));
            QCOMPARE(plainText(w->toolTip()), langue == QLatin1String("fr") ? french : english);
        }
    }
}

// Whatever is shown through the catalogue changes with it, except the few texts that read the
// same in both languages; a text edited in the form without its catalogue entry shows up here.
void TestForm::everyTranslatableTextHasAnEnglishForm()
{
    // Compared with the whole text, blanks included: the suffix is listed as " px", with its
    // leading space. Add a text here only if it really reads the same in French and English.
    const QStringList sameInBoth{"Max", " px", "Tesra", "...", "1/1", "N/A"};
    // Takes a picture of all texts shown, keyed by widget and property, as in "groupBox.title".
    // Asking a widget for a property it lacks gives an empty string, which is skipped, so one list
    // of properties serves every kind of widget. Unnamed widgets are left out because they would
    // have no usable key.
    auto collect = [this] {
        QMap<QString, QString> texts;
        for (QWidget *w : host->findChildren<QWidget *>()) {
            if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // A spin box's "text" is its value as shown, not a text of the form.
            const bool spinBox = w->inherits("QAbstractSpinBox");
            for (const char *p : {"text", "title", "toolTip", "suffix"}) {
                if (spinBox && qstrcmp(p, "text") == 0)
                    continue;
                const QString v = w->property(p).toString();
                if (!v.isEmpty())
                    texts.insert(w->objectName() + QLatin1Char('.') + QLatin1String(p), v);
            }
        }
        return texts;
    };
    retranslate(QStringLiteral("fr"));
    const QMap<QString, QString> french = collect();
    retranslate(QStringLiteral("en"));
    const QMap<QString, QString> english = collect();
    // A floor for the number of texts collected, so that the loop below cannot succeed on an empty
    // or nearly empty map.
    QVERIFY(french.size() > 60);
    // An empty text is not collected, so one that vanishes in a single language shows up as a
    // difference in keys.
    QCOMPARE(english.keys(), french.keys());
    for (auto it = french.cbegin(); it != french.cend(); ++it) {
        if (sameInBoth.contains(it.value()))
            continue;
        // A text that reads the same after the switch has no English form of its own, since the
        // lookup falls back to the source. The message gives both the key and the text to look
        // for.
        QVERIFY2(english.value(it.key()) != it.value(), qPrintable(it.key() + ": " + it.value()));
    }
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"
