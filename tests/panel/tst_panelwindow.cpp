// The parameter panel through a real FenPrinc: its handlers, ranges, automatic values, the
// information group and the status-bar notice, on the real widgets under the offscreen platform,
// and the agreement with the values the command line takes.
#include "fenprinc.h"

#include "appstate.h"
#include "parampanel.h"
#include "windowhooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Both constants feed presetIndex() and the data rows. They are compared with sameRatio() or
// QCOMPARE rather than bit for bit, because neither quotient is exact in a float.
const float kRatio4by3 = 4.0f / 3.0f;
const float kRatio16by9 = 16.0f / 9.0f;

// The index in kRatioPresets doubles as the position of the ratio slider: 4/3 gives 3, the
// position ratioPresets_data() lists for it. A ratio outside the table gives -1, which a slider
// clamps to its minimum instead of refusing, so callers must pass a ratio from the table.
int presetIndex(float ratio)
{
    for (int i = 0; i < int(std::size(kRatioPresets)); ++i) {
        if (sameRatio(ratio, kRatioPresets[i].ratio))
            return i;
    }
    return -1;
}

// What the program has before its window exists, for the fields the window does not set itself.
void resetEngineState()
{
    // mosaicState is global and outlives each window, so values left by one test would reach the
    // next. The zeros also give the start-up checks their force: startsInVariableMode() expects
    // colour level 2 and ratio 1, which can then only come from building the window.
    MosaicState &s = mosaicState;
    s.flip = 0;
    s.color = false;
    s.borderSize = 0;
    s.blockSize = 0;
    s.imgBaseSize = 0;
    s.ratio = 0.0f;
    s.distanceMin = 0;
    s.hueFactor = s.saturationFactor = s.valueFactor = 0.0f;
    s.nbPasse = 0;
    s.tileVariable = false;
    s.exportWeb = false;
    s.paramAvance = false;
    s.colorLevel = 0;
    s.pathSave.clear();
    s.pathRef.clear();
    s.refWidth = 0;
    s.refHeight = 0;
    s.baseDirs.clear();
    s.baseDirModel.clear();
}

// Finds a widget by type and object name at any depth under the window. The callers dereference
// the result at once, so after a rename in the form the warning is what names the missing widget.
template <typename T>
T *child(QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

// Counts only visible top-level windows whose class name matches exactly. A closed window that
// still awaits deletion is left out, and so is a subclass.
QList<QWidget *> openWindowsOf(const char *className)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), className) == 0)
            found.append(w);
    }
    return found;
}

} // namespace

// QtTest runs the private slots in order of declaration. init() and cleanup() surround each test
// function, and each row of a data-driven one, so every row starts from a fresh window and a reset
// state. A slot ending in _data fills the table for the slot of the same name.
class TestPanelWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsInVariableMode();
    void workedExamples_data();
    void workedExamples();
    void windowAgreesWithTheCommandLine();
    void referenceThroughTheChooser();
    void smallAndUnreadableReferences_data();
    void smallAndUnreadableReferences();

    void modeButtons();
    void oddBlockSizes_data();
    void oddBlockSizes();
    void passRange_data();
    void passRange();
    void ratioPresets_data();
    void ratioPresets();
    void tileSizeNotice();
    void tableFitting_data();
    void tableFitting();
    void colourLevels_data();
    void colourLevels();
    void orientationAndDistance();
    void advancedGroup();
    void webExportOpensTheExplanation();

    void resolutionColour_data();
    void resolutionColour();
    void resolutionHidesTheSaveLink();
    void englishTexts();

    void simulatedControlsMatchTheWidgets_data();
    void simulatedControlsMatchTheWidgets();

private:
    // What choosing a reference runs once its size is known, in the loader's order.
    void loadReference(int width, int height, const QString &path = QStringLiteral("/in/ref.png"));
    // Moves the ratio slider, so the window's own handler stores the ratio.
    void chooseRatio(float ratio);
    void chooseMode(bool variable);
    // Checks the state against the expected values first, then the widgets against the state, so a
    // failure tells a wrong computation from a display that did not follow.
    void expectShownValues(const AutoParams &expected, bool variable);
    // Returns the status bar's unnamed label, or null if there is none.
    QLabel *saveLabel();

    // The window under test. Some tests replace it midway by calling cleanup() and init(), so a
    // widget pointer taken before that must not be used afterwards.
    std::unique_ptr<FenPrinc> window;
};

