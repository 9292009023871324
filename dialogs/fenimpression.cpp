/*
 * Copies a caller's PrintChoice into the window's controls and, on OK, reads the controls back
 * into it. display() and shown() are the two directions of that copy, so they must agree on what
 * each list index means. Changes of size or unit run followPreset(), which keeps the preset list
 * in step, while convertUnit() recalculates the fields from the size kept in typed. The slots run
 * synchronously in the order they were connected, and the conversion depends on that.
 */
#include "fenimpression.h"
#include "ui_fenimpression.h"

#include <QIntValidator>
#include <QLocale>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <iterator>

// The pointer is kept and written through on OK, so the choice must outlive the window.
FenImpression::FenImpression(PrintChoice *choice, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FenImpression)
    , choice(choice)
{
    ui->setupUi(this);
    // Index 0 is the custom entry, which puts preset i of kPrintPresets at index i + 1.
    ui->preset_comboBox->addItem(tr("Personnalisé"));
    QLocale numbers = locale();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    for (const PrintPreset &preset : kPrintPresets) {
        const PrintSize &s = preset.size;
        const QString name = QString::fromLatin1(preset.name);
        // "A3 (29,7 x 42 cm)"; the other presets are their own size.
        const QString sizeText = tr("%1 x %2 %3").arg(numbers.toString(s.width, 'g', QLocale::FloatingPointShortest),
                                                      numbers.toString(s.height, 'g', QLocale::FloatingPointShortest),
                                                      s.unit == LengthUnit::Inch ? tr("po") : tr("cm"));
        ui->preset_comboBox->addItem(name.startsWith(QLatin1Char('A')) ? tr("%1 (%2)").arg(name, sizeText) : sizeText);
    }
    ui->unit_comboBox->addItem(tr("cm"));
    ui->unit_comboBox->addItem(tr("pouces"));
    for (int dpi : kPrintDpiChoices)
        ui->dpi_comboBox->addItem(QString::number(dpi));
    ui->dpi_comboBox->setValidator(new QIntValidator(int(kMinPrintDpi), int(kMaxPrintDpi), ui->dpi_comboBox));
    ui->width_spinBox->setSpecialValueText(tr("libre"));
    ui->height_spinBox->setSpecialValueText(tr("libre"));
    // The items must follow the numeric order of MosaicFormat: display() and shown() cast between
    // the enum and the index.
    ui->format_comboBox->addItem(tr("JPEG (avec pertes)"));
    ui->format_comboBox->addItem(tr("PNG (sans pertes)"));
    ui->format_comboBox->addItem(tr("TIFF (sans pertes, pour les laboratoires)"));
    ui->compression_comboBox->addItem(tr("Deflate"));
    ui->compression_comboBox->addItem(tr("LZW"));
    // Before the preset follows, so that it sees the converted size.
    connect(ui->unit_comboBox, &QComboBox::currentIndexChanged, this, &FenImpression::convertUnit);
    // Values set by a conversion are skipped here, otherwise the rounded result would replace the
    // size the user gave.
    auto keepTyped = [this] {
        if (!converting)
            typed = {ui->width_spinBox->value(), ui->height_spinBox->value(), fieldsUnit};
    };
    connect(ui->width_spinBox, &QDoubleSpinBox::valueChanged, this, keepTyped);
    connect(ui->height_spinBox, &QDoubleSpinBox::valueChanged, this, keepTyped);
    connect(ui->width_spinBox, &QDoubleSpinBox::valueChanged, this, &FenImpression::followPreset);
    connect(ui->height_spinBox, &QDoubleSpinBox::valueChanged, this, &FenImpression::followPreset);
    connect(ui->unit_comboBox, &QComboBox::currentIndexChanged, this, &FenImpression::followPreset);
    // Comes last, because it selects entries in the lists filled above and relies on the
    // connections to keep fieldsUnit right.
    display(*choice);
}

FenImpression::~FenImpression()
{
    delete ui;
}

// The unit goes before the lengths, since changing it converts the fields. For 20 x 30 inches set
// in the other order, the 20 would be taken as centimetres and turned into about 7.87.
void FenImpression::display(const PrintChoice &c)
{
    ui->print_groupBox->setChecked(c.enabled);
    ui->unit_comboBox->setCurrentIndex(c.request.size.unit == LengthUnit::Inch ? 1 : 0);
    ui->width_spinBox->setValue(c.request.size.width);
    ui->height_spinBox->setValue(c.request.size.height);
    // A field already at its value says nothing: the size is taken as given.
    typed = {ui->width_spinBox->value(), ui->height_spinBox->value(), fieldsUnit};
    ui->dpi_comboBox->setCurrentText(QString::number(c.request.dotsPerInch));
    ui->tileCm_spinBox->setValue(c.request.tileCm);
    ui->format_comboBox->setCurrentIndex(int(c.format));
    ui->quality_spinBox->setValue(c.jpegQuality);
    ui->compression_comboBox->setCurrentIndex(c.tiffCompression == TiffCompression::Lzw ? 1 : 0);
    // Called directly because setCurrentIndex() emits nothing when the index does not change, and
    // the greying must be right in that case too.
    on_format_comboBox_currentIndexChanged(ui->format_comboBox->currentIndex());
    followPreset();
}

