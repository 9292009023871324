#ifndef TESRA_FENIMPRESSION_H
#define TESRA_FENIMPRESSION_H

#include "mosaicformat.h"
#include "printsize.h"

#include <QWidget>

namespace Ui {
class FenImpression;
}

// What the window asks of the mosaic's file: whether it is sized for print (and how), its format
// and encoding. The resolution tag is worked out at the launch, from the print.
struct PrintChoice {
    bool enabled = false;
    PrintRequest request{{60.0, 90.0, LengthUnit::Centimetre}, kDefaultPrintDpi, kDefaultPrintTileCm};
    MosaicFormat format = MosaicFormat::Jpeg;
    int jpegQuality = 90;
    TiffCompression tiffCompression = TiffCompression::Deflate;

    bool operator==(const PrintChoice &o) const
    {
        return enabled == o.enabled && request.size == o.request.size && request.dotsPerInch == o.request.dotsPerInch
               && request.tileCm == o.request.tileCm && format == o.format && jpegQuality == o.jpegQuality
               && tiffCompression == o.tiffCompression;
    }
};

// The print and file window: a paper size (a preset or free values, one side 0 for "follows the
// reference"), the resolution, the printed tile size, the file's format, JPEG quality and TIFF
// compression. OK writes them into the choice it was given and emits chosen(); Cancel or closing
// leaves the choice as it was.
class FenImpression : public QWidget
{
    Q_OBJECT

public:
    explicit FenImpression(PrintChoice *choice, QWidget *parent = nullptr);
    ~FenImpression() override;

    // What the controls say now.
    PrintChoice shown() const;

signals:
    void chosen();

private slots:
    void on_preset_comboBox_activated(int index);
    void on_format_comboBox_currentIndexChanged(int index);
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    void display(const PrintChoice &choice);
    void followPreset();
    // The size's fields follow a change of unit, so that the size on paper stays what it was.
    void convertUnit(int index);

    // The size as last typed, chosen or shown, in its own unit: going back to that unit gives
    // these values again rather than twice-rounded ones.
    PrintSize typed;
    LengthUnit fieldsUnit = LengthUnit::Centimetre;
    bool converting = false;

    Ui::FenImpression *ui;
    PrintChoice *choice;
};

#endif