void TestPanelWindow::initTestCase()
{
    // The French interface on a French desktop: French numbers.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

void TestPanelWindow::init()
{
    // A second start: no connection window; no service address, so no request.
    QFile::remove(QStringLiteral("settings.ini"));
    QFile settings(QStringLiteral("settings.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nnbExecution=1\nconnexion=false\n");
    // QFile buffers what it writes, so the file is closed before the window is built; otherwise
    // the settings might not be on disk yet.
    settings.close();
    // The reset has to come before the constructor. Building the window sets the variable mode,
    // the ratio and the colour level, and a later reset would wipe them.
    resetEngineState();
    window = std::make_unique<FenPrinc>();
}

void TestPanelWindow::cleanup()
{
    // The main window goes first; the loop then closes the other top-level windows, such as the
    // explanation opened by the web export box. One left visible would be counted by the next
    // openWindowsOf().
    window.reset();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->close();
    }
    // The hook is global too. Without this, a later test that opens the chooser would get the path
    // of a temporary file already deleted.
    WindowHooks::getOpenFileName = WindowHooks::defaultOpenFile();
}

// Sets the size by hand, so no image file is needed. The automatic values are computed twice
// because they need the new ranges: without a reference the block slider spans 0..0 and can hold
// only 0, so 176 fits only after updateBlockSizeRange(). The slots are invoked by name, and a
// renamed one makes invokeMethod() return false. A failed QVERIFY leaves only this helper, and the
// calling test goes on.
void TestPanelWindow::loadReference(int width, int height, const QString &path)
{
    mosaicState.pathRef = path;
    mosaicState.refWidth = width;
    mosaicState.refHeight = height;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "paramAuto"));
    window->updateBlockSizeRange();
    window->updatePassRange();
    QVERIFY(QMetaObject::invokeMethod(window.get(), "paramAuto"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updateResolution"));
}

void TestPanelWindow::chooseRatio(float ratio)
{
    // QSlider emits valueChanged only on a real change, so asking for the ratio already shown runs
    // no handler.
    child<QSlider>(*window, "horizontalSlider_ratio")->setValue(presetIndex(ratio));
}

// Clicks only when the button is not checked yet: a click on the button of the mode in force would
// uncheck it, as modeButtons() shows.
void TestPanelWindow::chooseMode(bool variable)
{
    auto *button = child<QPushButton>(*window, variable ? "tileVariable_button" : "tileFixe_button");
    if (!button->isChecked())
        button->click();
}

void TestPanelWindow::expectShownValues(const AutoParams &expected, bool variable)
{
    QCOMPARE(mosaicState.blockSize, expected.blockSize);
    QCOMPARE(mosaicState.imgBaseSize, expected.imgBaseSize);
    QCOMPARE(mosaicState.borderSize, expected.borderSize);
    // In fixed mode the expected pass count is a placeholder (-1 in the data rows), so the state
    // is not compared with it. The pass widgets must still agree with the state in both modes.
    if (variable)
        QCOMPARE(mosaicState.nbPasse, expected.nbPasse);
    QCOMPARE(child<QSlider>(*window, "blockSize_slider")->value(), mosaicState.blockSize);
    QCOMPARE(child<QSpinBox>(*window, "imgBaseSize_spinBox")->value(), mosaicState.imgBaseSize);
    QCOMPARE(child<QSpinBox>(*window, "borderSize_spinBox")->value(), mosaicState.borderSize);
    QCOMPARE(child<QSpinBox>(*window, "nbPasse_spinBox")->value(), mosaicState.nbPasse);
    QCOMPARE(child<QSlider>(*window, "nbPasse_slider")->value(), mosaicState.nbPasse);
}

// The label has no object name, and that is how it is found: the first QLabel of the bar with an
// empty name. Another unnamed label placed before it would be returned instead.
QLabel *TestPanelWindow::saveLabel()
{
    auto *bar = child<QStatusBar>(*window, "statusBar");
    for (QLabel *label : bar->findChildren<QLabel *>()) {
        if (label->objectName().isEmpty())
            return label;
    }
    return nullptr;
}

void TestPanelWindow::startsInVariableMode()
{
    QVERIFY(mosaicState.tileVariable);
    QCOMPARE(mosaicState.borderSize, 0);
    QVERIFY(child<QPushButton>(*window, "tileVariable_button")->isChecked());
    QVERIFY(!child<QPushButton>(*window, "tileFixe_button")->isChecked());
    // isHidden() rather than isVisible(): the window is never shown here, so isVisible() would be
    // false for every child. isHidden() tells whether the widget itself was hidden.
    QVERIFY(!child<QSlider>(*window, "nbPasse_slider")->isHidden());
    QVERIFY(!child<QSpinBox>(*window, "nbPasse_spinBox")->isHidden());
    QVERIFY(!child<QLabel>(*window, "nbPasse_label")->isHidden());
    QVERIFY(child<QSlider>(*window, "borderSize_slider")->isHidden());
    QVERIFY(child<QSpinBox>(*window, "borderSize_spinBox")->isHidden());
    QVERIFY(child<QLabel>(*window, "label_3")->isHidden());
    QCOMPARE(child<QLabel>(*window, "label_2")->text(), QStringLiteral("Taille des plus gros carreaux"));

    // No reference: the block range is 0..0 and the information keeps its "N/A".
    auto *block = child<QSlider>(*window, "blockSize_slider");
    QCOMPARE(block->minimum(), 0);
    QCOMPARE(block->maximum(), 0);
    QCOMPARE(mosaicState.blockSize, 0);
    // Recomputing with a block size of 0 must leave "N/A" in place, not divide by it.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updateResolution"));
    QCOMPARE(child<QLabel>(*window, "label_8")->text(), QStringLiteral("N/A"));
    QCOMPARE(child<QLabel>(*window, "label_9")->text(), QStringLiteral("N/A"));

    // The settings reader's colour level 2, ratio 1/1.
    QCOMPARE(mosaicState.colorLevel, 2);
    QCOMPARE(mosaicState.ratio, 1.0f);
    QCOMPARE(mosaicState.nbPasse, child<QSpinBox>(*window, "nbPasse_spinBox")->value());
}

void TestPanelWindow::workedExamples_data()
{
    // The block size is the height of a block, and the width is that height times the ratio: 208
    // at 4/3 is 277.3 wide. Only whole blocks count, so 4000 / 277.3 and 3000 / 208 both give 14.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("nbPasse");
    QTest::addColumn<int>("imgBaseSize");
    QTest::addColumn<int>("borderSize");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("tiles");

    // 4000 / 38 gives 105 columns and 3000 / 38 gives 78 rows, so 8190 tiles. With the border a
    // tile is 50 + 5 = 55 pixels a side, and 8190 x 55 x 55 = 24,774,750 pixels, shown as 24,8
    // Mpx. The -1 means that fixed mode has no pass count to check.
    QTest::newRow("4000x3000 fixed") << 4000 << 3000 << 1.0f << false << 38 << -1 << 50 << 5
                                     << "24,8 Mpx" << "8\u202F190";
    // 22 x 17 blocks, up to 374 x 4^3 tiles.
    QTest::newRow("4000x3000 variable") << 4000 << 3000 << 1.0f << true << 176 << 4 << 56 << 0
                                        << "1,17 Mpx" << "entre 374 et 23\u202F936";
    // 14 x 14 blocks of 208 x 277.3; tiles 64 x 48.
    // Under 1 MP: in red.
    QTest::newRow("4000x3000 variable 4/3")
        << 4000 << 3000 << kRatio4by3 << true << 208 << 4 << 48 << 0
        << "<font color=\"#CC1111\">0,602 Mpx</font>" << "entre 196 et 12\u202F544";
    // 9 x 12 blocks of 240 x 426.7; tiles 128 x 72.
    QTest::newRow("4000x3000 variable 16/9")
        << 4000 << 3000 << kRatio16by9 << true << 240 << 4 << 72 << 0
        << "<font color=\"#CC1111\">0,995 Mpx</font>" << "entre 108 et 6\u202F912";
    // 69 x 69 blocks of 43 x 57.3; tiles 66.7 x 50 plus the border.
    QTest::newRow("4000x3000 fixed 4/3") << 4000 << 3000 << kRatio4by3 << false << 43 << -1 << 50
                                         << 5 << "18,8 Mpx" << "4\u202F761";
}

void TestPanelWindow::workedExamples()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(float, ratio);
    QFETCH(bool, variable);

    // Ratio and mode come before the reference, because the automatic values depend on both.
    chooseRatio(ratio);
    chooseMode(variable);
    loadReference(width, height);

    AutoParams expected;
    QFETCH(int, blockSize);
    QFETCH(int, nbPasse);
    QFETCH(int, imgBaseSize);
    QFETCH(int, borderSize);
    expected.blockSize = blockSize;
    expected.nbPasse = nbPasse;
    expected.imgBaseSize = imgBaseSize;
    expected.borderSize = borderSize;
    expectShownValues(expected, variable);
    // QTEST compares with the named column of the current row, so these two columns need no
    // QFETCH. For the 1/1 variable row, 374 tiles of 56 x 56 make 1,172,864 pixels, hence 1,17
    // Mpx.
    QTEST(child<QLabel>(*window, "label_8")->text(), "resolution");
    QTEST(child<QLabel>(*window, "label_9")->text(), "tiles");

    // The command line takes the same values.
    const AutoParams cli = automaticParameters(width, height, ratio, variable);
    // Window and function are held to the same literal numbers. windowAgreesWithTheCommandLine()
    // covers far more sizes but only compares the two with each other, so an error common to both
    // would show only here.
    QCOMPARE(cli.blockSize, blockSize);
    QCOMPARE(cli.imgBaseSize, imgBaseSize);
    QCOMPARE(cli.borderSize, borderSize);
    if (variable)
        QCOMPARE(cli.nbPasse, nbPasse);
}