PrintChoice FenImpression::shown() const
{
    PrintChoice c;
    c.enabled = ui->print_groupBox->isChecked();
    c.request.size.width = ui->width_spinBox->value();
    c.request.size.height = ui->height_spinBox->value();
    c.request.size.unit = ui->unit_comboBox->currentIndex() == 1 ? LengthUnit::Inch : LengthUnit::Centimetre;
    bool ok = false;
    const int dpi = ui->dpi_comboBox->currentText().toInt(&ok);
    // Text that is not a whole number, such as an empty field, gives the default resolution.
    c.request.dotsPerInch = ok ? dpi : kDefaultPrintDpi;
    c.request.tileCm = ui->tileCm_spinBox->value();
    // A list without a selection reports -1, which the clamp turns into 0 so that the cast stays
    // within the three formats.
    c.format = MosaicFormat(std::clamp(ui->format_comboBox->currentIndex(), 0, 2));
    c.jpegQuality = ui->quality_spinBox->value();
    c.tiffCompression = ui->compression_comboBox->currentIndex() == 1 ? TiffCompression::Lzw : TiffCompression::Deflate;
    return c;
}

// The preset list names the size the fields hold, or "Custom".
void FenImpression::followPreset()
{
    const PrintSize now = shown().request.size;
    int index = 0;
    for (int i = 0; i < int(std::size(kPrintPresets)); ++i) {
        const PrintSize &s = kPrintPresets[i].size;
        // The margin absorbs the rounding of the fields: 29.74 still matches a 29.7 cm side, 29.8
        // does not. The units must match too, so a preset converted to the other unit is shown as
        // custom unless the list also has that size in the new unit.
        if (s.unit == now.unit && std::abs(s.width - now.width) < 0.05 && std::abs(s.height - now.height) < 0.05)
            index = i + 1;
    }
    // Selecting from code does not emit activated(), so this never starts
    // on_preset_comboBox_activated() and overwrites the fields.
    ui->preset_comboBox->setCurrentIndex(index);
}

// Works from typed, not from the fields. 60 cm becomes about 23.62 inches, and switching back
// returns the stored 60, where converting 23.62 again would give 59.99.
void FenImpression::convertUnit(int index)
{
    const LengthUnit to = index == 1 ? LengthUnit::Inch : LengthUnit::Centimetre;
    if (to == fieldsUnit)
        return;
    auto in = [&](double length) {
        if (typed.unit == to)
            return length;
        return to == LengthUnit::Inch ? inches(length, LengthUnit::Centimetre) : centimetres(length, LengthUnit::Inch);
    };
    // setValue() emits valueChanged before it returns, so the flag has to cover both calls for
    // typed to survive. followPreset() still runs in between, on a half-converted size; the run
    // connected to the unit list comes after this slot and settles the entry.
    converting = true;
    fieldsUnit = to;
    // 0 ("free") stays free.
    ui->width_spinBox->setValue(in(typed.width));
    ui->height_spinBox->setValue(in(typed.height));
    converting = false;
}

void FenImpression::on_preset_comboBox_activated(int index)
{
    if (index < 1 || index > int(std::size(kPrintPresets)))
        return;
    const PrintSize &s = kPrintPresets[index - 1].size;
    // As in display(), the unit comes first, so that its conversion touches the old lengths and
    // not the preset's.
    ui->unit_comboBox->setCurrentIndex(s.unit == LengthUnit::Inch ? 1 : 0);
    ui->width_spinBox->setValue(s.width);
    ui->height_spinBox->setValue(s.height);
    // A field that already holds the value emits nothing and would leave typed on an older size or
    // unit; this stores the preset's exact figures in every case.
    typed = s;
}

// A greyed control keeps its value, and shown() still reads it, so the JPEG quality survives a
// stay on another format.
void FenImpression::on_format_comboBox_currentIndexChanged(int index)
{
    ui->quality_spinBox->setEnabled(index == int(MosaicFormat::Jpeg));
    ui->compression_comboBox->setEnabled(index == int(MosaicFormat::Tiff));
}

void FenImpression::on_buttonBox_accepted()
{
    *choice = shown();
    // Emitted after the choice is written, because the connected code reads the new values from
    // there.
    emit chosen();
    close();
}

void FenImpression::on_buttonBox_rejected()
{
    close();
}
