// The print size and the file's format in the window: the print window from the advanced group,
// the information group's print line, the launch with a print size, and settings.ini.
#include "windowfixture.h"

#include "appstate.h"
#include "fenimpression.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace WindowTestKit;

class TestWindowPrint : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void printLine_data();
    void printLine();
    void launchWritesThePrint();
    void impossiblePrintIsRefusedBeforeWork();
    void settingsKeepTheChoice();
    void webPageOfATiffIsRefusedBeforeWork();
    void posterBeyondTheJpegSideIsWrittenInBands();

private:
    void start();
    // Opens the print window from its button and answers it.
    void choose(const std::function<void(FenImpression &)> &fill);
};

void TestWindowPrint::init()
{
    setUpWindowTest();
}

void TestWindowPrint::cleanup()
{
    tearDownWindowTest();
}

void TestWindowPrint::start()
{
    writeSettingsFile("nbExecution=1\n");
    window = makeWindow();
    addDirectoryThroughButton(*window, makeLibrary(file(QStringLiteral("carreaux")), 8));
    chooseReference(*window, makeReference(file(QStringLiteral("ref.png")), 640, 480));
    mosaicState.pathSave = tmp->path();
}

void TestWindowPrint::choose(const std::function<void(FenImpression &)> &fill)
{
    answerFromAdvancedGroup<FenImpression>(*window, "print_pushButton", fill);
}

// Hidden without a print size; with one, the size on paper, the dpi and the tile on paper, in red
// when the tiles are under 1 cm.
void TestWindowPrint::printLine_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<double>("tileCm");
    QTest::addColumn<bool>("red");
    QTest::newRow("no print size") << false << 2.0 << false;
    QTest::newRow("2 cm tiles") << true << 2.0 << false;
    QTest::newRow("tiles under 1 cm") << true << 0.8 << true;
}

void TestWindowPrint::printLine()
{
    QFETCH(bool, enabled);
    QFETCH(double, tileCm);
    QFETCH(bool, red);
    start();
    choose([&](FenImpression &w) {
        w.findChild<QGroupBox *>(QStringLiteral("print_groupBox"))->setChecked(enabled);
        w.findChild<QDoubleSpinBox *>(QStringLiteral("width_spinBox"))->setValue(10);
        w.findChild<QDoubleSpinBox *>(QStringLiteral("height_spinBox"))->setValue(0);
        w.findChild<QComboBox *>(QStringLiteral("dpi_comboBox"))->setCurrentText(QStringLiteral("150"));
        w.findChild<QDoubleSpinBox *>(QStringLiteral("tileCm_spinBox"))->setValue(tileCm);
    });
    auto *line = child<QLabel>(*window, "print_label");
    QCOMPARE(line->isVisibleTo(window.get()), enabled);
    if (!enabled)
        return;
    // In the window's locale: "10,0" or "10.0".
    QVERIFY2(line->text().contains(QRegularExpression(QStringLiteral("10[.,]0 x .* dpi"))), qPrintable(line->text()));
    QCOMPARE(line->text().contains(QStringLiteral("#CC1111")), red);
    // Unchecking the advanced group drops the print size: the line goes.
    child<QGroupBox>(*window, "groupBox")->setChecked(false);
    QMetaObject::invokeMethod(window.get(), "updateResolution");
    QVERIFY(!line->isVisibleTo(window.get()));
}