void TestPanelWindow::windowAgreesWithTheCommandLine()
{
    // One window per ratio and mode, choosing one reference after the other: every choice shows
    // what a fresh start with that reference computes.
    const QList<QSize> sizes = {
        {4000, 3000}, {1, 1},       {10, 10},    {33, 31},     {64, 64},     {120, 90},
        {640, 480},   {800, 600},   {1024, 768}, {1280, 720},  {1920, 1080}, {2592, 1944},
        {3000, 4000}, {6000, 4000}, {300, 2000}, {2000, 300},  {0, 0},       {7000, 7000},
    };
    for (const RatioPreset &preset : kRatioPresets) {
        for (bool variable : {true, false}) {
            // QtTest calls these two only around the whole function, so the loop calls them itself
            // to get a new window for each ratio and mode. The first pass discards the window that
            // QtTest's own init() made.
            cleanup();
            init();
            chooseRatio(preset.ratio);
            chooseMode(variable);
            // The sizes share one window, so ranges and values left by one reference must not
            // affect the next. The list goes from 4000x3000 straight to 1x1, and from the empty
            // 0x0 to 7000x7000, which needs the range to open again.
            for (const QSize &size : sizes) {
                loadReference(size.width(), size.height());
                const AutoParams cli =
                    automaticParameters(size.width(), size.height(), preset.ratio, variable);
                // Names the combination in the failure message, for example "4/3 640x480 fixed",
                // since the loops give QtTest no row name to print.
                const QByteArray what = QByteArray(preset.text) + ' '
                    + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height())
                    + (variable ? " variable" : " fixed");
                QVERIFY2(mosaicState.blockSize == cli.blockSize, what);
                QVERIFY2(mosaicState.imgBaseSize == cli.imgBaseSize, what);
                QVERIFY2(mosaicState.borderSize == cli.borderSize, what);
                // As in expectShownValues(), the pass count is compared with the command line only
                // in variable mode, while the box must match the state in both.
                if (variable)
                    QVERIFY2(mosaicState.nbPasse == cli.nbPasse, what);
                QVERIFY2(child<QSlider>(*window, "blockSize_slider")->value()
                             == mosaicState.blockSize,
                         what);
                QVERIFY2(child<QSpinBox>(*window, "imgBaseSize_spinBox")->value()
                             == mosaicState.imgBaseSize,
                         what);
                QVERIFY2(child<QSpinBox>(*window, "nbPasse_spinBox")->value()
                             == mosaicState.nbPasse,
                         what);
            }
        }
    }
}

// Follows the whole path that loadReference() shortens: click, chooser, reading of a real file,
// ranges, automatic values and display. The numbers are those of the "4000x3000 variable" row,
// since a fresh window starts in variable mode at 1/1.
void TestPanelWindow::referenceThroughTheChooser()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ref.jpg"));
    QImage picture(4000, 3000, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before it is saved.
    picture.fill(QColor(90, 140, 200));
    QVERIFY(picture.save(path, "JPG", 50));

    // Replaces the file dialog, which would wait for a user. The lambda ignores its arguments and
    // returns its own copy of the path; cleanup() restores the default.
    WindowHooks::getOpenFileName = [path](QWidget *, const QString &, const QString &,
                                          const QString &) { return path; };
    // The size is checked right after the click, so the loading has to be finished when click()
    // returns. A loader that finished later would need a wait here.
    child<QToolButton>(*window, "toolButton")->click();

    QCOMPARE(mosaicState.refWidth, 4000);
    QCOMPARE(mosaicState.refHeight, 3000);
    AutoParams expected;
    expected.blockSize = 176;
    expected.nbPasse = 4;
    expected.imgBaseSize = 56;
    expected.borderSize = 0;
    expectShownValues(expected, true);
    QCOMPARE(child<QLabel>(*window, "label_8")->text(), QStringLiteral("1,17 Mpx"));
    QVERIFY(child<QLabel>(*window, "label_9")->text().startsWith(QStringLiteral("entre 374 et ")));
}

