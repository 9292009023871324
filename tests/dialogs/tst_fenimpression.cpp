// The print and file window: presets and free sizes, the file's controls, what OK and Cancel keep.
#include "fenimpression.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

// Drives the print window through its named child widgets and reads the outcome in two places:
// shown(), which gives what the fields say now, and the PrintChoice whose address the window
// received, which only OK may change. Each test makes its own choice and window, so no state
// passes between them. The choice is declared before the window and so outlives it. The
// declaration below lets a PrintChoice be a column of test data.
Q_DECLARE_METATYPE(PrintChoice)

namespace {

// Looks a widget up by object name and type. A missing name or another type ends the program with
// the name printed, so callers use the result without a null check.
template <typename T>
T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// A choice in inches with a TIFF file, also the base of the "a width only" row, which replaces
// just its size.
PrintChoice poster()
{
    PrintChoice c;
    c.enabled = true;
    c.request.size = {18.0, 24.0, LengthUnit::Inch};
    c.request.dotsPerInch = 200;
    c.request.tileCm = 1.5;
    c.format = MosaicFormat::Tiff;
    c.jpegQuality = 75;
    c.tiffCompression = TiffCompression::Lzw;
    return c;
}

} // namespace

class TestFenImpression : public QObject
{
    Q_OBJECT

private slots:
    // The window shows the choice it is given, and gives it back unchanged.
    void showsTheChoice_data()
    {
        QTest::addColumn<PrintChoice>("choice");
        QTest::addColumn<int>("preset"); // index in the list, 0: custom
        // List index 8 is kPrintPresets[7], because entry 0 of the list is "custom".
        QTest::newRow("defaults") << PrintChoice() << 8;
        QTest::newRow("poster in inches") << poster() << 10;
        PrintChoice width = poster();
        // A height of 0 means that side is free. No preset has this size, so the list must show
        // entry 0.
        width.request.size = {45.0, 0.0, LengthUnit::Centimetre};
        QTest::newRow("a width only") << width << 0;
    }

    void showsTheChoice()
    {
        QFETCH(PrintChoice, choice);
        QFETCH(int, preset);
        // The window works on a copy, so the comparison below is made with a value it cannot have
        // touched.
        PrintChoice held = choice;
        FenImpression window(&held);
        QCOMPARE(window.shown(), choice);
        QCOMPARE(child<QComboBox>(window, "preset_comboBox")->currentIndex(), preset);
        const bool jpeg = choice.format == MosaicFormat::Jpeg;
        // Each setting is usable only with its own format: with the TIFF poster the quality field
        // is off and the compression list on.
        QCOMPARE(child<QSpinBox>(window, "quality_spinBox")->isEnabled(), jpeg);
        QCOMPARE(child<QComboBox>(window, "compression_comboBox")->isEnabled(), choice.format == MosaicFormat::Tiff);
    }

    // Choosing a preset fills the size and its unit; every preset is offered.
    void presetsFillTheSize()
    {
        PrintChoice held;
        FenImpression window(&held);
        auto *presets = child<QComboBox>(window, "preset_comboBox");
        // One entry more than the table, for "custom" at index 0.
        QCOMPARE(presets->count(), int(std::size(kPrintPresets)) + 1);
        for (int i = 0; i < int(std::size(kPrintPresets)); ++i) {
            presets->setCurrentIndex(i + 1);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user, so the signal is raised by hand.
            QMetaObject::invokeMethod(presets, "activated", Q_ARG(int, i + 1));
            const PrintSize size = window.shown().request.size;
            QVERIFY2(size == kPrintPresets[i].size, kPrintPresets[i].name);
        }
        // A size typed by hand that is no preset shows "custom".
        child<QDoubleSpinBox>(window, "width_spinBox")->setValue(33);
        // The height is still that of the last preset; changing the width alone has to be enough
        // to leave it.
        QCOMPARE(presets->currentIndex(), 0);
    }