// The launch renders at the print's sizes in the chosen format, tags the resolution, and gives the
// controls' sizes back.
void TestWindowPrint::launchWritesThePrint()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/identify")))
        QSKIP("ImageMagick's identify is needed (imagemagick)");
    start();
    choose([&](FenImpression &w) {
        w.findChild<QGroupBox *>(QStringLiteral("print_groupBox"))->setChecked(true);
        w.findChild<QDoubleSpinBox *>(QStringLiteral("width_spinBox"))->setValue(20);
        w.findChild<QDoubleSpinBox *>(QStringLiteral("height_spinBox"))->setValue(0);
        w.findChild<QComboBox *>(QStringLiteral("dpi_comboBox"))->setCurrentText(QStringLiteral("150"));
        w.findChild<QDoubleSpinBox *>(QStringLiteral("tileCm_spinBox"))->setValue(2);
        w.findChild<QComboBox *>(QStringLiteral("format_comboBox"))->setCurrentIndex(int(MosaicFormat::Tiff));
    });
    const int blockSize = mosaicState.blockSize;
    const int tileSize = mosaicState.imgBaseSize;
    const PrintPlan plan = planPrint({{20, 0, LengthUnit::Centimetre}, 150, 2},
                                     {640, 480, mosaicState.ratio, mosaicState.borderSize, mosaicState.tileVariable,
                                      mosaicState.nbPasse, MosaicFormat::Tiff});
    QVERIFY2(plan.ok(), qPrintable(plan.error.debugText()));
    child<QPushButton>(*window, "LancerMoz")->click();
    QCOMPARE(dialogs->messages.size(), 0);
    const QString tiff = file(QStringLiteral("ref_Mosaic.tif"));
    QVERIFY(QFile::exists(tiff));
    QProcess identify;
    identify.start(QStringLiteral("/usr/bin/identify"), {"-units", "PixelsPerInch", "-format", "%w %h %x", tiff});
    QVERIFY(identify.waitForFinished(60000));
    const QStringList fields = QString::fromLatin1(identify.readAllStandardOutput()).split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0).toLongLong(), plan.width);
    QCOMPARE(fields.at(1).toLongLong(), plan.height);
    // 20 cm exactly: the width over the resolution.
    QVERIFY2(std::abs(plan.width / fields.at(2).toDouble() * 2.54 - 20.0) < 0.01, qPrintable(fields.join(' ')));
    QCOMPARE(mosaicState.blockSize, blockSize);
    QCOMPARE(mosaicState.imgBaseSize, tileSize);
}

// A print the reference cannot give: a message naming the size, no render, no file.
void TestWindowPrint::impossiblePrintIsRefusedBeforeWork()
{
    start();
    choose([&](FenImpression &w) {
        w.findChild<QGroupBox *>(QStringLiteral("print_groupBox"))->setChecked(true);
        w.findChild<QDoubleSpinBox *>(QStringLiteral("width_spinBox"))->setValue(500);
        w.findChild<QDoubleSpinBox *>(QStringLiteral("height_spinBox"))->setValue(0);
        w.findChild<QDoubleSpinBox *>(QStringLiteral("tileCm_spinBox"))->setValue(1);
    });
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));
    QVERIFY(child<QLabel>(*window, "print_label")->text().contains(QStringLiteral("Impression impossible")));
    child<QPushButton>(*window, "LancerMoz")->click();
    QCOMPARE(dialogs->messages.size(), 1);
    QCOMPARE(dialogs->messages[0].title, QStringLiteral("Impression impossible"));
    QVERIFY2(dialogs->messages[0].text.contains(QStringLiteral("500 x 375 cm")), qPrintable(dialogs->messages[0].text));
    QCOMPARE(finished.size(), 0);
    QCOMPARE(QDir(tmp->path()).entryList({QStringLiteral("ref_Mosaic*")}, QDir::Files), QStringList());
}