void TestPanelWindow::smallAndUnreadableReferences_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QString>("tiles");

    // A range of 4..4 instead of one that would reach 1-pixel blocks; two passes launch from 8.
    QTest::newRow("10x10 variable") << 10 << 10 << true << 4 << "entre 1 et 4";
    // Two whole blocks of 4 fit in 10 pixels each way, so 2 x 2 = 4 tiles.
    QTest::newRow("10x10 fixed") << 10 << 10 << false << 4 << "4";
    // Smaller than one block: nothing to draw, and the display says so.
    QTest::newRow("3x3 fixed") << 3 << 3 << false << 4 << "0";
    // Unreadable: no size, no block; no division by zero.
    QTest::newRow("unreadable variable") << 0 << 0 << true << 0 << "N/A";
    // Fixed mode shows "N/A" here but "0" for 3x3: without a size nothing can be counted, whereas
    // a readable picture that is too small has a real count of zero.
    QTest::newRow("unreadable fixed") << 0 << 0 << false << 0 << "N/A";
}

void TestPanelWindow::smallAndUnreadableReferences()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, variable);

    chooseMode(variable);
    loadReference(width, height);
    QTEST(mosaicState.blockSize, "blockSize");
    QCOMPARE(child<QSlider>(*window, "blockSize_slider")->value(), mosaicState.blockSize);
    QTEST(child<QLabel>(*window, "label_9")->text(), "tiles");
    // Only the rows without a size have width 0. The others have at most 4 small tiles, far below
    // 1 Mpx, so the resolution must carry the red markup.
    if (width == 0) {
        QCOMPARE(child<QLabel>(*window, "label_8")->text(), QStringLiteral("N/A"));
    } else {
        QVERIFY(child<QLabel>(*window, "label_8")->text().contains(QStringLiteral("#CC1111")));
    }
}

void TestPanelWindow::modeButtons()
{
    loadReference(4000, 3000);
    auto *fixe = child<QPushButton>(*window, "tileFixe_button");
    auto *variable = child<QPushButton>(*window, "tileVariable_button");

    // A real change of mode computes the automatic values again: the border goes from 0 to 5 and
    // the block size from 176 to 38, as in the worked examples.
    fixe->click();
    QVERIFY(fixe->isChecked());
    QVERIFY(!variable->isChecked());
    QVERIFY(!mosaicState.tileVariable);
    QCOMPARE(mosaicState.borderSize, 5);
    QCOMPARE(mosaicState.blockSize, 38);
    // The range follows the mode as well as the reference: up to 282 here, and up to 433 in
    // variable mode for the same picture.
    QCOMPARE(child<QSlider>(*window, "blockSize_slider")->maximum(), 282);
    QVERIFY(child<QSlider>(*window, "nbPasse_slider")->isHidden());
    QVERIFY(child<QSpinBox>(*window, "nbPasse_spinBox")->isHidden());
    QVERIFY(child<QLabel>(*window, "nbPasse_label")->isHidden());
    QVERIFY(!child<QSlider>(*window, "borderSize_slider")->isHidden());
    QVERIFY(!child<QSpinBox>(*window, "borderSize_spinBox")->isHidden());
    QVERIFY(!child<QLabel>(*window, "label_3")->isHidden());
    QCOMPARE(child<QLabel>(*window, "label_2")->text(), QStringLiteral("Taille des carreaux"));
    QCOMPARE(child<QLabel>(*window, "label_8")->text(), QStringLiteral("24,8 Mpx"));

    // The button of the mode in force: it unchecks itself and nothing else changes.
    child<QSpinBox>(*window, "borderSize_spinBox")->setValue(9);
    // The border was set to 9 because the automatic value is 5: had this click computed the values
    // again, the 9 would be gone.
    fixe->click();
    QVERIFY(!fixe->isChecked());
    QVERIFY(!mosaicState.tileVariable);
    QCOMPARE(mosaicState.borderSize, 9);
    QCOMPARE(mosaicState.blockSize, 38);

    // After the previous click neither button is checked, yet the mode is still fixed. This click
    // is therefore a real change and replaces the border of 9 with the automatic 0.
    variable->click();
    QVERIFY(variable->isChecked());
    QVERIFY(mosaicState.tileVariable);
    QCOMPARE(mosaicState.borderSize, 0);
    QCOMPARE(mosaicState.blockSize, 176);
    QCOMPARE(mosaicState.nbPasse, 4);
    QCOMPARE(child<QSlider>(*window, "blockSize_slider")->maximum(), 433);
    QVERIFY(child<QSlider>(*window, "borderSize_slider")->isHidden());
    QCOMPARE(child<QLabel>(*window, "label_2")->text(), QStringLiteral("Taille des plus gros carreaux"));
}

void TestPanelWindow::oddBlockSizes_data()
{
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("blockSize");

    // Variable mode halves the block from pass to pass and so needs an even size: an odd one goes
    // up by one, 31 to 32. Fixed mode keeps 31.
    QTest::newRow("31 variable") << true << 31 << 32;
    QTest::newRow("31 fixed") << false << 31 << 31;
    // 433 is the top of the range for a 4000x3000 reference, so rounding up to 434 is not possible
    // and the size goes down to 432.
    QTest::newRow("odd maximum 433") << true << 433 << 432;
}