    // Another unit keeps the size on paper: the fields are converted, a free side stays free, and
    // the first unit again gives back the values as they were.
    void unitChangeKeepsTheSize_data()
    {
        QTest::addColumn<PrintSize>("start");
        QTest::addColumn<PrintSize>("converted");
        // 60 / 2.54 = 23.62 and 90 / 2.54 = 35.43, shown with one decimal as 23.6 and 35.4.
        QTest::newRow("60 x 90 cm in inches") << PrintSize{60.0, 90.0, LengthUnit::Centimetre}
                                              << PrintSize{23.6, 35.4, LengthUnit::Inch};
        // 18 x 2.54 = 45.72 and 24 x 2.54 = 60.96, which round to 45.7 and 61.0.
        QTest::newRow("18 x 24 in in centimetres") << PrintSize{18.0, 24.0, LengthUnit::Inch}
                                                   << PrintSize{45.7, 61.0, LengthUnit::Centimetre};
        QTest::newRow("a width only") << PrintSize{45.0, 0.0, LengthUnit::Centimetre}
                                      << PrintSize{17.7, 0.0, LengthUnit::Inch};
    }

    void unitChangeKeepsTheSize()
    {
        QFETCH(PrintSize, start);
        QFETCH(PrintSize, converted);
        PrintChoice held;
        held.request.size = start;
        FenImpression window(&held);
        auto *unit = child<QComboBox>(window, "unit_comboBox");
        // The unit list has centimetres at 0 and inches at 1, so this picks the unit the size does
        // not start in, and 1 - other goes back.
        const int other = start.unit == LengthUnit::Inch ? 0 : 1;
        unit->setCurrentIndex(other);
        const PrintSize shown = window.shown().request.size;
        QCOMPARE(shown.unit, converted.unit);
        QCOMPARE(shown.width, converted.width);
        QCOMPARE(shown.height, converted.height);
        unit->setCurrentIndex(1 - other);
        // Converting the rounded fields back would not do: 23.6 x 2.54 = 59.94 shows as 59.9, not
        // 60. The window has to remember the size it started from.
        QCOMPARE(window.shown().request.size, start);
    }

    void okKeepsCancelForgets_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void okKeepsCancelForgets()
    {
        QFETCH(bool, ok);
        PrintChoice held;
        FenImpression window(&held);
        // Has to be connected before the click, since a spy counts only what is emitted after its
        // creation.
        QSignalSpy chosen(&window, &FenImpression::chosen);
        window.show();
        child<QGroupBox>(window, "print_groupBox")->setChecked(true);
        child<QDoubleSpinBox>(window, "height_spinBox")->setValue(0);
        child<QComboBox>(window, "dpi_comboBox")->setCurrentText(QStringLiteral("150"));
        // The cast relies on the list having its formats in the order of the MosaicFormat values.
        child<QComboBox>(window, "format_comboBox")->setCurrentIndex(int(MosaicFormat::Png));
        auto *buttons = child<QDialogButtonBox>(window, "buttonBox");
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        QVERIFY(!window.isVisible());
        QCOMPARE(chosen.count(), ok ? 1 : 0);
        if (!ok) {
            // All the edits above must leave the caller's choice at its defaults.
            QCOMPARE(held, PrintChoice());
            return;
        }
        QVERIFY(held.enabled);
        // The width of 60 cm is the default, left alone; only the height was set to 0.
        QCOMPARE(held.request.size, (PrintSize{60.0, 0.0, LengthUnit::Centimetre}));
        QCOMPARE(held.request.dotsPerInch, 150.0);
        QCOMPARE(held.format, MosaicFormat::Png);
    }

    // A resolution outside 50..1200 cannot be typed.
    void resolutionStaysInRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // Both limits are themselves accepted; 1201 is the first whole number above the range.
        QTest::newRow("50") << "50" << true;
        QTest::newRow("1200") << "1200" << true;
        QTest::newRow("1201") << "1201" << false;
        QTest::newRow("letters") << "abc" << false;
    }

    void resolutionStaysInRange()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        PrintChoice held;
        FenImpression window(&held);
        const QValidator *validator = child<QComboBox>(window, "dpi_comboBox")->validator();
        QVERIFY(validator);
        // validate takes the cursor position by reference, so it needs a variable.
        int pos = 0;
        // Intermediate and Invalid both count as refused; only Acceptable passes.
        QCOMPARE(validator->validate(typed, pos) == QValidator::Acceptable, accepted);
    }
};

QTEST_MAIN(TestFenImpression)
#include "tst_fenimpression.moc"