// A page over a TIFF would show no picture in a browser: a message, no render, no file.
void TestWindowPrint::webPageOfATiffIsRefusedBeforeWork()
{
    start();
    choose([&](FenImpression &w) {
        w.findChild<QComboBox *>(QStringLiteral("format_comboBox"))->setCurrentIndex(int(MosaicFormat::Tiff));
    });
    child<QCheckBox>(*window, "exportationWeb_checkBox")->setChecked(true);
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));
    child<QPushButton>(*window, "LancerMoz")->click();
    QCOMPARE(dialogs->messages.size(), 1);
    QCOMPARE(dialogs->messages[0].title, QStringLiteral("Exportation web impossible"));
    QVERIFY2(dialogs->messages[0].text.contains(QStringLiteral("TIFF")), qPrintable(dialogs->messages[0].text));
    QCOMPARE(finished.size(), 0);
    QCOMPARE(QDir(tmp->path()).entryList({QStringLiteral("ref_Mosaic*")}, QDir::Files), QStringList());
}

// The choice is read at start and written at close; damaged values fall back to their defaults.
void TestWindowPrint::settingsKeepTheChoice()
{
    writeSettingsFile("nbExecution=1\n[Print]\nenabled=true\nwidth=18\nheight=24\nunit=in\ndpi=5000\ntileCm=1.5\n"
                      "[Output]\nformat=tiff\njpegQuality=75\ntiffCompression=lzw\n");
    window = makeWindow();
    QCOMPARE(mosaicState.mosaicFile.format, MosaicFormat::Tiff);
    QCOMPARE(mosaicState.mosaicFile.tiffCompression, TiffCompression::Lzw);
    QCOMPARE(mosaicState.mosaicFile.jpegQuality, 75);
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
    QSettings stored(QStringLiteral("settings.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Print/enabled")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("Print/width")).toDouble(), 18.0);
    QCOMPARE(stored.value(QStringLiteral("Print/unit")).toString(), QStringLiteral("in"));
    // Out of 50..1200: the default.
    QCOMPARE(stored.value(QStringLiteral("Print/dpi")).toInt(), 300);
    QCOMPARE(stored.value(QStringLiteral("Print/tileCm")).toDouble(), 1.5);
    QCOMPARE(stored.value(QStringLiteral("Output/format")).toString(), QStringLiteral("tiff"));
    QCOMPARE(stored.value(QStringLiteral("Output/tiffCompression")).toString(), QStringLiteral("lzw"));
}

// A TIFF wider than a JPEG can be: decided, drawn band by band as it is written, never whole; the
// preview gets a small copy.
void TestWindowPrint::posterBeyondTheJpegSideIsWrittenInBands()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/tiffinfo")))
        QSKIP("tiffinfo is needed (libtiff-tools)");
    writeSettingsFile("nbExecution=1\n[Output]\nformat=tiff\n");
    window = makeWindow();
    addDirectoryThroughButton(*window, makeLibrary(file(QStringLiteral("carreaux")), 4));
    chooseReference(*window, makeReference(file(QStringLiteral("ref.png")), 660, 10));
    mosaicState.pathSave = tmp->path();
    child<QPushButton>(*window, "tileFixe_button")->click();
    child<QGroupBox>(*window, "groupBox")->setChecked(true);
    // 66 blocks of 10 across, one down; tiles of 1000: 66,000 x 1,000 pixels.
    mosaicState.blockSize = 10;
    mosaicState.imgBaseSize = 1000;
    mosaicState.borderSize = 0;
    QVERIFY(mosaicNeedsBands(mosaicState));
    QImage previewed;
    connect(window.get(), &FenPrinc::renduFinis, this, [&previewed](QImage img) { previewed = img; });
    child<QPushButton>(*window, "LancerMoz")->click();
    QCOMPARE(dialogs->messages.size(), 0);
    const QString tiff = file(QStringLiteral("ref_Mosaic.tif"));
    QProcess info;
    info.start(QStringLiteral("/usr/bin/tiffinfo"), {tiff});
    QVERIFY(info.waitForFinished(60000));
    QVERIFY2(info.readAllStandardOutput().contains("Image Width: 66000 Image Length: 1000"), qPrintable(tiff));
    QCOMPARE(previewed.size(), QSize(4096, 62));
}

QTEST_MAIN(TestWindowPrint)
#include "tst_window_print.moc"