void TestPanelWindow::oddBlockSizes()
{
    QFETCH(bool, variable);
    QFETCH(int, moved);

    chooseMode(variable);
    loadReference(4000, 3000);
    auto *slider = child<QSlider>(*window, "blockSize_slider");
    // The value can change again during this call: the handler corrects the odd size, and the
    // slider must end on the corrected value, not where it was moved.
    slider->setValue(moved);
    QTEST(mosaicState.blockSize, "blockSize");
    QCOMPARE(slider->value(), mosaicState.blockSize);
}

void TestPanelWindow::passRange_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("width");

    // The maxima fit halving the block while it stays whole and at least 4: 64, 32, 16, 8, 4 makes
    // 5 passes, and 176, 88, 44, 22, 11 also 5. Size 6 allows no halving, since 3 is below 4, but
    // the maximum does not drop below the minimum of 2. The slider's width goes with the maximum.
    QTest::newRow("64") << 64 << 5 << 150;
    QTest::newRow("12") << 12 << 2 << 13;
    QTest::newRow("6") << 6 << 2 << 13;
    QTest::newRow("176") << 176 << 5 << 150;
    QTest::newRow("16") << 16 << 3 << 50;
}

void TestPanelWindow::passRange()
{
    QFETCH(int, blockSize);
    loadReference(4000, 3000);
    auto *slider = child<QSlider>(*window, "nbPasse_slider");
    auto *spin = child<QSpinBox>(*window, "nbPasse_spinBox");
    child<QSlider>(*window, "blockSize_slider")->setValue(blockSize);
    // The sizes in the rows are all even, so variable mode keeps them as given.
    QCOMPARE(mosaicState.blockSize, blockSize);
    QTEST(slider->maximum(), "maximum");
    QTEST(spin->maximum(), "maximum");
    QCOMPARE(slider->minimum(), 2);
    QCOMPARE(spin->minimum(), 2);
    QTEST(slider->maximumWidth(), "width");
    // The automatic count is 4. A block of 12 lowers the maximum to 2, which pulls the box down to
    // 2, and the state has to follow.
    QCOMPARE(mosaicState.nbPasse, spin->value());

    // The pass widgets drive nbPasse and, in variable mode, the tile size.
    spin->setValue(2);
    QCOMPARE(slider->value(), 2);
    QCOMPARE(mosaicState.nbPasse, 2);
    // With n passes the tile is halved n - 1 times, so for 2 passes it only has to be even.
    QCOMPARE(mosaicState.imgBaseSize % 2, 0);
}

void TestPanelWindow::ratioPresets_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimum");

    // The minimum is 8 below a ratio of 1 because the width counts too: a block of 4 would be only
    // 2 pixels wide at 1/2, while 8 gives 4.
    QTest::newRow("1/2") << 0 << 0.5f << "1/2" << 8;
    QTest::newRow("9/16") << 1 << 0.5625f << "9/16" << 8;
    QTest::newRow("1/1") << 2 << 1.0f << "1/1" << 4;
    QTest::newRow("4/3") << 3 << kRatio4by3 << "4/3" << 4;
    QTest::newRow("16/9") << 4 << kRatio16by9 << "16/9" << 4;
    // The label says 2.35/1 but the stored ratio is 2.5, so the ratio must not be derived from the
    // text.
    QTest::newRow("2.35/1 is 2.5") << 5 << 2.5f << "2.35/1" << 4;
}

void TestPanelWindow::ratioPresets()
{
    QFETCH(int, position);
    QFETCH(float, ratio);

    loadReference(4000, 3000);
    auto *slider = child<QSlider>(*window, "horizontalSlider_ratio");
    // Moves away first, so that the next call is a change and runs the handler. Without it the 1/1
    // row would test nothing, as a new window already stands at that ratio.
    slider->setValue(position == 0 ? 5 : 0);
    slider->setValue(position);
    QCOMPARE(mosaicState.ratio, ratio);
    QTEST(child<QLabel>(*window, "label_ratio")->text(), "text");
    QTEST(child<QSlider>(*window, "blockSize_slider")->minimum(), "minimum");
    // The tile size is fitted to the passes for the new ratio.
    QCOMPARE(child<QSpinBox>(*window, "imgBaseSize_spinBox")->value(), mosaicState.imgBaseSize);
    // Size of the tile in the last pass, after nbPasse - 1 halvings: 56 with 4 passes gives 56 >>
    // 3 = 7. Its width, the height times the ratio, must reach 4 as well, which is the stricter
    // condition for ratios below 1.
    const int smallest = mosaicState.imgBaseSize >> (mosaicState.nbPasse - 1);
    QVERIFY(smallest >= 4 && int(smallest * double(ratio)) >= 4);
}

void TestPanelWindow::tileSizeNotice()
{
    loadReference(4000, 3000);
    auto *spin = child<QSpinBox>(*window, "imgBaseSize_spinBox");
    auto *bar = child<QStatusBar>(*window, "statusBar");
    QCOMPARE(mosaicState.nbPasse, 4);

    // Clears anything that loading put in the bar, so the text read below can only come from this
    // change.
    bar->clearMessage();
    // Four passes need a multiple of 2^3 = 8. 60 is not one and goes up to 64. The handler writes
    // the result back into the box, so the box shows 64 as well.
    spin->setValue(60);
    QCOMPARE(mosaicState.imgBaseSize, 64);
    QCOMPARE(spin->value(), 64);
    QCOMPARE(bar->currentMessage(),
             QStringLiteral("La taille des carreaux a été automatiquement ajustée à 64 px pour que "
                            "4 passes soient possibles."));

    // 56 is a multiple of 8 already: kept, and no notice.
    bar->clearMessage();
    spin->setValue(56);
    QCOMPARE(mosaicState.imgBaseSize, 56);
    QVERIFY(bar->currentMessage().isEmpty());

    // Three passes: multiples of 4.
    child<QSpinBox>(*window, "nbPasse_spinBox")->setValue(3);
    // Three passes need a multiple of 2^2 = 4, so 30 goes up to 32.
    spin->setValue(30);
    QCOMPARE(mosaicState.imgBaseSize, 32);
    QVERIFY(bar->currentMessage().contains(QStringLiteral(" 32 px pour que 3 passes")));

    // Fixed mode does not fit.
    child<QPushButton>(*window, "tileFixe_button")->click();
    // 37 is odd and could not be halved even once, so keeping it shows that the fitting is off in
    // fixed mode.
    spin->setValue(37);
    QCOMPARE(mosaicState.imgBaseSize, 37);
}

