// The placement method in the window: the method window from the advanced group, the controls it
// greys, the launch with the likeness method and its line in the status bar, and settings.ini.
#include "windowfixture.h"

#include "appstate.h"
#include "fenmethode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace WindowTestKit;

class TestWindowMethod : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void greyedControls_data();
    void greyedControls();
    void launchWithLikeness();
    void settingsKeepTheChoice();

private:
    void start();
    // Opens the method window from its button, fills it and answers OK.
    void choose(const std::function<void(FenMethode &)> &fill);
};

void TestWindowMethod::init()
{
    setUpWindowTest();
}

void TestWindowMethod::cleanup()
{
    tearDownWindowTest();
}

void TestWindowMethod::start()
{
    writeSettingsFile("nbExecution=1\n");
    window = makeWindow();
    addDirectoryThroughButton(*window, makeLibrary(file(QStringLiteral("carreaux")), 12));
    chooseReference(*window, makeReference(file(QStringLiteral("ref.png")), 320, 240));
    mosaicState.pathSave = tmp->path();
}

void TestWindowMethod::choose(const std::function<void(FenMethode &)> &fill)
{
    answerFromAdvancedGroup<FenMethode>(*window, "method_pushButton", fill);
}

// The likeness method's own controls are greyed for the classic method, and the colour level
// is greyed for the likeness method (whose pull is its only colour change).
void TestWindowMethod::greyedControls_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("classic") << 0;
    QTest::newRow("likeness") << 1;
}

void TestWindowMethod::greyedControls()
{
    QFETCH(int, method);
    start();
    choose([&](FenMethode &w) {
        w.findChild<QComboBox *>(QStringLiteral("method_comboBox"))->setCurrentIndex(method);
        for (const char *name : {"pull_slider", "refine_checkBox"})
            QCOMPARE(w.findChild<QWidget *>(QLatin1String(name))->isEnabled(), method == 1);
        // The use limits apply to both methods.
        for (const char *name : {"maxUses_spinBox", "everyPhoto_checkBox"})
            QVERIFY(w.findChild<QWidget *>(QLatin1String(name))->isEnabled());
    });
    QCOMPARE(child<QGroupBox>(*window, "groupBox_4")->isEnabled(), method == 0);
    QCOMPARE(mosaicState.method, method == 1 ? MatchMethod::Likeness : MatchMethod::Classic);
    // Without the advanced group the classic method renders, and the colour level is back.
    child<QGroupBox>(*window, "groupBox")->setChecked(false);
    QCOMPARE(mosaicState.method, MatchMethod::Classic);
    child<QGroupBox>(*window, "groupBox")->setChecked(true);
    QCOMPARE(child<QGroupBox>(*window, "groupBox_4")->isEnabled(), method == 0);
}

// A render with the likeness method, its pull and a use limit; the status bar gives its likeness.
void TestWindowMethod::launchWithLikeness()
{
    start();
    choose([&](FenMethode &w) {
        w.findChild<QComboBox *>(QStringLiteral("method_comboBox"))->setCurrentIndex(1);
        w.findChild<QSlider *>(QStringLiteral("pull_slider"))->setValue(30);
        w.findChild<QSpinBox *>(QStringLiteral("maxUses_spinBox"))->setValue(40);
    });
    QCOMPARE(mosaicState.pull, 0.3f);
    QCOMPARE(mosaicState.maxUses, 40);
    child<QPushButton>(*window, "LancerMoz")->click();
    QCOMPARE(dialogs->messages.size(), 0);
    QVERIFY(QFile::exists(file(QStringLiteral("ref_Mosaic.jpg"))));
    const QString line = window->statusBar()->currentMessage();
    QVERIFY2(line.contains(QStringLiteral("PSNR")) && line.contains(QStringLiteral("SSIM")), qPrintable(line));
    // Beside the saved file's link the line is cut: it is read whole under the pointer.
    QCOMPARE(window->statusBar()->toolTip(), line);
}

// The choice is read at start and written at close; damaged values fall back to their defaults.
void TestWindowMethod::settingsKeepTheChoice()
{
    writeSettingsFile("nbExecution=1\n[Matching]\nmethod=likeness\npull=250\nrefine=false\nmaxUses=3\neveryPhoto=true\n");
    window = makeWindow();
    child<QGroupBox>(*window, "groupBox")->setChecked(true);
    QCOMPARE(mosaicState.method, MatchMethod::Likeness);
    QCOMPARE(mosaicState.pull, 0.5f); // 250 % is not a pull: the default
    QCOMPARE(mosaicState.refine, false);
    QCOMPARE(mosaicState.maxUses, 3);
    QCOMPARE(mosaicState.useEveryPhoto, true);
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
    QSettings stored(QStringLiteral("settings.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Matching/method")).toString(), QStringLiteral("likeness"));
    QCOMPARE(stored.value(QStringLiteral("Matching/pull")).toInt(), 50);
    QCOMPARE(stored.value(QStringLiteral("Matching/refine")).toBool(), false);
    QCOMPARE(stored.value(QStringLiteral("Matching/maxUses")).toInt(), 3);
    QCOMPARE(stored.value(QStringLiteral("Matching/everyPhoto")).toBool(), true);
}

QTEST_MAIN(TestWindowMethod)
#include "tst_window_method.moc"