void TestPanelWindow::tableFitting_data()
{
    // "tile" is what is typed into the box, "fitted" what must remain there. At 4/3 and 16/9 the
    // size is picked from a table, because the width has to be halved as well: 48 goes with 64,
    // and three halvings give 6 x 8.
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("fitted");

    // 50 is nearest to 48, which allows 4 passes already.
    QTest::newRow("4/3, 4 passes, 50") << kRatio4by3 << 4 << 50 << 48;
    // 48 allows only 4: the smallest entry for 6 is 192.
    QTest::newRow("4/3, 6 passes, 50") << kRatio4by3 << 6 << 50 << 192;
    // Halfway between 36 and 72: the tie goes to 36.
    QTest::newRow("16/9, 3 passes, 54") << kRatio16by9 << 3 << 54 << 36;
    // At 1/1 the size goes up to the next multiple of 8: 56, although 48 is nearer to 50.
    QTest::newRow("1/1, 4 passes, 50") << 1.0f << 4 << 50 << 56;
}

void TestPanelWindow::tableFitting()
{
    QFETCH(float, ratio);
    QFETCH(int, passes);
    QFETCH(int, tile);

    chooseRatio(ratio);
    loadReference(4000, 3000);
    // Room for 7 passes at every ratio.
    child<QSlider>(*window, "blockSize_slider")->setValue(256);
    // A spin box clamps without a word, so a maximum that is too low would let the test run with
    // fewer passes than the row says.
    QVERIFY(child<QSpinBox>(*window, "nbPasse_spinBox")->maximum() >= passes);
    child<QSpinBox>(*window, "nbPasse_spinBox")->setValue(passes);
    QCOMPARE(mosaicState.nbPasse, passes);

    auto *bar = child<QStatusBar>(*window, "statusBar");
    // Cleared only after the pass count is set, because that change may fit the tile and post a
    // notice of its own.
    bar->clearMessage();
    child<QSpinBox>(*window, "imgBaseSize_spinBox")->setValue(tile);
    QTEST(mosaicState.imgBaseSize, "fitted");
    QTEST(child<QSpinBox>(*window, "imgBaseSize_spinBox")->value(), "fitted");
    QFETCH(int, fitted);
    QCOMPARE(bar->currentMessage(),
             QStringLiteral("La taille des carreaux a été automatiquement ajustée à %1 px pour que "
                            "%2 passes soient possibles.")
                 .arg(fitted)
                 .arg(passes));
}

void TestPanelWindow::colourLevels_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("color");
    QTest::addColumn<float>("hue");
    QTest::addColumn<float>("saturation");
    QTest::addColumn<float>("value");

    QTest::newRow("Aucune") << 0 << false << 0.0f << 0.0f << 0.0f;
    // Colour is already on at this level although the hue and saturation factors are 0; only the
    // value factor has weight. The flag therefore cannot be deduced from those two.
    QTest::newRow("Peu") << 1 << true << 0.0f << 0.0f << 0.75f;
    QTest::newRow("Moyen") << 2 << true << 0.3f << 0.3f << 0.85f;
    QTest::newRow("Max") << 3 << true << 1.0f << 1.0f << 1.0f;
}

void TestPanelWindow::colourLevels()
{
    QFETCH(int, position);
    auto *slider = child<QSlider>(*window, "horizontalSlider_couleur");
    // The same detour as in ratioPresets(): a new window stands at level 2, so without it the
    // "Moyen" row would trigger no handler.
    slider->setValue(position == 3 ? 0 : 3);
    slider->setValue(position);
    QCOMPARE(mosaicState.colorLevel, position);
    QTEST(mosaicState.color, "color");
    QTEST(mosaicState.hueFactor, "hue");
    QTEST(mosaicState.saturationFactor, "saturation");
    QTEST(mosaicState.valueFactor, "value");
}

void TestPanelWindow::orientationAndDistance()
{
    // Inside the advanced group, usable once it is checked.
    child<QGroupBox>(*window, "groupBox")->setChecked(true);
    // click() does nothing on a disabled button, hence the group checked first. The order matters
    // too: flip starts at 0, so 0 is tested last, when a click has to bring it back from 1.
    child<QRadioButton>(*window, "radioButton_3")->click();
    QCOMPARE(mosaicState.flip, 2);
    child<QRadioButton>(*window, "radioButton_2")->click();
    QCOMPARE(mosaicState.flip, 1);
    child<QRadioButton>(*window, "radioButton")->click();
    QCOMPARE(mosaicState.flip, 0);

    auto *distance = child<QSpinBox>(*window, "distanceMin_spinBox");
    distance->setValue(7);
    QCOMPARE(mosaicState.distanceMin, 7);
    // Whatever the coupling with its shorter slider does to the box, the parameter is what the
    // box shows.
    distance->setValue(50);
    QCOMPARE(mosaicState.distanceMin, distance->value());
    distance->setValue(60);
    QCOMPARE(mosaicState.distanceMin, distance->value());
}

void TestPanelWindow::advancedGroup()
{
    loadReference(4000, 3000);
    auto *group = child<QGroupBox>(*window, "groupBox");
    auto *block = child<QSlider>(*window, "blockSize_slider");
    QVERIFY(!mosaicState.paramAvance);
    // Disabled even with a reference loaded. setValue() still works on a disabled widget, which is
    // why the other tests can move these sliders without checking the group.
    QVERIFY(!block->isEnabled());

    group->setChecked(true);
    QVERIFY(mosaicState.paramAvance);
    QVERIFY(block->isEnabled());
    QVERIFY(child<QSlider>(*window, "nbPasse_slider")->isEnabled());
    QVERIFY(child<QSlider>(*window, "imgBaseSize_slider")->isEnabled());

    // The user's values outlive the group's clicks, off and on again.
    block->setValue(100);
    // 100 differs from the automatic 176, so a recomputation during the clicks below would be
    // noticed.
    QCOMPARE(mosaicState.blockSize, 100);
    auto *border = child<QSpinBox>(*window, "borderSize_spinBox");
    const int tileSize = mosaicState.imgBaseSize;
    for (const bool on : {false, true}) {
        group->setChecked(on);
        // setChecked() emits toggled but not clicked, so the signal a real click would add is sent
        // by hand. Handlers on either signal are thus exercised.
        QVERIFY(QMetaObject::invokeMethod(group, "clicked", Q_ARG(bool, on)));
        QCOMPARE(mosaicState.blockSize, 100);
        QCOMPARE(block->value(), 100);
        QCOMPARE(mosaicState.imgBaseSize, tileSize);
        QCOMPARE(mosaicState.borderSize, border->value());
    }

    group->setChecked(false);
    QVERIFY(!mosaicState.paramAvance);
    QVERIFY(!block->isEnabled());
    QVERIFY(!child<QSlider>(*window, "nbPasse_slider")->isEnabled());
    QVERIFY(!child<QSlider>(*window, "imgBaseSize_slider")->isEnabled());
}

void TestPanelWindow::webExportOpensTheExplanation()
{
    auto *box = child<QCheckBox>(*window, "exportationWeb_checkBox");
    // Starts from zero only because cleanup() closes the windows left by earlier tests.
    QCOMPARE(openWindowsOf("FenExplicationExportWeb").size(), 0);
    box->setChecked(true);
    QVERIFY(mosaicState.exportWeb);
    QCOMPARE(openWindowsOf("FenExplicationExportWeb").size(), 1);
    box->setChecked(false);
    QVERIFY(!mosaicState.exportWeb);
    QCOMPARE(openWindowsOf("FenExplicationExportWeb").size(), 1);
    // Each new check opens another window, even while the first is still open, and unchecking
    // closes none; hence the count of 2.
    box->setChecked(true);
    QCOMPARE(openWindowsOf("FenExplicationExportWeb").size(), 2);
}

void TestPanelWindow::resolutionColour_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");

    // One row of blocks of 10 pixels, tiles of 50 x 50 without border: 2500 pixels a tile.
    QTest::newRow("exactly 1") << 400 << "<font color=\"#CC1111\">1 Mpx</font>";
    // 404 x 2500 = 1,010,000 pixels, just above the lower limit. Both limits belong to the red
    // side: exactly 1 and exactly 100 Mpx are coloured, 1.01 and 99.9 are not.
    QTest::newRow("1.01") << 404 << "1,01 Mpx";
    QTest::newRow("99.9") << 39960 << "99,9 Mpx";
    QTest::newRow("exactly 100") << 40000 << "<font color=\"#CC1111\">100 Mpx</font>";
    // 492,000 x 2500 makes 1230 Mpx, which also checks the group separator inside the markup.
    QTest::newRow("large") << 492000 << "<font color=\"#CC1111\">1\u202F230 Mpx</font>";
}

void TestPanelWindow::resolutionColour()
{
    QFETCH(int, columns);
    // The mode comes first: the click that changes it runs the window's handler, which sets
    // automatic values and would overwrite those assigned below.
    chooseMode(false);
    MosaicState &s = mosaicState;
    s.pathRef = QStringLiteral("/in/ref.png");
    // Written straight into the state, without the widgets and their ranges. No picture is read,
    // so a width of 4,920,000 is just a number. A height of 10 with blocks of 10 makes one row, so
    // the tile count equals "columns".
    s.refWidth = columns * 10;
    s.refHeight = 10;
    s.blockSize = 10;
    s.imgBaseSize = 50;
    s.borderSize = 0;
    s.ratio = 1.0f;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updateResolution"));
    QTEST(child<QLabel>(*window, "label_8")->text(), "text");
    QCOMPARE(child<QLabel>(*window, "label_9")->text(), QLocale().toString(columns));

    // A block size of 0 cannot be counted.
    s.blockSize = 0;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updateResolution"));
    QCOMPARE(child<QLabel>(*window, "label_8")->text(), QStringLiteral("N/A"));
}

void TestPanelWindow::resolutionHidesTheSaveLink()
{
    loadReference(4000, 3000);
    QLabel *link = saveLabel();
    QVERIFY(link);
    // isVisible() is true only if every ancestor is shown, so the window really has to be opened
    // here. Otherwise the last check would pass without the link ever having been hidden.
    window->show();
    link->setText(QStringLiteral("saved"));
    link->show();
    QVERIFY(link->isVisible());
    // From 4 passes to 3: a real change, which updates the resolution and must hide the link, as
    // it belongs to the previous result.
    child<QSpinBox>(*window, "nbPasse_spinBox")->setValue(3);
    QVERIFY(!link->isVisible());
}

void TestPanelWindow::englishTexts()
{
    QTranslator english;
    QVERIFY(english.load(QStringLiteral("tesra_en"), QStringLiteral(":/")));
    // Installed before the window is rebuilt, so that the new window creates its texts in English.
    QVERIFY(QCoreApplication::installTranslator(&english));
    // An English desktop for this test only, whatever way it ends.
    struct FrenchAgain {
        // A failed QVERIFY or QCOMPARE returns from the function at once. The destructor restores
        // the locale on that path too; otherwise every later test would expect French numbers and
        // get English ones.
        ~FrenchAgain() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    } frenchAgain;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The window QtTest's init() made was built in French, so it is replaced under the new
    // translator and locale.
    cleanup();
    init();

    QCOMPARE(child<QLabel>(*window, "label_2")->text(), QStringLiteral("Size of the largest tiles"));
    loadReference(4000, 3000);
    QCOMPARE(child<QLabel>(*window, "label_8")->text(), QStringLiteral("1.17 MP"));
    QCOMPARE(child<QLabel>(*window, "label_9")->text(), QStringLiteral("between 374 and 23,936"));
    auto *bar = child<QStatusBar>(*window, "statusBar");
    child<QSpinBox>(*window, "imgBaseSize_spinBox")->setValue(60);
    QCOMPARE(bar->currentMessage(),
             QStringLiteral("The tile size was automatically adjusted to 64 px so that 4 passes "
                            "are possible."));
    child<QPushButton>(*window, "tileFixe_button")->click();
    QCOMPARE(child<QLabel>(*window, "label_2")->text(), QStringLiteral("Tile size"));

    // Needed on the normal path only: after an early return the translator's own destructor
    // removes it from the application.
    QCoreApplication::removeTranslator(&english);
}

// Operations on one control: "v n" sets the value, "min n", "max n" set a bound. A receiver that
// sets the value again can be given as "again a b": when notified with a, it sets b.
void TestPanelWindow::simulatedControlsMatchTheWidgets_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QString>("again");

    // From 4 in 2..7: 9 becomes 7, -3 becomes 2, then 5. The second 5 changes nothing and must add
    // no entry to the logs.
    QTest::newRow("clamping") << QStringList{"v 9", "v -3", "v 5", "v 5"} << "";
    // A maximum below the minimum takes the minimum along: 2..7 becomes 1..1, then 2..2, then
    // 0..0, where setting 3 leaves 0.
    QTest::newRow("maximum pulls the minimum") << QStringList{"max 1", "min 2", "max 0", "v 3"}
                                               << "";
    // The mirror case: a minimum of 9 gives 9..9, 12 widens it to 9..12, the value goes to 11, and
    // a minimum of 12 forces 12.
    QTest::newRow("minimum pulls the maximum") << QStringList{"min 9", "max 12", "v 11", "min 12"}
                                               << "";
    // Narrowing to 6 takes the value from 7 to 6. Widening to 10 does not bring the 7 back, and a
    // minimum of 8 then lifts the value to 8.
    QTest::newRow("range re-clamps") << QStringList{"v 7", "max 6", "max 10", "min 8"} << "";
    // On 5 the receiver sets 6 while 5 is still being announced. The inner notification finishes
    // first, so the log reads 6@6 and then 5@6.
    QTest::newRow("nested set") << QStringList{"v 3", "v 5", "v 4", "max 3"} << "5 6";
    // The nested 9 is clamped by the range in force: to 7 at first, and to 6 once the maximum is
    // 6, so the last "v 5" ends at 6.
    QTest::newRow("nested clamp") << QStringList{"v 5", "max 6", "v 5"} << "5 9";
}

void TestPanelWindow::simulatedControlsMatchTheWidgets()
{
    QFETCH(QStringList, operations);
    QFETCH(QString, again);
    // An empty column gives an empty list, so the size test below switches the nested set off.
    const QStringList againParts = again.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    // Slider and spin box both start at 2..7, value 4, like the pass widgets.
    QSlider slider;
    slider.setRange(2, 7);
    slider.setValue(4);
    QSpinBox spin;
    spin.setRange(2, 7);
    spin.setValue(4);
    SimulatedControl simulated(2, 7, 4);

    QStringList sliderLog, spinLog, simulatedLog;
    // Connects two receivers to a control, in this order: one that may set the value again, then
    // one that logs. Receivers run in connection order, so the logger sees the nested change
    // first. Each entry holds the announced value and the value at that moment, such as 5@6, and
    // so records the nesting as well. connectFn hides the difference between a Qt signal and
    // onValueChanged().
    auto hookUp = [&](auto &control, QStringList &log, auto connectFn) {
        connectFn([&control, &log, againParts](int v) {
            if (againParts.size() == 2 && v == againParts[0].toInt())
                control.setValue(againParts[1].toInt());
        });
        connectFn([&control, &log](int v) {
            log.append(QStringLiteral("%1@%2").arg(v).arg(control.value()));
        });
    };
    hookUp(slider, sliderLog, [&](std::function<void(int)> fn) {
        QObject::connect(&slider, &QSlider::valueChanged, &slider, fn);
    });
    hookUp(spin, spinLog, [&](std::function<void(int)> fn) {
        QObject::connect(&spin, &QSpinBox::valueChanged, &spin, fn);
    });
    hookUp(simulated, simulatedLog,
           [&](std::function<void(int)> fn) { simulated.onValueChanged(fn); });

    for (const QString &op : operations) {
        // Every operation needs both parts, since parts[1] is read unchecked. Any word other than
        // "v" or "min" is taken as "max".
        const QStringList parts = op.split(QLatin1Char(' '));
        const int n = parts[1].toInt();
        if (parts[0] == QLatin1String("v")) {
            slider.setValue(n);
            spin.setValue(n);
            simulated.setValue(n);
        } else if (parts[0] == QLatin1String("min")) {
            slider.setMinimum(n);
            spin.setMinimum(n);
            simulated.setMinimum(n);
        } else {
            slider.setMaximum(n);
            spin.setMaximum(n);
            simulated.setMaximum(n);
        }
        const QByteArray what = op.toLatin1();
        // Compared after every operation, so a failure names the first one where the simulation
        // departs from a real widget.
        QVERIFY2(simulated.value() == slider.value() && simulated.value() == spin.value(), what);
        QVERIFY2(simulated.minimum() == slider.minimum() && simulated.minimum() == spin.minimum(),
                 what);
        QVERIFY2(simulated.maximum() == slider.maximum() && simulated.maximum() == spin.maximum(),
                 what);
    }
    // Equal values are not enough: the logs also have to match in number, order and nesting of
    // notifications. A missing or doubled signal shows only here.
    QCOMPARE(simulatedLog, sliderLog);
    QCOMPARE(simulatedLog, spinLog);
}

// QTEST_MAIN supplies main() with the application object the widgets need. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestPanelWindow)
#include "tst_panelwindow.moc"
